/*
 * Supplies the steps that jj workflows share: ending a command with a notice or snapshot,
 * recording working copies, and running jj with a chosen set of hunks. Around a rewrite, an
 * OtherWorkspaces is constructed first, which records the disks and notes a journal, and
 * bringUpToDate follows once the rewrite is done; leftStale then tells which workspaces remain
 * behind. For a hunk selection, withShownHunks adds the evidence that lets the companion check it,
 * and DiffEditorRun turns the companion's refusal into a readable error.
 */
#include "feature/session/WorkflowSupport.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/TypedWorkCarry.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/persistence/PersistenceError.h"
#include "ZUVer/model/UnifiedDiff.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kelvo::workflow {

RepoCommandResult notice(const QString& text)
{
    return RepoCommandResult::Toast{text};
}

// The stream may ignore this snapshot, being finished or holding a newer generation, but the
// command result still carries it.
RepoCommandResult yieldRefreshed(RepoSession& session, const RepoSnapshotPtr& snapshot)
{
    session.snapshots().yield(snapshot);
    return RepoCommandResult::Refreshed{snapshot};
}

RepoCommandResult refreshTail(RepoSession& session)
{
    // Comes before the read, so that the snapshot shows the workspaces after their update and not
    // halfway through it.
    session.updateOtherWorkspaces();
    return yieldRefreshed(session, session.refreshSnapshot());
}

RepoCommandResult noticeTail(RepoSession& session, const QString& text)
{
    session.updateOtherWorkspaces();
    session.snapshots().yield(session.refreshSnapshot());
    return notice(text);
}

void recordOwnWorkingCopy(const RepoSession& session, const QString& reason)
{
    session.client().snapshotWorkingCopy(reason);
}

QStringList currentWorkingCopyIDs(const JJClient& client, const QStringList& commitIDs,
                                  const std::vector<JJWorkspace>& workspaces, const CommitIndex& known)
{
    QStringList result;
    result.reserve(commitIDs.size());
    for (const QString& id : commitIDs) {
        const bool current = std::any_of(workspaces.begin(), workspaces.end(),
                                          [&](const JJWorkspace& w) { return w.commitID == id; });
        // These need no question to jj: the ID is a workspace's present commit, was read after the
        // recording, or is not a commit ID at all.
        if (current || known.count(id) || !Revset::isCommitID(id)) {
            result << id;
            continue;
        }
        std::optional<QString> changeID;
        try {
            // A hidden commit still answers by its commit ID.
            changeID = client.changeIDOfCommit(id, QStringLiteral("workingCopyByChange commit=") + id);
        } catch (const JJError&) {
            // Unknown to jj: the mutation's own visibility check refuses it with its sentence.
        }
        // Starts as the ID itself, so every input yields one output in the same position. If the
        // window sent commit A of change X and a workspace now sits on commit B of change X, the
        // result is B; if no workspace is on X, it stays A.
        QString mapped = id;
        if (changeID) {
            for (const JJWorkspace& workspace : workspaces) {
                if (workspace.changeID == *changeID && Revset::isCommitID(workspace.commitID)) {
                    mapped = workspace.commitID;
                    break;
                }
            }
        }
        result << mapped;
    }
    return result;
}

std::vector<JJWorkspace> workspacesOf(const RepoState& state)
{
    std::vector<JJWorkspace> workspaces;
    for (const auto& [name, workspace] : state.workspaces)
        workspaces.push_back(workspace.workspace);
    return workspaces;
}

// --- Other workspaces ------------------------------------------------------------------------

OtherWorkspaces::OtherWorkspaces(const RepoSession& session, const RepoState& state, bool journaled)
    : OtherWorkspaces(session, workspacesOf(state), journaled)
{
}

OtherWorkspaces::OtherWorkspaces(const RepoSession& session, const std::vector<JJWorkspace>& workspaces,
                                 bool journaled)
    // Stale already, or gone: a workspace that cannot be recorded is left for its user to bring up
    // to date.
    : recordedRoots_(recordOtherWorkingCopies(
          workspaces, resolvedWorkspaceRoot(session.repoRoot()),
          [](const QString& name) { return QStringLiteral("recordWorkspace workspace=") + name; }, true, &staleRoots_))
    , workspaces_(workspaces)
{
    // Keyed by the resolved root, the form in which the recorded and stale roots are compared, so
    // a path spelled differently still finds its name.
    for (const JJWorkspace& workspace : workspaces)
        if (workspace.root)
            names_[resolvedWorkspaceRoot(*workspace.root)] = workspace.name;
    if (recordedRoots_.empty())
        return;
    // A failed lookup does not stop the command: recordedAt_ stays empty, and the journal step
    // below asks jj for the operation instead.
    try {
        recordedAt_ = JJRepoDetector::operationHead(JJRepoDetector::sharedRepositoryPath(session.repoRoot()));
    } catch (const JJError&) {
    }
    // Without a journal of its own, journalID_ stays empty and bringUpToDate has none to end.
    if (!journaled)
        return;
    std::optional<QString> at = recordedAt_;
    if (!at) {
        try {
            at = session.client().currentOperationID();
        } catch (const JJError&) {
            // jj cannot name an operation: the command's own first run fails the same way.
            return;
        }
    }
    std::vector<JJWorkspace> recorded;
    for (const JJWorkspace& workspace : workspaces) {
        // The journal names only what was really recorded; a workspace skipped as stale must not
        // be listed as one whose disk matches this operation.
        if (workspace.root && std::find(recordedRoots_.begin(), recordedRoots_.end(),
                                        resolvedWorkspaceRoot(*workspace.root)) != recordedRoots_.end())
            recorded.push_back(workspace);
    }
    if (!recorded.empty())
        journalID_ = TypedWorkCarry(session.client()).noteAction(recorded, *at);
}

