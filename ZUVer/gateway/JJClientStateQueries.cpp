#include "ZUVer/gateway/JJClient.h"

namespace kelvo {

const QString JJClient::defaultRevset = QStringLiteral(
    R"R((::(bookmarks() | remote_bookmarks() | working_copies()) & ~immutable()) | (::bookmarks() ~ ::trunk()) | bookmarks() | remote_bookmarks() | working_copies() | (mine() & ~immutable()) | (bookmarks()..tracked_remote_bookmarks()) | (tracked_remote_bookmarks()..bookmarks()) | parents(roots((::(bookmarks() | working_copies())) & ~immutable())) | description(substring:"wip: Kelvo apex commit") | description(substring:"wip: Kelvo composition "))R");

const QString JJClient::workspaceTemplate = QStringLiteral(
    R"T("{\"name\":" ++ json(name) ++ ",\"root\":" ++ json(root) ++ ",\"commit_id\":" ++ json(target.commit_id()) ++ ",\"change_id\":" ++ json(target.change_id()) ++ "}\n")T");

} // namespace kelvo

namespace kelvo {

JJVersion JJClient::version() const
{
    const ProcessResult result = run({QStringLiteral("version")}, QStringLiteral("version"), false);
    const std::optional<JJVersion> parsed = JJVersion::parsing(result.stdout);
    if (!parsed)
        throw JJError::parseError(QStringLiteral("version"),
                                  StringParseError{QStringLiteral("cannot parse: ") + result.stdout});
    if (!parsed->isSupported())
        throw JJError::incompatibleVersion(parsed->raw, JJVersion::minimumSupported().raw);
    return *parsed;
}

} // namespace kelvo
