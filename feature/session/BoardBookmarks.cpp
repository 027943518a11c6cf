/*
 * Works out, from one repository state and the stored bookmark settings, what the board shows: the
 * column order, the split into shown and hidden bookmarks, the trunk bookmark, and lookups by
 * commit and by change. The helpers are plain functions that pass their results on through
 * arguments. BoardLists::make calls them in dependency order: board order, stack names and trunk
 * name feed the unfiltered split, and the hidden half of that split feeds the hidden column's
 * list.
 */
#include "feature/session/BoardBookmarks.h"

#include "ZUVer/base/Text.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <vector>

namespace kelvo {

QString BoardFilters::query() const
{
    // Text of only white space gives an empty query, which counts as no filter. Lower-casing here
    // pairs with the lower-cased names in boardVisibility: " Fix " becomes "fix" and matches
    // "Hotfix-2".
    return filterText.trimmed().toLower();
}

namespace BoardBookmarks {

QList<Bookmark> boardOrder(const RepoState& state)
{
    struct Entry {
        const Bookmark* bookmark;
        bool upstream;
        std::optional<qint64> activity;
        QString key;
    };
    // The entries point at the state's bookmarks and carry a sort key built once per name, so the
    // sort moves small records and builds no key while comparing.
    std::vector<Entry> entries;
    entries.reserve(state.bookmarks.size());
    for (const auto& [name, bookmark] : state.bookmarks) {
        entries.push_back({&bookmark, bookmark.origin.as<BookmarkOrigin::Upstream>() != nullptr,
                           bookmark.latestActivity, text::textSortKey(name)});
    }
    // Stable, so names whose sort keys compare equal keep the state's order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.upstream != b.upstream)
            return !a.upstream;
        // Two missing times count as equal and fall through to the name. With instants 50, 20 and
        // none, the order is 50, 20, none.
        if (a.activity != b.activity) {
            if (a.activity && b.activity)
                return *a.activity > *b.activity;
            return a.activity.has_value();
        }
        return text::compareTextSortKeys(a.key, b.key) < 0;
    });
    QList<Bookmark> result;
    result.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries)
        result.append(*entry.bookmark);
    return result;
}

std::optional<QString> preferredTrunkName(const QStringList& names)
{
    // The order of this list decides, not the order of the names: given "develop" and "master",
    // the answer is "master".
    for (const char* preferred : {"main", "master", "trunk", "develop"}) {
        if (names.contains(QLatin1String(preferred)))
            return QString::fromLatin1(preferred);
    }
    return std::nullopt;
}

namespace {

std::optional<QString> pickTrunk(QStringList names)
{
    if (names.isEmpty())
        return std::nullopt;
    // Sorted so that the fallback below is the first name in text order, whatever order the caller
    // collected them in.
    std::sort(names.begin(), names.end(), text::TextLess());
    if (const auto preferred = preferredTrunkName(names))
        return preferred;
    return names.first();
}

} // namespace

std::optional<QString> trunkBookmarkName(const RepoState& state, const std::optional<QString>& trunkCommitID)
{
    QStringList atTrunk;
    QStringList immutableTips;
    for (const auto& [name, bookmark] : state.bookmarks) {
        // A bookmark without an upstream origin cannot stand for trunk, and one without commits
        // has no tip to compare.
        if (!bookmark.origin.as<BookmarkOrigin::Upstream>() || bookmark.commitIDs.isEmpty())
            continue;
        const QString& tip = bookmark.commitIDs.first();
        if (trunkCommitID && tip == *trunkCommitID)
            atTrunk.append(name);
        // Collected in the same pass, but used only when no tip is at the trunk commit, which
        // includes the case of no known trunk commit.
        if (const JJCommit* commit = findCommit(state.commits, tip); commit && commit->immutable)
            immutableTips.append(name);
    }
    if (!atTrunk.isEmpty())
        return pickTrunk(atTrunk);
    return pickTrunk(immutableTips);
}

std::set<QString> workspaceIncludedBookmarkNames(const RepoState& state)
{
    if (state.workspaces.empty())
        return state.boardEnabledBookmarkNames();
    std::set<QString> names;
    for (const auto& [workspaceName, workspace] : state.workspaces) {
        for (const auto& [name, role] : workspace.bookmarkRoles) {
            if (role.isIncluded())
                names.insert(name);
        }
    }
    return names;
}

