// The working copy, the apex value, and the work in progress that no bookmark lane shows.
#include "ZUVer/model/BookmarkGraphBuilder.h"

#include <algorithm>
#include <deque>

namespace kelvo {

std::optional<WorkingCopy> BookmarkGraphBuilder::buildWorkingCopy(const std::vector<JJCommit>& commits,
                                                                  const CommitLookup& commitIndex,
                                                                  const Claims& claimed)
{
    const auto workingCopy =
        std::find_if(commits.begin(), commits.end(), [](const JJCommit& c) { return c.workingCopy; });
    if (workingCopy == commits.end())
        return std::nullopt;

    QSet<QString> apexParents;
    const auto apex = std::find_if(commits.begin(), commits.end(),
                                   [](const JJCommit& c) { return Apex::isApexDescription(c.description); });
    if (apex != commits.end())
        apexParents = QSet<QString>(apex->parents.begin(), apex->parents.end());

    std::set<QString> enabled;
    std::deque<QString> queue{workingCopy->commitID};
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = commitIndex.find(id);
        if (!commit)
            continue;
        const auto owner = claimed.constFind(id);
        if (!commit->immutable) {
            if (owner != claimed.constEnd())
                enabled.insert(*owner);
            queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
        } else if (owner != claimed.constEnd() && !isTrunkName(*owner) && apexParents.contains(id)) {
            // A bookmark that landed but that the apex still merges in directly stays enabled.
            enabled.insert(*owner);
        }
    }
    return WorkingCopy{workingCopy->commitID, workingCopy->changeID, QStringList(enabled.begin(), enabled.end()),
                       workingCopy->conflict};
}

std::optional<Apex> BookmarkGraphBuilder::buildApex(const JJCommit* apexCommit, const CommitLookup& commitIndex,
                                                    const std::optional<QString>& trunkCommitID)
{
    if (!apexCommit)
        return std::nullopt;

    Apex apex;
    apex.changeID = apexCommit->changeID;
    apex.commitID = apexCommit->commitID;
    apex.attachments = CompositionAttachment::project(apexCommit->parents, commitIndex.index(), trunkCommitID);

    // A parent follows its bookmark or change only while that name picks out one commit; a
    // divergent bookmark or change would make the apex jump to the wrong side on a rewrite.
    QHash<QString, int> bookmarkCommits;
    QHash<QString, int> changeCommits;
    for (const auto& [id, commit] : commitIndex.index()) {
        for (const JJCommitRef& ref : commit.localBookmarks)
            ++bookmarkCommits[ref.name];
        ++changeCommits[commit.changeID];
    }

    for (const CompositionAttachment& attachment : apex.attachments) {
        if (attachment.role == CompositionAttachment::Role::currentTrunk) {
            apex.parents.append(ApexParent::trunk());
            apex.immutableParentCommitIDs.append(attachment.commitID);
            continue;
        }
        const auto name = std::find_if(attachment.bookmarkNames.begin(), attachment.bookmarkNames.end(),
                                       [&](const QString& n) { return bookmarkCommits.value(n) == 1; });
        if (name != attachment.bookmarkNames.end())
            apex.parents.append(ApexParent::bookmark(*name));
        else if (attachment.immutable.value_or(true) || !attachment.changeID)
            apex.parents.append(ApexParent::commitID(attachment.commitID));
        else if (changeCommits.value(*attachment.changeID) == 1)
            apex.parents.append(ApexParent::changeID(*attachment.changeID));
        else
            apex.parents.append(ApexParent::commitID(attachment.commitID));
    }
    return apex;
}

namespace {

bool isApexCommit(const JJCommit& commit, const std::optional<QString>& apexChangeID)
{
    return (apexChangeID && commit.changeID == *apexChangeID) || Apex::isApexDescription(commit.description);
}

} // namespace

