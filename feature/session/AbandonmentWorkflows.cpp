#include "feature/session/AbandonmentWorkflows.h"

#include "feature/session/WorkflowSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/repository/ApexParentsRewrite.h"

namespace kelvo::workflow {

namespace {

bool isBookmarkParent(const ApexParent& parent, const QString& name)
{
    const auto* bookmark = parent.as<ApexParent::Bookmark>();
    return bookmark && bookmark->name == name;
}

bool isChangeParent(const ApexParent& parent, const QString& changeID)
{
    const auto* change = parent.as<ApexParent::ChangeID>();
    return change && change->changeID == changeID;
}

} // namespace

RepoCommandResult performAbandonBookmark(RepoSession& session, const QString& name)
{
    const JJClient& client = session.client();
    const RepoSnapshotPtr snapshot = session.refreshSnapshot();
    const RepoState& state = snapshot->repoState;

    const std::optional<Apex>& apex = state.apex;
    if (apex && std::any_of(apex->parents.begin(), apex->parents.end(),
                            [&](const ApexParent& p) { return isBookmarkParent(p, name); })) {
        QList<ApexParent> remaining;
        for (const ApexParent& parent : apex->parents) {
            if (!isBookmarkParent(parent, name))
                remaining << parent;
        }
        rewriteApexParents(client, *apex, remaining);
    } else if (state.workingCopy && state.workingCopy->enabledBookmarks.contains(name)) {
        // A new working copy beside the old merge would leave the user's edits behind on it; the
        // working copy itself moves, with its change and its own edits, onto what remains.
        QStringList destinations;
        QStringList remaining;
        for (const QString& other : state.workingCopy->enabledBookmarks) {
            if (other != name) {
                remaining << other;
                destinations << Revset::bookmarkTipRevset(other);
            }
        }
        if (remaining.isEmpty())
            destinations << QStringLiteral("trunk()");
        client.rebaseWorkingCopyOnto(
            destinations, QStringLiteral("abandonBookmark/detach name=") + name +
                              QStringLiteral(" parents=") +
                              (remaining.isEmpty() ? QStringLiteral("trunk()") : remaining.join(u',')));
    }

    bool mutableCommit = true;
    try {
        mutableCommit = client.isRevMutable(Revset::bookmarkSetRevset(name));
    } catch (const JJError&) {
        // Unknown: jj itself refuses to abandon an immutable commit.
    }
    if (mutableCommit)
        client.abandonBookmarkCommit(name);
    client.deleteBookmark(name);
    // A working copy at the bookmark's tip keeps its commit and its files (the abandon leaves it
    // out): say so, since the user asked for its commits to go.
    const QStringList kept = workspacesAtTip(state, name);
    if (kept.isEmpty())
        return refreshTail(session);
    return noticeTail(session, QStringLiteral("Deleted ") + name + QStringLiteral(". ")
                                   + keptWorkingCopiesSentence(kept));
}

QStringList workspacesAtTip(const RepoState& state, const QString& bookmark)
{
    QStringList names;
    const auto found = state.bookmarks.find(bookmark);
    if (found == state.bookmarks.end())
        return names;
    for (const auto& [name, workspace] : state.workspaces)
        if (found->second.changeIDs.contains(workspace.workspace.changeID))
            names << name;
    return names;
}

QString keptWorkingCopiesSentence(const QStringList& workspaces)
{
    if (workspaces.size() == 1)
        return QStringLiteral("Its tip is the working copy of workspace ") + workspaces.first()
               + QStringLiteral(": that commit stays, and so do its files on disk.");
    return QStringLiteral("Its tips are the working copies of workspaces ") + workspaces.join(QStringLiteral(", "))
           + QStringLiteral(": those commits stay, and so do their files on disk.");
}

RepoCommandResult performResetApex(RepoSession& session)
{
    const RepoSnapshotPtr snapshot = session.refreshSnapshot();
    const std::optional<Apex>& apex = snapshot->repoState.apex;
    if (!apex || !snapshot->trunkCommitID)
        return notice(QStringLiteral("No apex or resolved trunk to reset"));
    rewriteApexParents(session.client(), *apex, {ApexParent::commitID(*snapshot->trunkCommitID)});
    return refreshTail(session);
}

RepoCommandResult performAbandonOneOff(RepoSession& session, const QString& changeID)
{
    const JJClient& client = session.client();
    // The change may be the working copy: recorded first, its commit ID below is the current one
    // and not the hidden commit from before the user's last edit.
    recordOwnWorkingCopy(session, QStringLiteral("abandonOneOff/snapshot change=") + changeID);
    const RepoSnapshotPtr snapshot = session.refreshSnapshot();
    const std::optional<Apex>& apex = snapshot->repoState.apex;
    if (apex && std::any_of(apex->parents.begin(), apex->parents.end(),
                            [&](const ApexParent& p) { return isChangeParent(p, changeID); })) {
        QList<ApexParent> remaining;
        for (const ApexParent& parent : apex->parents) {
            if (!isChangeParent(parent, changeID))
                remaining << parent;
        }
        rewriteApexParents(client, *apex, remaining);
    }
    const QString commitID = client.resolveCommitID(changeID);
    client.abandonCommit(commitID, QStringLiteral("abandonOneOff change=") + changeID);
    return refreshTail(session);
}

} // namespace kelvo::workflow