std::set<QString> workspaceStackBookmarkNames(const RepoState& state)
{
    if (state.workspaces.empty())
        return state.boardEnabledBookmarkNames();
    std::set<QString> names;
    for (const auto& [workspaceName, workspace] : state.workspaces) {
        // The commits this workspace's column covers: its own stack plus the anchors where that
        // stack meets its base.
        QSet<QString> shown(workspace.ancestryCommitIDs.begin(), workspace.ancestryCommitIDs.end());
        for (const BaseAnchor& anchor : workspace.baseAnchors)
            shown.insert(anchor.commitID);
        for (const auto& [name, role] : workspace.bookmarkRoles) {
            if (!role.isIncluded())
                continue;
            // Only inherited bookmarks must have their tip among those commits. Other included
            // roles are taken as they are, even when the state has no bookmark of that name.
            if (role.as<BookmarkInclusionRole::Inherited>()) {
                const auto bookmark = state.bookmarks.find(name);
                if (bookmark == state.bookmarks.end() || bookmark->second.commitIDs.isEmpty()
                    || !shown.contains(bookmark->second.commitIDs.first()))
                    continue;
            }
            names.insert(name);
        }
    }
    return names;
}

BookmarkBoardVisibility boardVisibility(const QList<Bookmark>& ordered, const SettingsByName& settings,
                                        const BoardFilters& filters, const std::set<QString>& included,
                                        const std::optional<QString>& trunk)
{
    const QString query = filters.query();
    const bool filterActive = !query.isEmpty() || !filters.selectedTagFilters.empty();
    BookmarkBoardVisibility result;
    qsizetype trunkAt = -1;
    for (const Bookmark& bookmark : ordered) {
        const bool isTrunk = trunk && *trunk == bookmark.name;
        const auto stored = settings.find(bookmark.name);
        // A bookmark with no stored settings is neither pinned nor column-visible.
        const bool shown = stored != settings.end() && (stored->second.pinned || stored->second.columnVisible);
        // Every workspace stands on trunk, so inclusion would put it on every board: it takes a
        // column only when the user pins it or shows it (its chips and the lanes' "→ trunk" do).
        const bool onBoard = shown || (!isTrunk && included.count(bookmark.name));
        // This is the place trunk will take if it passes the filters below. With two columns
        // before it, trunkAt is 2; if a filter then drops it, place 2 goes to the next match or
        // stays past the end, which is why the move below checks both the size and the name.
        if (isTrunk && onBoard)
            trunkAt = result.filtered.size();
        // Filled before the filters are applied, so the hidden list is the same whatever the user
        // searches for.
        if (!onBoard && !isTrunk)
            result.hidden.append(bookmark);
        if (!onBoard && !filterActive)
            continue;
        if (!query.isEmpty() && !bookmark.name.toLower().contains(query))
            continue;
        // A bookmark must carry every selected tag. With no tag selected this is true even without
        // stored settings.
        const bool tagsMatch = std::all_of(
            filters.selectedTagFilters.begin(), filters.selectedTagFilters.end(), [&](const QString& tag) {
                return stored != settings.end() && stored->second.tags.contains(tag);
            });
        if (tagsMatch)
            result.filtered.append(bookmark);
    }
    // The trunk column is the base the others stand on: it leads.
    if (trunkAt >= 0 && trunkAt < result.filtered.size() && result.filtered[trunkAt].name == *trunk)
        result.filtered.move(trunkAt, 0);
    return result;
}

QList<Bookmark> untrackedRemoteBookmarks(const RepoState& state)
{
    struct Key {
        QString name;
        QString remote;
        bool operator<(const Key& other) const
        {
            // Zero means that the names compare equal, and only then does the remote decide.
            if (const int byName = text::compareText(name, other.name))
                return byName < 0;
            return text::textLess(remote, other.remote);
        }
    };
    std::map<Key, Bookmark> found;
    // The commits are ordered by commit ID, so the first target met is the lowest one.
    for (const auto& [id, commit] : state.commits) {
        for (const JJCommitRef& ref : commit.remoteBookmarks) {
            if (!ref.remote || *ref.remote == u"git" || state.bookmarks.count(ref.name))
                continue;
            const Key key{ref.name, *ref.remote};
            // A conflicted remote bookmark is met on several commits; the first one stays.
            if (found.count(key))
                continue;
            Bookmark bookmark;
            bookmark.name = ref.name;
            bookmark.changeIDs = {commit.changeID};
            bookmark.commitIDs = {commit.commitID};
            bookmark.origin = BookmarkOrigin::upstream(*ref.remote);
            bookmark.remoteSyncState = RemoteSyncState::Untracked{};
            bookmark.latestActivity = commit.author.instant();
            found.emplace(key, std::move(bookmark));
        }
    }
    QList<Bookmark> result;
    result.reserve(qsizetype(found.size()));
    // The map is already in name and remote order, so no sort is needed.
    for (auto& [key, bookmark] : found)
        result.append(std::move(bookmark));
    return result;
}

