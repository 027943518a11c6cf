#include "ZUVer/model/CommitOwners.h"

namespace kelvo {

CommitOwners::CommitOwners(const std::map<QString, Bookmark>& bookmarks)
{
    qsizetype count = 0;
    builtFrom_.reserve(bookmarks.size());
    for (const auto& [name, bookmark] : bookmarks) {
        count += bookmark.commitIDs.size();
        builtFrom_.emplace_back(name, bookmark.commitIDs);
    }
    owners_.reserve(count);
    // In name order, so that the first owner met is the first by name.
    for (const auto& [name, bookmark] : bookmarks)
        for (const QString& id : bookmark.commitIDs) {
            Owners& known = owners_[id];
            if (known.first.isNull())
                known.first = name;
            else if (known.second.isNull() && known.first != name)
                known.second = name;
        }
}

bool CommitOwners::describes(const std::map<QString, Bookmark>& bookmarks) const
{
    if (bookmarks.size() != builtFrom_.size())
        return false;
    auto from = builtFrom_.begin();
    for (const auto& [name, bookmark] : bookmarks) {
        // A list still sharing its data with the one indexed cannot have changed: a write to
        // either would have copied it first.
        const QStringList& ids = bookmark.commitIDs;
        if (ids.size() != from->second.size() || (!ids.isEmpty() && ids.constData() != from->second.constData()))
            return false;
        if (name.constData() != from->first.constData() && name != from->first)
            return false;
        ++from;
    }
    return true;
}

std::optional<QString> CommitOwners::ownerOf(const QString& commitID, const QString& except) const
{
    const auto found = owners_.constFind(commitID);
    if (found == owners_.cend())
        return std::nullopt;
    if (found->first != except)
        return found->first;
    if (!found->second.isNull())
        return found->second;
    return std::nullopt;
}

} // namespace kelvo
