#include "feature/session/HunkWorkflows.h"

#include "feature/session/WorkflowSupport.h"

#include "ZUVer/base/Revset.h"

namespace kelvo::workflow {

RepoCommandResult performStageHunks(RepoSession& session, const QString& filePath, const std::set<int>& hunkOrdinals,
                                    const QString& into, const QString& helperPath,
                                    const std::optional<QString>& diffCommitID)
{
    if (hunkOrdinals.empty())
        return notice(QStringLiteral("No hunks selected"));
    const RepoSnapshotPtr snapshot = session.refreshSnapshot();
    const JJCommit* workingCopy = nullptr;
    for (const auto& [id, commit] : snapshot->repoState.commits) {
        if (commit.workingCopy) {
            workingCopy = &commit;
            break;
        }
    }
    if (!workingCopy)
        return notice(QStringLiteral("No working-copy commit found"));

    DiffEditorProtocol::HunkSelection selection;
    bool listed = false;
    for (const ChangedFile& file : workingCopy->changedFiles) {
        DiffEditorProtocol::HunkSelection::FileKeep keep;
        keep.path = file.path;
        if (file.path == filePath) {
            listed = true;
            keep.keepHunkOrdinals.assign(hunkOrdinals.begin(), hunkOrdinals.end());
        }
        selection.files.push_back(std::move(keep));
    }
    // jj would run and move nothing; say so rather than report a change.
    if (!listed)
        return notice(QStringLiteral("Nothing to stage: ") + filePath + QStringLiteral(" has no changes in the working copy"));
    selection = withShownHunks(session.client(), selection, diffCommitID);

    // Taking every change of the working copy empties it: kept, jj neither abandons it (its change
    // ID may be a workspace's composition) nor asks for a combined description.
    const DiffEditorRun run({QStringLiteral("squash"), QStringLiteral("--from"), QStringLiteral("@"),
                             QStringLiteral("--into"), into, QStringLiteral("--keep-emptied")},
                            selection, helperPath);
    run.run(session.client(), QStringLiteral("stageHunks file=") + filePath + QStringLiteral(" into=") + into
                                  + QStringLiteral(" hunks=") + QString::number(hunkOrdinals.size()));
    return refreshTail(session);
}

RepoCommandResult performSplitCommitByHunks(RepoSession& session, const QString& changeID,
                                            const DiffEditorProtocol::HunkSelection& selection,
                                            const QString& helperPath, bool ignoreImmutable,
                                            const std::optional<QString>& diffCommitID)
{
    const JJClient& client = session.client();
    // The change may be the working copy: recorded first, it resolves to the commit jj will split.
    recordOwnWorkingCopy(session, QStringLiteral("splitCommitByHunks/snapshot rev=") + changeID);
    const QString commitID = client.resolveCommitID(changeID);
    const std::vector<JJCommit> commits =
        client.log(Revset::commitTerm(commitID), QStringLiteral("splitCommitByHunks/description"));
    // Without a message jj opens an editor for the first commit's description: both halves keep
    // the one the commit has.
    const QString description = commits.empty() ? QString() : commits.front().description;
    QStringList command{QStringLiteral("split"), QStringLiteral("-r"), commitID};
    if (ignoreImmutable)
        command << QStringLiteral("--ignore-immutable");
    command << QStringLiteral("--message=") + description;

    const DiffEditorRun run(command, withShownHunks(client, selection, diffCommitID), helperPath);
    run.run(client, QStringLiteral("splitCommitByHunks rev=") + changeID + QStringLiteral(" files=")
                        + QString::number(selection.files.size()));
    return refreshTail(session);
}

} // namespace kelvo::workflow
