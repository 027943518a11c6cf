#pragma once

#include "ZUVer/model/Bookmark.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo {

// Which bookmarks own each commit of a state, worked out once from its bookmarks: the board asks for
// the owner of the commits below every lane it shows, and on a board of thousands of bookmarks a scan
// of every bookmark's commits for each of them costs more than the whole index. It is built before
// the state is handed on and never changes afterwards, so any thread may read it.
class CommitOwners {
public:
    explicit CommitOwners(const std::map<QString, Bookmark>& bookmarks);

    // Whether the index still answers for `bookmarks`: the same names holding the same lists. The
    // index shares each list's data with the state it was built from, so a list changed since then
    // (or a bookmark added or removed) no longer matches, and the caller works the answer out anew.
    bool describes(const std::map<QString, Bookmark>& bookmarks) const;

    // The first bookmark by name, other than `except`, whose commits hold `commitID`.
    std::optional<QString> ownerOf(const QString& commitID, const QString& except) const;

private:
    // The first two owners by name are enough to answer for any one bookmark left out.
    struct Owners {
        QString first;
        QString second;
    };
    QHash<QString, Owners> owners_;
    std::vector<std::pair<QString, QStringList>> builtFrom_;
};

} // namespace kelvo
