#pragma once

#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kelvo::workflow {

// The endings and shared steps of the session's multi-step workflows. Every workflow runs inside
// a command, with the repository's command gate already held: nothing here takes the gate.

// Toast with the text, nothing read or yielded.
RepoCommandResult notice(const QString& text);
// A full read, yielded on the session's stream and returned as `refreshed`.
RepoCommandResult refreshTail(RepoSession& session);
// A full read, yielded, and the notice.
RepoCommandResult noticeTail(RepoSession& session, const QString& text);
// A snapshot the workflow read itself, yielded and returned as `refreshed`.
RepoCommandResult yieldRefreshed(RepoSession& session, const RepoSnapshotPtr& snapshot);

// Records the working copy of the session's own workspace, so that commit IDs read afterwards
// (reads never snapshot) name the commit jj will act on.
void recordOwnWorkingCopy(const RepoSession& session, const QString& reason);

// The commit IDs a window sent, with every working-copy commit that jj replaced since the window
// read it (the user typed, jj recorded the edit) mapped to that workspace's current
// working-copy commit (in `workspaces`, listed after the recording) by change ID. IDs in `known`
// (commits read after the recording), and IDs of no working copy, stay as they are. Acting on
// the old ID would revive a hidden commit beside the new one.
QStringList currentWorkingCopyIDs(const JJClient& client, const QStringList& commitIDs,
                                  const std::vector<JJWorkspace>& workspaces, const CommitIndex& known = {});
std::vector<JJWorkspace> workspacesOf(const RepoState& state);

// The other workspaces of a repository around a rewrite that may replace their working-copy
// commits. jj run from one workspace does not record the files typed in another, and once that
// workspace's commit is rewritten, `workspace update-stale` there would record its disk at the
// old operation and write the rewritten commit over it: files saved meanwhile would leave the
// disk. So each of them is recorded first (`util snapshot` in its root), and after the rewrite
// brought onto its new commit the careful way (TypedWorkCarry): it names a commit with its disk's
// files, and then only the files the rewrite changed are written, in one jj run there that
// records the disk first. Between the recordings and the end of that update a journal names the
// recorded workspaces, so that a Kelvo killed in between leaves them for the next start to bring up
// to date the same way, where jj's own hint would take files saved since off their disks.
class OtherWorkspaces {
public:
    // Records every workspace of `state` with a root, other than the session's own. A
    // workspace that cannot be recorded (it is stale already, its folder is gone) is left out of
    // the update afterwards: updating it could not keep its edits. `journaled`: false for a
    // command that carries every workspace under a journal of its own (Undo, restore). Throws
    // PersistenceError, before anything is rewritten, when the journal cannot be written.
    OtherWorkspaces(const RepoSession& session, const RepoState& state, bool journaled = true);
    OtherWorkspaces(const RepoSession& session, const std::vector<JJWorkspace>& workspaces, bool journaled = true);
    // Brings every recorded workspace whose working copy the command rewrote onto its new commit.
    // A failure never fails the command, whose change has been made: it reaches the window as the
    // session's notice, as does a file that keeps what was saved over one the rewrite changed.
    void bringUpToDate(RepoSession& session);
    // Whether any workspace was recorded (jj may have made an operation for it).
    bool recordedAny() const { return !recordedRoots_.empty(); }
    // The names of the workspaces jj calls stale after the update: those it called stale before
    // (they were not recorded, so they were not updated either) and those whose update failed.
    QStringList leftStale() const;

private:
    // Filled while recordedRoots_ is made: declared before it.
    std::vector<QString> staleRoots_;
    std::vector<QString> recordedRoots_;
    std::vector<QString> failedRoots_;
    std::vector<JJWorkspace> workspaces_;
    // The operation right after the recordings: what each workspace's disk holds is its working
    // copy there.
    std::optional<QString> recordedAt_;
    // Resolved root -> workspace name.
    std::map<QString, QString> names_;
    // The journal written after the recordings, until every workspace is brought up to date.
    std::optional<QString> journalID_;
};

// A jj command run with the companion KelvoDiffApply as its diff editor, so that exactly the
// hunks of a selection are taken. The temporary session folder lives as long as this object:
// until the workflow has read and yielded its snapshot.
class DiffEditorRun {
public:
    DiffEditorRun(const QStringList& baseCommand, const DiffEditorProtocol::HunkSelection& selection,
                  const QString& helperPath);
    ~DiffEditorRun();
    DiffEditorRun(const DiffEditorRun&) = delete;
    DiffEditorRun& operator=(const DiffEditorRun&) = delete;

    // Runs jj. When the companion refused because the hunks no longer match the files (the file
    // or the commit changed after the window read the diff), jj changed nothing, and this throws
    // JJError::unsafeOperation with diffChangedMessage; other refusals of the companion throw its
    // own sentence.
    void run(const JJClient& client, const QString& reason) const;

    static const QString diffChangedMessage;

private:
    DiffEditorProtocol::PreparedSession session_;
};

// The selection with the evidence of the hunks the user saw attached to every file that keeps
// hunks and carries none: the diff of `diffCommitID`, the commit the window read it from. That
// commit may be hidden by now (the user typed since); its diff is still the one shown. Without
// a commit ID, or for an ID that is not one, the selection is returned as it is, and the
// companion refuses to pick hunks by position alone.
DiffEditorProtocol::HunkSelection withShownHunks(const JJClient& client,
                                                 const DiffEditorProtocol::HunkSelection& selection,
                                                 const std::optional<QString>& diffCommitID);

// The number of hunks a selection keeps.
qsizetype keptHunkCount(const DiffEditorProtocol::HunkSelection& selection);

} // namespace kelvo::workflow
