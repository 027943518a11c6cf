// Rebasing one bookmark's own stack, after proving from one pinned operation that the rebase
// moves that stack (and what stands on its tip) and nothing else.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/Revset.h"

#include <algorithm>
#include <set>

namespace kelvo {

namespace {

const QString refusedTips =
    QStringLiteral("Rebase requires one mutable bookmark tip and one unambiguous destination.");
const QString refusedCrossing = QStringLiteral(
    "This bookmark crosses another stack or a merge. Update its base stack separately; a coordinated rebase is "
    "required.");
const QString refusedSibling =
    QStringLiteral("Rebase would rewrite a sibling stack or protected descendant. Use a coordinated update instead.");
const QString refusedInside = QStringLiteral("The destination is inside the stack being moved.");
const QString refusedBase =
    QStringLiteral("Rebase would remove a base dependency. Choose a destination that includes the existing base.");
const QString refusedChanged =
    QStringLiteral("Repository changed while checking rebase scope. Refresh and try again.");

// What the bookmark's stack stands on. Once pushed, that is trunk(), whose history is immutable.
// Before the first push jj's trunk() is the root and every local commit is mutable, so the stack
// would run down through the local trunk bookmark (and into every other stack on it): the local
// bookmark trunk() names once pushed takes trunk()'s place, chosen as jj's trunk() chooses. With
// no such bookmark it is trunk() all the same.
QString baseRevset()
{
    return QStringLiteral("coalesce(trunk() ~ root(), latest(") + Revset::bookmarkSetRevset(QStringLiteral("main"))
           + QStringLiteral(" | ") + Revset::bookmarkSetRevset(QStringLiteral("master")) + QStringLiteral(" | ")
           + Revset::bookmarkSetRevset(QStringLiteral("trunk")) + QStringLiteral("), trunk())");
}

} // namespace

JJClient::BookmarkRebaseScope JJClient::bookmarkRebaseScope(const QString& source, const QString& destination,
                                                           const QString& pinned) const
{
    const QString reason = QStringLiteral("log");
    const auto read = [&](const QString& revset) { return log(revset, reason, pinned); };

    // The tips: one mutable source tip, one destination.
    const std::vector<JJCommit> sources = read(Revset::bookmarkSetRevset(source));
    // Onto trunk means onto the base, pushed or not yet.
    const QString destinationRevset = destination == QStringLiteral("trunk()") ? baseRevset() : destination;
    const std::vector<JJCommit> destinations =
        read(u'(' + destinationRevset + QStringLiteral(") & ::visible_heads()"));
    if (sources.size() != 1 || sources.front().immutable || destinations.size() != 1)
        throw JJError::unsafeOperation(refusedTips);
    const JJCommit& sourceTip = sources.front();
    const JJCommit& destinationTip = destinations.front();
    if (!Revset::isCommitID(sourceTip.commitID) || !Revset::isCommitID(destinationTip.commitID))
        throw JJError::unsafeOperation(refusedTips);

    // The stack: a single-parent line with one root, no divergent commit, no other bookmark inside.
    // It stops at the base, unless the source is the base itself.
    const QString base = u'(' + baseRevset() + QStringLiteral(" ~ ") + Revset::commitTerm(sourceTip.commitID) + u')';
    const QString stack = QStringLiteral("(mutable() & ::") + Revset::commitTerm(sourceTip.commitID)
                          + QStringLiteral(" ~ ::") + base + u')';
    const std::vector<JJCommit> stackCommits = read(stack);
    const std::vector<JJCommit> roots = read(QStringLiteral("roots(") + stack + u')');
    const std::vector<JJCommit> divergent = read(stack + QStringLiteral(" & divergent()"));
    if (roots.size() != 1 || !divergent.empty())
        throw JJError::unsafeOperation(refusedCrossing);
    for (const JJCommit& c : stackCommits) {
        if (c.parents.size() != 1 || (c.commitID != sourceTip.commitID && !c.localBookmarks.empty()))
            throw JJError::unsafeOperation(refusedCrossing);
    }
    const QString rootRef = Revset::commitTerm(roots.front().commitID);
    const QString sourceRef = Revset::commitTerm(sourceTip.commitID);

    // What moves is the stack and what stands on its tip, none of it immutable, none of it the
    // base's history.
    const std::vector<JJCommit> moving = read(rootRef + QStringLiteral("::"));
    const std::vector<JJCommit> outside =
        read(u'(' + rootRef + QStringLiteral(":: ~ (::") + sourceRef + QStringLiteral(" | ") + sourceRef
             + QStringLiteral("::)) | (") + rootRef + QStringLiteral(":: & ::") + base + u')');
    if (!outside.empty() || std::any_of(moving.begin(), moving.end(), [](const JJCommit& c) { return c.immutable; }))
        throw JJError::unsafeOperation(refusedSibling);

    // The destination is not among the moved commits.
    if (std::any_of(moving.begin(), moving.end(),
                    [&](const JJCommit& c) { return c.commitID == destinationTip.commitID; }))
        throw JJError::unsafeOperation(refusedInside);

    // The base: the destination already contains the stack's present base.
    const std::vector<JJCommit> lostBases = read(QStringLiteral("parents(") + rootRef + QStringLiteral(") ~ ::")
                                                 + Revset::commitTerm(destinationTip.commitID));
    if (!lostBases.empty())
        throw JJError::unsafeOperation(refusedBase);

    std::set<QString> inStack;
    for (const JJCommit& c : stackCommits)
        inStack.insert(c.commitID);
    std::vector<JJCommit> descendants;
    for (const JJCommit& c : moving)
        if (!inStack.count(c.commitID))
            descendants.push_back(c);
    return {roots.front().commitID, destinationTip.commitID, qsizetype(moving.size()), std::move(descendants)};
}

JJClient::BookmarkRebaseScope JJClient::checkBookmarkRebase(const QString& source, const QString& destination) const
{
    // The same checks as the rebase, read at the newest operation without recording the working
    // copy: a preview changes nothing.
    return bookmarkRebaseScope(source, destination, currentOperationID());
}

void JJClient::rebaseBookmark(const QString& source, const QString& destination) const
{
    snapshotWorkingCopy(QStringLiteral("rebaseBookmark/snapshot"));
    const QString pinned = currentOperationID();
    const BookmarkRebaseScope scope = bookmarkRebaseScope(source, destination, pinned);

    // Nothing happened to the repository while the checks ran.
    if (currentOperationID() != pinned)
        throw JJError::unsafeOperation(refusedChanged);

    invocation().run({QStringLiteral("rebase"), QStringLiteral("-s"), Revset::commitTerm(scope.rootCommitID),
                      QStringLiteral("-d"), Revset::commitTerm(scope.destinationCommitID)},
                     QStringLiteral("rebaseBookmark src=") + source + QStringLiteral(" dst=") + destination);
}

} // namespace kelvo