QSet<QString> BookmarkGraphBuilder::remoteBookmarkOwnership(const std::vector<JJCommit>& commits,
                                                            const CommitLookup& commitIndex, const Claims& claimed,
                                                            const std::optional<QString>& apexChangeID)
{
    std::deque<QString> queue;
    for (const JJCommit& commit : commits) {
        if (!commit.remoteBookmarks.isEmpty())
            queue.push_back(commit.commitID);
    }
    QSet<QString> result;
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = commitIndex.find(id);
        if (!commit || commit->immutable || isApexCommit(*commit, apexChangeID) || claimed.contains(id))
            continue;
        result.insert(id);
        queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
    }
    return result;
}

QSet<QString> BookmarkGraphBuilder::workspaceStackCommitIDs(const std::set<QString>& starts,
                                                            const CommitLookup& commits, const Claims& claimed,
                                                            const std::set<QString>& compositionChangeIDs,
                                                            const std::optional<QString>& apexChangeID)
{
    std::deque<QString> queue(starts.begin(), starts.end());
    QSet<QString> result;
    QSet<QString> visited;
    while (!queue.empty()) {
        const QString id = queue.front();
        queue.pop_front();
        if (visited.contains(id))
            continue;
        visited.insert(id);
        const JJCommit* commit = commits.find(id);
        if (!commit || commit->immutable || claimed.contains(id) || compositionChangeIDs.count(commit->changeID)
            || isApexCommit(*commit, apexChangeID))
            continue;
        result.insert(id);
        queue.insert(queue.end(), commit->parents.begin(), commit->parents.end());
    }
    return result;
}

QList<OrphanWIP> BookmarkGraphBuilder::buildOrphanWIPs(const std::vector<JJCommit>& commits, const Claims& claimed,
                                                       const QSet<QString>& remoteOwnedCommitIDs,
                                                       const std::set<QString>& mineChangeIDs,
                                                       const std::set<QString>& excludedCompositionChangeIDs,
                                                       const QSet<QString>& workspaceStackCommitIDs,
                                                       const std::optional<QString>& apexChangeID)
{
    QHash<QString, QString> changeIDOf;
    for (const JJCommit& commit : commits) {
        if (!changeIDOf.contains(commit.commitID))
            changeIDOf.insert(commit.commitID, commit.changeID);
    }

    QList<OrphanWIP> result;
    QSet<QString> listed;
    for (const JJCommit& commit : commits) {
        if (commit.immutable || commit.workingCopy || workspaceStackCommitIDs.contains(commit.commitID)
            || excludedCompositionChangeIDs.count(commit.changeID) || remoteOwnedCommitIDs.contains(commit.commitID))
            continue;
        // The apex is the board's own merge, shown as the apex; as unowned work of the user's it
        // would otherwise come back as a one-off lane of its own.
        if (isApexCommit(commit, apexChangeID))
            continue;
        if (listed.contains(commit.commitID))
            continue;
        const auto owner = claimed.constFind(commit.commitID);
        const bool hasOwner = owner != claimed.constEnd();
        const bool isMine = mineChangeIDs.count(commit.changeID) > 0;
        if (!isMine && hasOwner)
            continue;
        OrphanWIP orphan;
        orphan.changeID = commit.changeID;
        orphan.commitID = commit.commitID;
        orphan.description = commit.description;
        if (hasOwner)
            orphan.ownerBookmark = *owner;
        orphan.isMine = isMine;
        orphan.hasConflict = commit.conflict;
        for (const QString& parent : commit.parents) {
            if (const auto it = changeIDOf.constFind(parent); it != changeIDOf.constEnd())
                orphan.parentChangeIDs.append(*it);
        }
        orphan.timestamp = commit.committer.timestamp;
        listed.insert(commit.commitID);
        result.append(std::move(orphan));
    }
    std::stable_sort(result.begin(), result.end(), [](const OrphanWIP& a, const OrphanWIP& b) {
        if (a.timestamp != b.timestamp)
            return a.timestamp > b.timestamp;
        return a.changeID < b.changeID;
    });
    return result;
}

} // namespace kelvo
