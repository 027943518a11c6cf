// The apex and composition merge commits that Kelvo keeps in the user's repository, and the
// plain new commits beside them.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/CommitMarkers.h"
#include "ZUVer/base/Revset.h"


#include <algorithm>

namespace kelvo {

namespace {

const QString compositionRefused =
    QStringLiteral("Composition changed or is protected. Refresh before editing its attachments.");

JJError notFound(const QString& context, const QString& text)
{
    return JJError::parseError(context, StringParseError{text});
}

// Newest first by the committer's instant (jj prints each timestamp in its own offset, so the
// text does not sort); commits whose time cannot be read keep jj's order after the others.
void sortNewestFirst(std::vector<JJCommit>& commits)
{
    std::stable_sort(commits.begin(), commits.end(), [](const JJCommit& a, const JJCommit& b) {
        const std::optional<QDateTime> ta = a.committer.date();
        const std::optional<QDateTime> tb = b.committer.date();
        if (ta && tb)
            return *ta > *tb;
        return ta.has_value() && !tb.has_value();
    });
}

} // namespace

void JJClient::abandonStrayApexCommits(const QString& keep) const
{
    // The search matches the marker anywhere in a description, so it also finds commits that
    // merely mention it (a revert, a note about the apex). Only a commit whose description is
    // the marker is an apex, and only such a commit is abandoned.
    std::vector<JJCommit> candidates =
        log(QStringLiteral("mutable() & description(substring:") + Revset::quoteLiteral(CommitMarkers::apexDescription) + u')',
            QStringLiteral("abandonStrayApex/read"));
    sortNewestFirst(candidates);
    for (const JJCommit& commit : candidates) {
        if (!CommitMarkers::isApexDescription(commit.description) || commit.changeID == keep || !Revset::isCommitID(commit.commitID))
            continue;
        try {
            // By commit ID, limited to visible history: a change ID would also hit a divergent
            // copy that is not the apex, and a commit that vanished meanwhile must not be revived.
            // A bookmark that someone put on a stray apex moves to its parents instead of vanishing.
            invocation().run({QStringLiteral("abandon"), QStringLiteral("--retain-bookmarks"),
                              Revset::commitTerm(commit.commitID) + QStringLiteral(" & ::visible_heads()")},
                             QStringLiteral("abandonStrayApex id=") + commit.changeID);
        } catch (const JJError&) {
            // One stray that cannot be abandoned must not keep the others.
        }
    }
}

QString JJClient::createApexCommit() const
{
    invocation().run({QStringLiteral("new"), QStringLiteral("--no-edit"), ownCommitConfig(),
                      QStringLiteral("--message=") + CommitMarkers::apexDescription, QStringLiteral("trunk()")},
                     QStringLiteral("createApexCommit"));
    return createdChangeID(QStringLiteral("createApexCommit"), QStringLiteral("apex commit not found after create"),
                           QStringLiteral("createApexCommit/resolve"));
}

QString JJClient::createCompositionPoint(const QString& workspaceName, const QString& addingBookmark) const
{
    const QString description = CommitMarkers::compositionDescriptionPrefix + workspaceName;
    invocation().run({QStringLiteral("new"), ownCommitConfig(), QStringLiteral("--message=") + description,
                      QStringLiteral("@"), Revset::bookmarkTipRevset(addingBookmark)},
                     QStringLiteral("createCompositionPoint workspace=") + workspaceName +
                         QStringLiteral(" bookmark=") + addingBookmark);
    return createdChangeID(QStringLiteral("createCompositionPoint"), QStringLiteral("composition commit not found"),
                           QStringLiteral("createCompositionPoint/resolve workspace=") + workspaceName);
}

void JJClient::rewriteCompositionParents(const QString& commitID, const QStringList& expectedParentIDs,
                                         const QStringList& parentCommitIDs) const
{
    if (parentCommitIDs.isEmpty() || QStringList(parentCommitIDs).removeDuplicates() != 0)
        throw JJError::unsafeOperation(QStringLiteral("Composition parents must be nonempty and distinct."));
    const auto allIDs = [&] {
        QStringList ids{commitID};
        ids += expectedParentIDs;
        ids += parentCommitIDs;
        return ids;
    }();
    if (!std::all_of(allIDs.begin(), allIDs.end(), [](const QString& id) { return Revset::isCommitID(id); }))
        throw JJError::unsafeOperation(compositionRefused);

    // The merge and every parent it is to have, in one read limited to visible history: jj
    // would revive a hidden commit that the rebase names as a destination.
    QStringList wanted{commitID};
    for (const QString& id : parentCommitIDs) {
        if (!wanted.contains(id))
            wanted << id;
    }
    // The same jj run records the working copy first.
    const std::vector<JJCommit> commits = logAfterRecording(visibleCommitsRevset(wanted), QStringLiteral("log"));
    const auto find = [&](const QString& id) {
        return std::find_if(commits.begin(), commits.end(), [&](const JJCommit& c) { return c.commitID == id; });
    };
    const auto merge = find(commitID);
    if (merge == commits.end() || merge->immutable || merge->parents != expectedParentIDs)
        throw JJError::unsafeOperation(compositionRefused);
    for (const QString& id : parentCommitIDs) {
        if (find(id) == commits.end())
            throw JJError::unsafeOperation(compositionRefused);
    }
    if (parentCommitIDs == expectedParentIDs)
        return;

    QStringList args{QStringLiteral("rebase"), QStringLiteral("-s"), Revset::commitTerm(commitID)};
    for (const QString& parent : parentCommitIDs)
        args << QStringLiteral("-d") << Revset::commitTerm(parent);
    invocation().run(args, QStringLiteral("rewriteCompositionParents commit=") + commitID);
}

bool JJClient::includeTrunkInComposition(const QString& commitID, const QString& trunkCommitID) const
{
    const JJError gone = notFound(QStringLiteral("includeTrunkInComposition"),
                                  QStringLiteral("composition commit is no longer available"));
    if (!Revset::isCommitID(commitID))
        throw gone;
    const std::vector<JJCommit> commits = log(Revset::commitTerm(commitID) + QStringLiteral(" & ::visible_heads()"),
                                              QStringLiteral("includeTrunkInComposition/parents"));
    if (commits.size() != 1)
        throw gone;
    const QStringList parents = commits.front().parents;
    if (parents.contains(trunkCommitID))
        return false;
    rewriteCompositionParents(commitID, parents, QStringList(parents) << trunkCommitID);
    return true;
}

JJClient::CreatedCommit JJClient::createEmptyCommit(const QString& onto, const QString& description) const
{
    requireVisibleRevisions({onto}, QStringLiteral("createEmptyCommit"));
    runWithMessage({QStringLiteral("new"), QStringLiteral("--no-edit"), onto}, 2, description,
                   QStringLiteral("createEmptyCommit parent=") + onto);
    return createdCommit(QStringLiteral("createEmptyCommit"), QStringLiteral("empty commit not found after create"),
                           QStringLiteral("createEmptyCommit/resolve parent=") + onto);
}

void JJClient::createWorkingCopyCommit(const QString& onto) const
{
    requireVisibleRevisions({onto}, QStringLiteral("createWorkingCopyCommit"));
    invocation().run({QStringLiteral("new"), onto}, QStringLiteral("createWorkingCopyCommit onto=") + onto);
}

} // namespace kelvo
