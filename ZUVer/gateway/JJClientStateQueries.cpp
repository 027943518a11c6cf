#include "ZUVer/gateway/JJClient.h"

namespace kelvo {

const QString JJClient::defaultRevset = QStringLiteral(
    R"R((::(bookmarks() | remote_bookmarks() | working_copies()) & ~immutable()) | (::bookmarks() ~ ::trunk()) | bookmarks() | remote_bookmarks() | working_copies() | (mine() & ~immutable()) | (bookmarks()..tracked_remote_bookmarks()) | (tracked_remote_bookmarks()..bookmarks()) | parents(roots((::(bookmarks() | working_copies())) & ~immutable())) | description(substring:"wip: Kelvo apex commit") | description(substring:"wip: Kelvo composition "))R");

const QString JJClient::workspaceTemplate = QStringLiteral(
    R"T("{\"name\":" ++ json(name) ++ ",\"root\":" ++ json(root) ++ ",\"commit_id\":" ++ json(target.commit_id()) ++ ",\"change_id\":" ++ json(target.change_id()) ++ "}\n")T");

} // namespace kelvo