// Before bringUpToDate has run, failedRoots_ is empty and the answer holds only the workspaces
// found stale while recording. A root without a known name is skipped, and one present in both
// lists is named once.
QStringList OtherWorkspaces::leftStale() const
{
    QStringList stale;
    for (const std::vector<QString>* roots : {&staleRoots_, &failedRoots_})
        for (const QString& root : *roots)
            if (const auto name = names_.find(root); name != names_.end() && !stale.contains(name->second))
                stale.append(name->second);
    return stale;
}

void OtherWorkspaces::bringUpToDate(RepoSession& session)
{
    // Cleared on each call, so that leftStale speaks of the latest attempt.
    failedRoots_.clear();
    if (recordedRoots_.empty())
        return;
    // A failure keeps the journal: the workspaces stay stale with their disks as recorded, and
    // the next start brings them up to date the careful way (unless someone did so meanwhile).
    const auto fail = [&](const QString& why) {
        // An exception does not tell how far the update got, so every recorded workspace counts as
        // left behind.
        failedRoots_ = recordedRoots_;
        emit session.notices().workspaceNotUpdated(why);
    };
    try {
        const JJClient& client = session.client();
        // Several operation heads right after the recordings (another jj ran at once): jj's own
        // answer of which operation that is.
        const QString recordedAt = recordedAt_ ? *recordedAt_ : client.currentOperationID();
        std::vector<JJWorkspace> recorded;
        QStringList names;
        for (const JJWorkspace& workspace : workspaces_) {
            if (workspace.root && std::find(recordedRoots_.begin(), recordedRoots_.end(),
                                            resolvedWorkspaceRoot(*workspace.root)) != recordedRoots_.end()) {
                recorded.push_back(workspace);
                names << workspace.name;
            }
        }
        // What each disk holds: the working copy of the operation jj last wrote or recorded it at.
        // That is the recording, unless the action itself ran jj in that workspace, which moved
        // its files there and then.
        QStringList operations{recordedAt};
        // For each recorded workspace, the index into operations of the one its disk matches; 0 is
        // the recording. With recording R and workspaces last written at R, S and S, operations
        // becomes [R, S] and this becomes [0, 1, 1].
        std::vector<qsizetype> ownOperation;
        for (const JJWorkspace& workspace : recorded) {
            const std::optional<QString> own = JJRepoDetector::workingCopyOperation(*workspace.root);
            // A workspace whose own operation cannot be read is taken to be at the recording; an
            // operation not yet listed gives -1 and is appended.
            qsizetype index = own ? operations.indexOf(*own) : 0;
            if (index < 0) {
                operations << *own;
                index = operations.size() - 1;
            }
            ownOperation.push_back(index);
        }
        std::vector<std::map<QString, QString>> copies;
        try {
            // The answer holds one map more than the operations asked for: operation i is at index
            // 1 + i, while entry 0 is handed to the update separately.
            copies = client.workingCopiesAt(names, operations, QStringLiteral("workspaces/working copies"));
        } catch (const JJError&) {
            // An operation jj no longer has (the log was cut since): the recordings alone.
            ownOperation.assign(recorded.size(), 0);
            copies = client.workingCopiesAt(names, {recordedAt}, QStringLiteral("workspaces/working copies"));
        }
        for (size_t i = 0; i < recorded.size(); ++i) {
            JJWorkspace& workspace = recorded[i];
            // Emptied first, so that a workspace found in neither map goes on without a commit ID
            // instead of keeping the one read before the recording.
            workspace.commitID.clear();
            // Own operation first, then the recording: own index 1 looks in map 2 and then map 1,
            // while own index 0 looks in map 1 both times.
            for (const size_t at : {size_t(1 + ownOperation[i]), size_t(1)}) {
                const auto then = copies.at(at).find(workspace.name);
                if (then != copies.at(at).end()) {
                    workspace.commitID = then->second;
                    break;
                }
            }
        }
        // Read anew, because recordedAt names the operation from before the rewrite.
        const std::optional<QString> head =
            JJRepoDetector::operationHead(JJRepoDetector::sharedRepositoryPath(session.repoRoot()));
        const TypedWorkCarry::Outcome outcome = TypedWorkCarry(client).updateRewrittenWorkspaces(
            recorded, copies.at(0), head ? *head : client.currentOperationID(), journalID_);
        // Left undone, the update's journal (under the same ID) waits for Finish or the next start.
        if (journalID_ && !outcome.leftUndone)
            TypedWorkCarry(client).endAction(*journalID_);
        // Forgotten even when the update was left undone, since the journal on disk then belongs
        // to Finish or the next start. An exception above skips this line and keeps the ID.
        journalID_.reset();
        QStringList said = outcome.problems;
        for (const TypedWorkCarry::KeptSave& kept : outcome.keptSaves)
            said << kept.path + QStringLiteral(" in workspace \"") + kept.workspace
                        + QStringLiteral("\" was saved while Kelvo rewrote its working copy, so it keeps what was saved.");
        if (outcome.leftUndone) {
            // Problems and kept saves are only reported; an unfinished update also makes every
            // recorded workspace count as stale in leftStale.
            failedRoots_ = recordedRoots_;
            said << *outcome.leftUndone;
        }
        if (!said.isEmpty())
            emit session.notices().workspaceNotUpdated(said.join(u' '));
    } catch (const JJError& error) {
        fail(QStringLiteral("The other workspaces could not be brought up to date: ") + error.message()
             + QStringLiteral(" Their files are on disk as they were."));
    } catch (const PersistenceError& error) {
        fail(QStringLiteral("The other workspaces could not be brought up to date: ") + error.message()
             + QStringLiteral(" Their files are on disk as they were."));
    }
}

