#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace kelvo {

// Texts of jj's revset and fileset languages that the gateway, the model and the operations above
// them all splice into queries: the one literal encoder, and the checks for IDs that go in unquoted.
struct Revset {
    Revset() = delete;

    // The one literal encoder of the revset and fileset languages: a double-quoted string with
    // backslash, double quote and control characters escaped.
    static QString quoteLiteral(const QString& text);
    // "bookmarks(exact:\"<name>\")"
    static QString bookmarkSetRevset(const QString& name);
    // "latest(bookmarks(exact:\"<name>\"))"
    static QString bookmarkTipRevset(const QString& name);
    // "root:\"<path>\"" for each path, in order.
    static QStringList rootFilesets(const QStringList& paths);
    // "commit_id(<id>)": one commit by an ID that passed isCommitID.
    static QString commitTerm(const QString& commitID);
    // "commit_id(\"<id>\") | ..." of `ids` in their order; nothing for no IDs.
    static std::optional<QString> commitIDsRevset(const std::set<QString>& ids);

    // Checks for IDs that are spliced into a revset without quoting.
    static bool isCommitID(const QString& text);
    static bool isFullChangeID(const QString& text);
    static bool isOperationID(const QString& text);
};

} // namespace kelvo