TipNamesByCommitID tipNamesByCommitID(const RepoState& state)
{
    TipNamesByCommitID tips;
    tips.reserve(qsizetype(state.bookmarks.size()));
    for (const auto& [name, bookmark] : state.bookmarks)
        if (!bookmark.commitIDs.isEmpty())
            tips[bookmark.commitIDs.first()].append(name);
    return tips;
}

CommitsByChangeID commitsByChangeID(const RepoState& state)
{
    CommitsByChangeID byChange;
    byChange.reserve(qsizetype(state.commits.size()));
    for (const auto& [id, commit] : state.commits) {
        // A change met for the first time gets a null entry, and the reference lets the code below
        // fill or replace it in place. A later copy replaces the held one only if it is on view
        // and the held one is not, so between two such copies the first stays.
        const JJCommit*& shown = byChange[commit.changeID];
        // A divergent change: the copy the user sees on the board wins.
        if (!shown || ((commit.workingCopy || !commit.localBookmarks.isEmpty())
                       && !shown->workingCopy && shown->localBookmarks.isEmpty()))
            shown = &commit;
    }
    return byChange;
}

QStringList allTagsInUse(const SettingsByName& settings)
{
    std::set<QString> tags;
    for (const auto& [name, stored] : settings)
        tags.insert(stored.tags.begin(), stored.tags.end());
    QStringList result(tags.begin(), tags.end());
    // The set removes duplicates, but its order is plain QString order, so the tags are sorted
    // again as text.
    std::sort(result.begin(), result.end(), text::TextLess());
    return result;
}

bool isPinned(const SettingsByName& settings, const QString& name)
{
    const auto it = settings.find(name);
    return it != settings.end() && it->second.pinned;
}

bool isColumnVisible(const SettingsByName& settings, const QString& name)
{
    const auto it = settings.find(name);
    return it != settings.end() && it->second.columnVisible;
}

bool isBehindTrunk(const RepoState& state, const Bookmark& bookmark)
{
    // The first commit ID is the tip and the last is the bottom of the stack, so a stack counts as
    // behind by where it starts. A bookmark without commits is not behind.
    return !bookmark.commitIDs.isEmpty() && state.behindTrunkCommitIDs.count(bookmark.commitIDs.last());
}

} // namespace BoardBookmarks

BoardLists BoardLists::make(const RepoState& state, const SettingsByName& settings,
                            const std::optional<QString>& trunkCommitID, const BoardLists* previous)
{
    BoardLists lists;
    // Only the address is kept, and commitsByChange also points into this state, so the state must
    // outlive the lists.
    lists.state = &state;
    lists.trunkCommitID = trunkCommitID;
    lists.ordered = BoardBookmarks::boardOrder(state);
    lists.included = BoardBookmarks::workspaceIncludedBookmarkNames(state);
    lists.inStacks = BoardBookmarks::workspaceStackBookmarkNames(state);
    lists.untrackedRemotes = BoardBookmarks::untrackedRemoteBookmarks(state);
    lists.trunkBookmarkName = BoardBookmarks::trunkBookmarkName(state, trunkCommitID);
    // Splits by the stack names rather than the wider included set, so a bookmark inherited from
    // further down trunk's history lands in the hidden list.
    lists.unfiltered =
        BoardBookmarks::boardVisibility(lists.ordered, settings, {}, lists.inStacks, lists.trunkBookmarkName);
    lists.tipNames = BoardBookmarks::tipNamesByCommitID(state);
    lists.commitsByChange = BoardBookmarks::commitsByChangeID(state);
    lists.localStacks = LocalStackOffer::make(state, lists.ordered);
    // Needs the split and the untracked remotes from above. On a first read there is no previous
    // list, and null is passed instead.
    lists.hiddenColumn = HiddenColumnList::make(state, lists.unfiltered.hidden, lists.untrackedRemotes,
                                                previous ? previous->hiddenColumn : nullptr);
    return lists;
}

} // namespace kelvo