// --- Diff-editor runs ----------------------------------------------------------------------------

const QString DiffEditorRun::diffChangedMessage =
    QStringLiteral("The diff changed since it was shown, so nothing was changed. Review the hunks and choose them again.");

DiffEditorRun::DiffEditorRun(const QStringList& baseCommand, const DiffEditorProtocol::HunkSelection& selection,
                             const QString& helperPath)
    : session_(DiffEditorProtocol::prepare(baseCommand, selection, helperPath))
{
}

// Removes the temporary session. Copying is deleted, so no second object can run the same cleanup.
DiffEditorRun::~DiffEditorRun()
{
    if (session_.cleanup)
        session_.cleanup();
}

void DiffEditorRun::run(const JJClient& client, const QString& reason) const
{
    try {
        client.runWithDiffEditor(session_.toolArgs, reason);
    } catch (const JJError& error) {
        const auto* failed = error.as<JJError::CommandFailed>();
        static const QString marker = QStringLiteral("KelvoDiffApply: ");
        // Any error other than a failed command gives -1 and is rethrown unchanged, as is a
        // failure without the marker. Past the check, failed is therefore never null.
        const qsizetype at = failed ? failed->standardError.indexOf(marker) : -1;
        if (at < 0)
            throw;
        // Keeps the rest of the marker's line only: "KelvoDiffApply: a.txt has no hunk 3",
        // followed by further lines from jj, gives "a.txt has no hunk 3". The tests below match
        // the companion's wording, so a change to its sentences must be made here too.
        const QString refusal = failed->standardError.mid(at + marker.size()).section(u'\n', 0, 0).trimmed();
        // The companion's proof failed: what the user saw is no longer what jj would change.
        if (refusal.contains(QStringLiteral("no longer match")) || refusal.contains(QStringLiteral("is no longer changed"))
            || refusal.contains(QStringLiteral(" has no hunk ")))
            throw JJError::unsafeOperation(diffChangedMessage);
        throw JJError::unsafeOperation(refusal);
    }
}

DiffEditorProtocol::HunkSelection withShownHunks(const JJClient& client,
                                                 const DiffEditorProtocol::HunkSelection& selection,
                                                 const std::optional<QString>& diffCommitID)
{
    // Only a file that keeps hunks but has no evidence is worth a diff run; a file that keeps none
    // needs no proof.
    bool missing = false;
    for (const auto& file : selection.files)
        missing = missing || (!file.keepHunkOrdinals.empty() && !file.hunks);
    if (!missing || !diffCommitID || !Revset::isCommitID(*diffCommitID))
        return selection;
    const UnifiedDiff shown = UnifiedDiffParser::parse(client.diff(Revset::commitTerm(*diffCommitID)));
    // Holds just the files lacking evidence, so that hunks a file already carries are not replaced
    // by those of this diff.
    DiffEditorProtocol::HunkSelection bare;
    for (const auto& file : selection.files) {
        if (!file.keepHunkOrdinals.empty() && !file.hunks)
            bare.files.push_back(file);
    }
    const DiffEditorProtocol::HunkSelection attached = bare.attachingHunks(shown);
    // Built from the full selection, which preserves file order and the files that keep nothing. A
    // file whose path has no counterpart in attached stays as it was.
    DiffEditorProtocol::HunkSelection result = selection;
    for (auto& file : result.files) {
        if (file.keepHunkOrdinals.empty() || file.hunks)
            continue;
        for (const auto& evidence : attached.files) {
            if (evidence.path == file.path) {
                file = evidence;
                break;
            }
        }
    }
    return result;
}

qsizetype keptHunkCount(const DiffEditorProtocol::HunkSelection& selection)
{
    qsizetype count = 0;
    for (const auto& file : selection.files)
        count += qsizetype(file.keepHunkOrdinals.size());
    return count;
}

} // namespace kelvo::workflow
