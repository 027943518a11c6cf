/*
 * Answers questions about a loaded repository state: who owns a commit, what a bookmark rests on,
 * which bookmarks the board enables and which one-off work forms lanes. Owner lookups use the
 * index from indexOwners while it still matches the bookmarks and scan them otherwise, so a
 * missing or outdated index costs time but does not change the answer. The commit walks pair a
 * queue with a visited set, and a path ends where a commit was not loaded. The stacked lanes are
 * picked from the result of oneOffLanes.
 */
#include "ZUVer/model/RepoState.h"

#include "ZUVer/base/Text.h"

#include <QHash>
#include <QSet>

#include <deque>
#include <unordered_set>

namespace kelvo {

// The match is exact and case-sensitive: "Main" and "main2" are not trunk names.
bool isTrunkName(const QString& name)
{
    return name == u"main" || name == u"master" || name == u"trunk" || name == u"develop";
}

// Empty both when nothing is selected and when the selected name has no workspace;
// boardEnabledBookmarkNames then falls back to other sources.
std::optional<WorkspaceState> RepoState::selectedWorkspace() const
{
    if (!selectedWorkspaceName)
        return std::nullopt;
    const auto it = workspaces.find(*selectedWorkspaceName);
    if (it == workspaces.end())
        return std::nullopt;
    return it->second;
}

BookmarkInclusionRole RepoState::inclusionRole(const QString& of, const QString& in) const
{
    const auto workspace = workspaces.find(in);
    if (workspace == workspaces.end())
        return BookmarkInclusionRole::Absent{};
    const auto role = workspace->second.bookmarkRoles.find(of);
    if (role == workspace->second.bookmarkRoles.end())
        return BookmarkInclusionRole::Absent{};
    return role->second;
}

namespace {

QStringList sortedUnique(QStringList names)
{
    // Sorting has to come first, as std::unique drops only neighbouring duplicates: "main", "dev",
    // "main" becomes "dev", "main".
    text::sortTexts(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool anyTrunkName(const QStringList& names)
{
    return std::any_of(names.begin(), names.end(), isTrunkName);
}

// The first bookmark by name (other than `except`) that owns the commit, for a state without an owner
// index: the callers ask about the few commits just below a stack.
std::optional<QString> ownerByScan(const std::map<QString, Bookmark>& bookmarks, const QString& commitID,
                                   const QString& except)
{
    // The map runs in name order, so the first hit is the same owner that CommitOwners::ownerOf
    // would give.
    for (const auto& [name, bookmark] : bookmarks)
        if (name != except && bookmark.commitIDs.contains(commitID))
            return name;
    return std::nullopt;
}

// Each of `commitIDs` that a bookmark owns, to the first such bookmark by name; one pass over the
// owned commits, and none when nothing is asked.
QHash<QString, QString> ownersOf(const std::map<QString, Bookmark>& bookmarks, const QSet<QString>& commitIDs)
{
    QHash<QString, QString> owners;
    if (commitIDs.isEmpty())
        return owners;
    for (const auto& [name, bookmark] : bookmarks)
        for (const QString& id : bookmark.commitIDs)
            if (commitIDs.contains(id) && !owners.contains(id))
                owners.insert(id, name);
    return owners;
}

} // namespace

// Call this once the bookmarks are final. After a later change to them, describes rejects the
// index and lookups scan until this runs again.
void RepoState::indexOwners()
{
    owners.index = std::make_shared<const CommitOwners>(bookmarks);
}

std::optional<QString> RepoState::ownerOf(const QString& commitID, const QString& except) const
{
    if (owners.index && owners.index->describes(bookmarks))
        return owners.index->ownerOf(commitID, except);
    return ownerByScan(bookmarks, commitID, except);
}

// Walks down from the bookmark's lowest commit, the last in its list, and stops each path at the
// first commit that is immutable or owned by another bookmark. If the bottom has parents M,
// immutable, and P, mutable and unowned, M becomes an anchor and the walk goes on through P's
// parents.
QList<BaseAnchor> RepoState::baseAnchors(const QString& forBookmark) const
{
    const auto found = bookmarks.find(forBookmark);
    if (found == bookmarks.end() || found->second.commitIDs.isEmpty())
        return {};
    const QString& bottomID = found->second.commitIDs.last();
    const JJCommit* bottom = findCommit(commits, bottomID);
    if (!bottom)
        return {};

    std::deque<QString> queue;
    // An immutable bottom is its own anchor, and nothing below it is looked at.
    if (bottom->immutable)
        queue.push_back(bottomID);
    else
        queue.insert(queue.end(), bottom->parents.begin(), bottom->parents.end());
    QSet<QString> visited;
    std::map<QString, BaseAnchor> anchors;
    // The outer optional tells "not decided yet" from "decided"; a null pointer inside means scan.
    // Checking the index goes over the bookmarks, so it is done at most once per call, and not at
    // all if no mutable commit is met.
    std::optional<const CommitOwners*> index;
    const auto owner = [&](const QString& id) {
        if (!index)
            index = owners.index && owners.index->describes(bookmarks) ? owners.index.get() : nullptr;
        return *index ? (*index)->ownerOf(id, forBookmark) : ownerByScan(bookmarks, id, forBookmark);
    };
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = findCommit(commits, id);
        if (!commit)
            continue;
        if (commit->immutable) {
            QStringList names;
            for (const JJCommitRef& ref : commit->localBookmarks)
                names.append(ref.name);
            for (const JJCommitRef& ref : commit->remoteBookmarks)
                names.append(ref.name);
            names = sortedUnique(names);
            anchors[id] = BaseAnchor{id, commit->changeID, names, anyTrunkName(names)};
        } else if (const std::optional<QString> ownedBy = owner(id)) {
            QStringList names;
            for (const JJCommitRef& ref : commit->localBookmarks)
                names.append(ref.name);
            // The commit may lie in the middle of the owner's stack with no ref of its own, so the
            // owner is added by hand; sortedUnique removes the repeat when a ref names it too.
            names.append(*ownedBy);
            anchors[id] = BaseAnchor{id, commit->changeID, sortedUnique(names), false};
        } else {
            queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
        }
    }
    // Anchors come out in commit ID order, not in parent order, because they were collected in a
    // map.
    QList<BaseAnchor> result;
    for (auto& [id, anchor] : anchors)
        result.append(std::move(anchor));
    return result;
}

// Builds a one-commit lane for each remote bookmark name that has no local bookmark, choosing a
// single remote per name.
QList<Bookmark> RepoState::untrackedRemoteBookmarks() const
{
    std::map<QString, std::pair<QString, Bookmark>> lanes;
    for (const auto& [id, commit] : commits) {
        for (const JJCommitRef& ref : commit.remoteBookmarks) {
            // jj uses the remote name "git" for the refs of the underlying Git repository, so such
            // a ref is no upstream bookmark.
            if (!ref.remote || *ref.remote == u"git")
                continue;
            if (bookmarks.count(ref.name))
                continue;
            const auto existing = lanes.find(ref.name);
            // The remote that sorts first wins: with "origin" and "fork" the lane comes from
            // "fork", whichever is met first. For the same remote on two commits, the lower commit
            // ID stays.
            if (existing != lanes.end() && !(*ref.remote < existing->second.first))
                continue;
            Bookmark lane;
            lane.name = ref.name;
            lane.changeIDs = {commit.changeID};
            lane.commitIDs = {commit.commitID};
            lane.origin = BookmarkOrigin::upstream(*ref.remote);
            lane.latestActivity = commit.author.instant();
            lanes[ref.name] = {*ref.remote, std::move(lane)};
        }
    }
    QList<Bookmark> result;
    for (auto& [name, entry] : lanes)
        result.append(std::move(entry.second));
    return result;
}

// The result also holds parent names that have no bookmark here; they just lead no further. In a
// cycle of parents, `of` itself ends up in the set.
std::set<QString> RepoState::transitiveDependencies(const QString& of) const
{
    std::set<QString> result;
    const auto start = bookmarks.find(of);
    if (start == bookmarks.end())
        return result;
    QStringList stack = start->second.parentBookmarks;
    while (!stack.isEmpty()) {
        const QString name = stack.takeLast();
        // A name already in the set is not expanded again, which is what ends the loop on a cycle.
        if (!result.insert(name).second)
            continue;
        if (const auto it = bookmarks.find(name); it != bookmarks.end())
            stack.append(it->second.parentBookmarks);
    }
    return result;
}

QStringList RepoState::dependents(const QString& of) const
{
    QStringList result;
    for (const auto& [name, bookmark] : bookmarks) {
        // Runs a full dependency walk for every bookmark, so the cost grows quickly with their
        // number.
        if (transitiveDependencies(name).count(of))
            result.append(name);
    }
    text::sortTexts(result);
    return result;
}

// True when the working copy is the apex or descends from it through loaded commits.
bool RepoState::workingCopyIsAttachedToApex() const
{
    if (!workingCopy || !apex)
        return false;
    std::deque<QString> queue{workingCopy->commitID};
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        // Compared before the commit is looked up, so an apex that was not loaded is still found
        // when a loaded commit names it as parent.
        if (id == apex->commitID)
            return true;
        if (const JJCommit* commit = findCommit(commits, id))
            queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
    }
    return false;
}

// Uses the first source that applies: the selected workspace's roles, then the working copy's
// list, then the apex's parents. A selected workspace decides alone, even if none of its roles is
// included and the set is empty.
std::set<QString> RepoState::boardEnabledBookmarkNames() const
{
    std::set<QString> names;
    if (const std::optional<WorkspaceState> selected = selectedWorkspace()) {
        for (const auto& [name, role] : selected->bookmarkRoles) {
            if (role.isIncluded())
                names.insert(name);
        }
        return names;
    }
    // With an apex present, the working copy's list counts only while it stands on that apex;
    // otherwise the apex's own bookmark parents are used.
    if (workingCopy && (!apex || workingCopyIsAttachedToApex())) {
        names.insert(workingCopy->enabledBookmarks.begin(), workingCopy->enabledBookmarks.end());
        return names;
    }
    if (apex) {
        for (const ApexParent& parent : apex->parents) {
            if (const auto* bookmark = parent.as<ApexParent::Bookmark>())
                names.insert(bookmark->name);
        }
    }
    return names;
}

// Groups the user's own unowned commits into lanes, one for each commit that no other such commit
// has as parent. If B sits on A and A on bookmark commit X, then A is an inner parent and X an
// outer one, so B is the only tip, its lane holds B then A, and X's owner becomes the parent
// bookmark.
QList<OneOffLane> RepoState::oneOffLanes() const
{
    // These pointers refer into orphanWIPs, which must not be altered while they are in use.
    QList<const OrphanWIP*> candidates;
    QHash<QString, const OrphanWIP*> candidateByID;
    for (const OrphanWIP& orphan : orphanWIPs) {
        if (orphan.ownerBookmark || !orphan.isMine)
            continue;
        candidates.append(&orphan);
        candidateByID.insert(orphan.commitID, &orphan);
    }

    QSet<QString> innerParents;
    QSet<QString> outerParents;
    for (const OrphanWIP* candidate : candidates) {
        if (const JJCommit* commit = findCommit(commits, candidate->commitID)) {
            for (const QString& parent : commit->parents) {
                if (candidateByID.contains(parent))
                    innerParents.insert(parent);
                else
                    outerParents.insert(parent);
            }
        }
    }
    // A lane's commits are all candidates: only the parents outside them can be a bookmark's.
    const QHash<QString, QString> owners = ownersOf(bookmarks, outerParents);

    QList<OneOffLane> lanes;
    for (const OrphanWIP* tip : candidates) {
        if (innerParents.contains(tip->commitID))
            continue;
        OneOffLane lane;
        lane.tip = *tip;
        std::set<QString> parentNames;
        std::deque<QString> queue{tip->commitID};
        // Kept per lane, so a commit below two tips is listed in both lanes.
        QSet<QString> visited;
        while (!queue.empty()) {
            const QString id = queue.front();
            queue.pop_front();
            if (visited.contains(id))
                continue;
            visited.insert(id);
            const JJCommit* commit = findCommit(commits, id);
            // A tip whose commit was not loaded stops here and still yields a lane, with an empty
            // commit list.
            if (!candidateByID.contains(id) || !commit)
                continue;
            lane.commits.append(*commit);
            for (const QString& parent : commit->parents) {
                if (candidateByID.contains(parent)) {
                    queue.push_back(parent);
                } else if (const auto owner = owners.constFind(parent); owner != owners.constEnd()) {
                    parentNames.insert(*owner);
                    lane.parentBookmarkAttachments[*owner].append(parent);
                }
            }
        }
        lane.parentBookmarkNames = QStringList(parentNames.begin(), parentNames.end());
        text::sortTexts(lane.parentBookmarkNames);
        lanes.append(std::move(lane));
    }
    return lanes;
}

std::map<QString, OneOffLane> RepoState::stackedOneOffLanesByBookmark() const
{
    return stackedOneOffLanesByBookmark(oneOffLanes());
}

// Keeps only lanes that sit on one bookmark without ambiguity: a single parent bookmark that is
// neither trunk nor divergent, has no other lane on it, and is joined at its tip.
std::map<QString, OneOffLane> RepoState::stackedOneOffLanesByBookmark(const QList<OneOffLane>& lanes) const
{
    // Lanes with several parent bookmarks are counted too. With one lane on a and another on a and
    // b, the count for a is 2, so neither lane is placed on a.
    std::map<QString, int> counts;
    for (const OneOffLane& lane : lanes) {
        for (const QString& name : lane.parentBookmarkNames)
            ++counts[name];
    }
    std::map<QString, OneOffLane> result;
    for (const OneOffLane& lane : lanes) {
        if (lane.parentBookmarkNames.size() != 1)
            continue;
        const QString& name = lane.parentBookmarkNames.first();
        if (counts[name] != 1 || isTrunkName(name))
            continue;
        const auto bookmark = bookmarks.find(name);
        if (bookmark == bookmarks.end() || bookmark->second.isDivergent || bookmark->second.commitIDs.isEmpty())
            continue;
        const QString& tipID = bookmark->second.commitIDs.first();
        // The list must hold the tip and nothing else. A lane joined lower in the stack, or at the
        // tip and one more commit, is left out.
        const auto attachments = lane.parentBookmarkAttachments.find(name);
        if (attachments == lane.parentBookmarkAttachments.end() || attachments->second != QStringList{tipID})
            continue;
        if (!findCommit(commits, tipID))
            continue;
        result[name] = lane;
    }
    return result;
}

} // namespace kelvo
