/*
 * Builds the hidden column's list as an immutable shared object. make first gathers the entries
 * and what their looks depend on, and compares that with the previous list. Only when something
 * differs does it derive rows, positions and the changed range, reusing the previous rows and
 * positions where the names allow it.
 */
#include "feature/session/HiddenColumnList.h"

#include "ZUVer/model/CommitIndex.h"

namespace kelvo {

const Bookmark* HiddenColumnList::entry(const QString& name) const
{
    const auto it = positions.constFind(name);
    // The pointer goes into this list's own entries, so it is good only while the caller keeps the
    // list alive.
    return it == positions.cend() ? nullptr : &entries[*it];
}

bool HiddenColumnList::operator==(const HiddenColumnList& other) const
{
    // The size of hidden tells apart lists with the same entries but a different border between
    // hidden and untracked ones.
    return entries == other.entries && tipsImmutable == other.tipsImmutable && untrackedShadowed == other.untrackedShadowed
        && hidden.size() == other.hidden.size();
}

QString HiddenColumnList::remoteLabel(const Bookmark& bookmark)
{
    if (const auto* upstream = bookmark.origin.as<BookmarkOrigin::Upstream>())
        return bookmark.name + u'@' + upstream->remote;
    return bookmark.name;
}

std::shared_ptr<const HiddenColumnList> HiddenColumnList::make(const RepoState& state, const QList<Bookmark>& hidden,
                                                               const QList<Bookmark>& untrackedRemotes,
                                                               const std::shared_ptr<const HiddenColumnList>& previous)
{
    auto list = std::make_shared<HiddenColumnList>();
    list->hidden = hidden;
    list->untracked.reserve(untrackedRemotes.size());
    for (Bookmark remote : untrackedRemotes) {
        list->untrackedShadowed.append(state.bookmarks.count(remoteLabel(remote)) > 0);
        // The label is built from the bare name, so this comes after the lookup above: labelling
        // again would turn main@origin into main@origin@origin.
        remote.name = remoteLabel(remote);
        list->untracked.append(std::move(remote));
    }
    list->entries.reserve(hidden.size() + list->untracked.size());
    list->entries.append(hidden);
    list->entries.append(list->untracked);
    list->tipsImmutable.reserve(list->entries.size());
    for (const Bookmark& entry : list->entries) {
        const JJCommit* tip = entry.commitIDs.isEmpty() ? nullptr : findCommit(state.commits, entry.commitIDs.first());
        list->tipsImmutable.append(tip ? std::optional(tip->immutable) : std::nullopt);
    }
    // Compared before rows, positions and change are filled, as they play no part in equality and
    // need not be built for an unchanged column.
    if (previous && *previous == *list)
        return previous;

    list->rows.reserve(list->entries.size());
    for (const Bookmark& entry : list->entries)
        list->rows.append(HiddenPanelRow::bookmark(entry.name));
    if (previous && previous->rows == list->rows) {
        // The same names: the window keeps its rows and only makes their looks again.
        list->rows = previous->rows;
        list->positions = previous->positions;
    } else {
        list->positions.reserve(list->entries.size());
        // A name listed twice (a local bookmark named like a remote one's label) is found first.
        for (qsizetype i = list->entries.size() - 1; i >= 0; --i)
            list->positions.insert(list->entries[i].name, i);
        if (previous) {
            // With old rows a, b, c, d and new rows a, x, d, head and tail are both 1: b and c
            // give way to x. The change stays unset when there is no previous list or the names
            // are the same.
            const auto [head, tail] = sharedEnds(previous->rows, list->rows);
            list->change = Change{previous->rows, head, tail};
        }
    }
    return list;
}

} // namespace kelvo
