#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/CarryJournal.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kelvo {

// Rewrites that move working copies, done so that no byte the user typed leaves the disk in any
// workspace, whatever cuts them off: an Undo that must carry typed files, a "Restore to here", and
// the update of the other workspaces after an action.
//
// The rule everything here keeps: a workspace only ever names a commit whose files are what its
// disk holds (jj then never calls it stale), and its disk changes only in a jj run in that
// workspace that records the disk first and then writes just the files the rewrite changes.
//
// An Undo or restore runs in three parts, under a journal (CarryJournal) written before the
// first:
//  1. The whole new state is built in operations nobody sees (JJClient::runUnintegrated): the
//     reverts or the restore, the bookmarks they left conflicted, and for each workspace the commit
//     it should name, given the files of its recording; the commits jj left behind go.
//  2. It is published in one operation (an `op revert` of the restore that undoes it), after a
//     check that the repository is still where it was: before that nothing changed for anyone.
//  3. Each workspace's files that the rewrite changes (and the user did not type) are written, in
//     that workspace, one jj run each; a file saved meanwhile keeps what was saved.
// Between the steps of part 3, and before it resumes one, it checks that no one else's jj run (but
// a recording of typed files) came in; if one did, it stops there and says what is left.
class TypedWorkCarry {
public:
    // `client`: the gateway of the workspace whose window asked. `actionBegan`: the newest
    // operation before the caller's action recorded anything; an Undo's or restore's outcome then
    // names the operations the action made (Outcome::made).
    explicit TypedWorkCarry(const JJClient& client, std::optional<QString> actionBegan = std::nullopt);

    // `published` runs on the calling thread as soon as an Undo's or restore's new state is in the
    // log, before the check that it went onto the operation it was built from (a jj run of its
    // own): the caller may start reading the repository meanwhile. Not when a workspace's files
    // are to be written after it, as each write makes an operation that such a read would miss.
    // Should that check take the state back, the carry throws as ever, and what such a read found
    // is no longer the repository's.
    void whenPublished(std::function<void()> published);
    // `built` runs on the calling thread once an Undo's or restore's new state is built, out of
    // sight, at the operation it is given, before its publish; then `published` does not run.
    // The publish gives the repository that operation's state. Not when a workspace's files are
    // to be written after the publish.
    void whenBuilt(std::function<void(const QString& at)> built);

    // One workspace of an Undo or restore: what its disk holds, the commit the rewrite means it
    // to name, and the files typed there since the operation taken back.
    struct Workspace {
        QString name;
        std::optional<QString> root;
        QString recorded;
        QString intended;
        QStringList typed;
        bool operator==(const Workspace&) const = default;
    };

    // A file that would have been written but keeps the bytes the user saved meanwhile.
    struct KeptSave {
        QString workspace;
        QString path;
        bool operator==(const KeptSave&) const = default;
    };
    struct Outcome {
        // Whether the rewrite is published (the repository changed).
        bool published = false;
        // Sentences of what did not go as meant (a bookmark left conflicted).
        QStringList problems;
        std::vector<KeptSave> keptSaves;
        // Restore: the workspaces jj forgot, each with its folder and the commit of its work.
        std::vector<CarryJournal::Dropped> dropped;
        // When someone else's jj run came in before the files of every workspace were written:
        // what is left, and the journal that Finish reads.
        std::optional<QString> leftUndone;
        std::optional<QString> journalID;
        // The update of other workspaces: the workspaces it brought onto their new commits.
        std::vector<CarryJournal::Workspace> updated;
        // Restore: jj's own `op restore` was all there was to do (every working copy it gives back
        // holds the files its disk has), one operation that names what it restored.
        bool restoredOnly = false;
        // With `actionBegan`, after a publish: the operations this process's jj runs made since
        // then that did more than record a working copy (newest first), as the log read after the
        // publish listed them, and the newest operation that read found. While that one is still
        // the newest, these are all the action made.
        struct Made {
            QString upTo;
            QStringList operations;
            bool operator==(const Made&) const = default;
        };
        std::optional<Made> made;
        // The operation that published the rewrite, when the log read after it found it gone
        // onto the rewrite's own start.
        std::optional<QString> publishedAs;
        // With keepJournalUntilSaid: the journal of the finished Undo or restore, kept so that a
        // cut before the caller said what it did is still told at the next start. The caller
        // ends it with said() once it has.
        std::optional<QString> unsaid;
        bool operator==(const Outcome&) const = default;
    };

    // The workspaces a window's last read found, and the operation that read was made at.
    struct KnownWorkspaces {
        std::vector<JJWorkspace> workspaces;
        QString readAt;
    };

    // Takes back the operations `undid` (newest first) of an action; `before` is the operation
    // before them, `head` the repository's operation now (after every workspace was recorded).
    // Throws JJError, with nothing changed, when a step fails before the rewrite is published or
    // someone's jj run came in meanwhile. `onlyRecordedSince`: the operations after `undid` (which
    // follow one another in the log) only recorded working copies; taking them back then gives the
    // state at `before` whole, with nothing to reconcile, and the recordings' files are carried
    // like any typed files.
    // What the caller found out or started meanwhile, so that jj runs that need nothing of each
    // other overlap: `differing`, the paths whose files differ between a workspace's recording
    // and the commit meant for it, by workspace name; `stateBefore`, startStateBefore(before,
    // head) when `onlyRecordedSince`, which the caller waits for whatever happens.
    // The state an Undo or restore gives back, built out of sight on top of the head: `restored`,
    // the operation given back; `operation`, that state with the recordings (at the head) of the
    // workspaces `carried` put into the commits they name there, one after another. A workspace
    // whose step failed (it had no working copy there) is left out of `carried`.
    struct GivenBack {
        QString restored;
        QString operation;
        QStringList carried;
    };
    Outcome revert(const QStringList& undid, const QString& before, const QString& head,
                   const std::vector<Workspace>& workspaces, bool onlyRecordedSince = false,
                   const std::map<QString, QStringList>& differing = {},
                   const std::optional<QFuture<GivenBack>>& stateBefore = std::nullopt) const;
    // An Undo whose reverts leave every working copy on the files its disk holds: jj's own revert
    // of each of `undid` (newest first), one run each, under a journal that names each one done,
    // so that a cut between them is told, and finished, at the next start. `before` is the
    // operation before them, `head` the repository's operation now. Throws, with the journal
    // gone, when the first revert fails; a later one that fails leaves the rest to Finish
    // (Outcome::leftUndone).
    Outcome revertInPlace(const QStringList& undid, const QString& before, const QString& head) const;
    // The journal of an Undo or restore that finished is kept until the caller said what it did
    // (Outcome::unsaid), not removed as the work ends.
    void keepJournalUntilSaid() { keepUntilSaid_ = true; }
    // The caller has said what the rewrite of `journalID` did: its journal goes, unless the process
    // is ending, when no window may have shown it (the next start says it then).
    void said(const QString& journalID) const;
    // Starts on the read pool the first steps of an Undo whose action only recordings followed:
    // the state at `before` built out of sight on top of `head`, and the recordings of the
    // workspaces `carrying` put into it (GivenBack). They run beside the reads that tell whether
    // each carry is needed; the rewrite uses them when they carried just the workspaces it has,
    // and otherwise starts again from `restored`.
    QFuture<GivenBack> startStateBefore(const QString& before, const QString& head,
                                        const QStringList& carrying = {}) const;
    // Restores the repository to `opID` ("Restore to here"), keeping every workspace's typed files:
    // those the recordings after that operation changed. The working copy is recorded once,
    // first; refused (JJError::UnsafeOperation) only when an operation other than a recording of
    // typed files came after `expectedOperationID`, the one the user reviewed. Throws
    // CancellationError when `stop` is requested before the recording or before the rewrite.
    // The workspaces the restored operation did not have are forgotten by jj: the outcome names
    // them. When every workspace's working copy at `opID` holds the files its disk was recorded
    // with, nothing needs carrying, and jj's `op restore` alone runs. `known`: the workspaces as
    // the window last read them; used, instead of a listing of its own, when only recordings of
    // working copies came after that read.
    Outcome opRestore(const QString& opID, const QString& expectedOperationID, const std::stop_token& stop = {},
                      const std::optional<KnownWorkspaces>& known = std::nullopt) const;
    // The workspaces that exist now and did not at `opID`: a restore to it drops them.
    std::vector<JJWorkspace> workspacesDroppedBy(const QString& opID) const;

    // Before an action that may rewrite other workspaces' working copies, once their disks are
    // recorded (at operation `recordedAt`): a journal naming the workspaces `recorded`, so that a
    // start after a kill brings those the action left stale onto their new commits the careful
    // way. Returns its ID; throws PersistenceError when it cannot be written, and then the action
    // must not begin.
    QString noteAction(const std::vector<JJWorkspace>& recorded, const QString& recordedAt) const;
    // The action whose journal noteAction wrote has brought every workspace up to date.
    void endAction(const QString& journalID) const;

    // After an action that rewrote other workspaces' working copies: each workspace of
    // `recorded` (with the commit jj recorded its files in before the action) whose working copy
    // now names another commit (`now`, by workspace name) is brought onto it, its disk written
    // only where the rewrite changed files. `head` is the operation the action ended at. With
    // `journalID` (noteAction's), the update's journal takes that journal's place; the caller
    // ends it unless something is left undone.
    // `typed`, by workspace name: files typed there that keep what the disk has (they are not
    // written, and the commit the workspace names takes them from its recording).
    Outcome updateRewrittenWorkspaces(const std::vector<JJWorkspace>& recorded,
                                      const std::map<QString, QString>& now, const QString& head,
                                      const std::optional<QString>& journalID = std::nullopt,
                                      const std::map<QString, QStringList>& typed = {}) const;

    // A workspace jj calls stale: someone's jj run gave it another working copy (`now`) without
    // writing that commit's files there, so its disk still holds those of `disk`.
    struct Stale {
        JJWorkspace workspace;
        QString disk;
        QString now;
        bool operator==(const Stale&) const = default;
    };
    // The workspaces of `workspaces` whose disks hold other files than the commits they name, as
    // jj's own check finds them; a workspace whose folder is gone is not among them.
    std::vector<Stale> staleWorkspaces(const std::vector<JJWorkspace>& workspaces) const;
    // Brings stale workspaces onto the commits they name without losing what was typed there.
    // When the commit named now is an older state of the one on disk (an operation restore took
    // back recordings), everything on disk is typed work: it goes into that commit and the disk
    // stays as it is. Otherwise what someone's rewrite changed is written, except the files the
    // workspace's recordings hold: those keep what the disk has.
    Outcome updateStaleWorkspaces(const std::vector<Stale>& stale) const;

    // What a start found of rewrites a killed Kelvo left.
    struct Interrupted {
        QString journalID;
        // What is left undone and where every typed file is.
        QString text;
        bool operator==(const Interrupted&) const = default;
    };
    struct StartReport {
        // What the start did: rewrites finished, or found not begun.
        QStringList done;
        // Rewrites the repository moved on from: left as they are, to finish or take back.
        std::vector<Interrupted> interrupted;
        // Journal files that could not be read, named.
        QStringList ignored;
        bool operator==(const StartReport&) const = default;
    };
    // Finishes every rewrite a killed Kelvo left, when the repository is still where its last step
    // left it; otherwise rewrites nothing and says what is left.
    StartReport resumeInterrupted() const;
    // Writes what an interrupted rewrite left unwritten, in every workspace that still names the
    // commit the rewrite gave it (a recording of typed files on top does not matter), and ends
    // the journal. What cannot be finished is named in `problems`.
    Outcome finish(const QString& journalID) const;

    // The operation log's depth a start searches for a rewrite's steps.
    static constexpr qint64 resumeDepth = 1000;

private:
    // `differing`: the paths whose files differ between a workspace's recording and the commit it
    // is meant to name, by workspace name, where the caller compared them already.
    // `wholeBefore`: an Undo whose new state is that of the operation before the ones it takes
    // back, as a restore's is of the operation restored to.
    // `begun`: the state given back (an Undo's `wholeBefore` or a restore's), started already.
    Outcome takeBack(CarryJournal journal, const std::map<QString, QStringList>& differing = {},
                     bool wholeBefore = false, const std::optional<QFuture<GivenBack>>& begun = std::nullopt) const;
    // Starts on the read pool `op restore <to>` out of sight on top of `head`, then the carry of
    // each workspace of `carrying` (GivenBack). `reason` names the restore, `carryReason` followed
    // by a workspace's name each carry.
    QFuture<GivenBack> startGivenBack(const QString& to, const QString& head, const QStringList& carrying,
                                      const QString& reason, const QString& carryReason) const;
    // Writes the files of every workspace not yet written. `finishing`: the user asked, so
    // someone else's operations since are fine, as long as the workspace still names its commit.
    Outcome writeFiles(CarryJournal& journal, bool finishing) const;
    // What Finish says of a workspace whose working copy someone's jj replaced since the cut: its
    // files were left, and where the ones still to be written went.
    // Where files the rewrite was still to write went when someone's jj recorded the workspace's
    // disk after the cut: the commits between `publishedID` and `currentID` that hold them (with
    // `currentWritten`, the working copy itself holds the rewrite's versions and is left out).
    // Paths named are taken out of `unaccounted`.
    QString recordedSince(const CarryJournal& journal, const CarryJournal::Workspace& w, const QString& publishedID,
                          const QString& currentID, bool currentWritten, const QString& reason,
                          QStringList* unaccounted = nullptr) const;
    QString leftAsTheyAre(const CarryJournal& journal, const CarryJournal::Workspace& w,
                          const JJClient::CommitPlace* current, const JJClient::CommitPlace* published,
                          const QString& reason) const;
    // writeFiles, with a failure said as what is left undone.
    Outcome writeFilesOrSay(CarryJournal& journal) const;
    // The publishing operation, when another jj's operation came in before it and jj merged the
    // two; nothing when it went onto the operation the rewrite began at.
    // `made`: set as Outcome::made says, when the publish went onto the rewrite's start.
    std::optional<QString> publishMergedWithAnother(const CarryJournal& journal,
                                                    std::optional<Outcome::Made>& made,
                                                    std::optional<QString>& publishedAs) const;
    // jj's own restore of `opID`, when another jj's operation came in after `readAt` and before
    // it; nothing when the restore went onto `readAt` itself.
    std::optional<QString> restoreWentOntoAnother(const QString& opID, const QString& readAt) const;
    QString leftUndoneText(const CarryJournal& journal, bool movedOn) const;
    // The end of an Undo or restore that did all it meant to: its journal goes, or is kept
    // (marked done) for the caller's words or the next start.
    void ended(CarryJournal& journal, Outcome& outcome) const;
    // An Undo or restore done in place (CarryJournal::inPlace): how many of its runs are in the
    // log (`since`, the operations after its start, newest first), and the operation the last of
    // them made (its start when none). A run found in the log but not in the journal is added to
    // its steps.
    size_t inPlaceDone(CarryJournal& journal, const std::vector<JJClient::MarkedOperation>& since,
                       QString* last) const;
    // Whether `op`, after an Undo's or restore's start, is the rewrite's own by what Kelvo
    // recorded: a recording of typed files, an operation its journal names, one that gave a
    // user's saves back (`givenBack`), or its publish (jj's revert of the state the journal names
    // as built). Never by the text of its command line, which anyone's jj run can carry.
    bool ownOperation(const CarryJournal& journal, const JJClient::MarkedOperation& op,
                      const std::set<QString>& givenBack) const;
    // Whether `opID` did what the file update of workspace `index` does, for a run the cut came
    // between and its record: the workspace's working copy there is no longer the commit the
    // publish gave it, and holds the files of the rewrite's source at every path it was to write.
    bool updatedAt(const CarryJournal& journal, size_t index, const QString& opID) const;
    // Runs what is left of an Undo or restore done in place, from run `from` on.
    void runInPlace(CarryJournal& journal, size_t from) const;
    QString inPlaceLeftText(const CarryJournal& journal, size_t done, bool movedOn) const;
    // Finish, for a workspace whose working copy someone put on top of the commit the rewrite gave
    // it: the files go into that commit, and the workspace onto its rewritten working copy.
    // False when that is not where it stands.
    bool writeUnderNewWorkingCopy(const CarryJournal& journal, size_t index, const JJClient::CommitPlace& current,
                                  const JJClient::CommitPlace& published, Outcome& outcome) const;
    std::optional<QString> headOperation() const;
    // Gives every workspace of a journal read back from disk the files jj says its rewrite writes
    // there (pathsToWrite), in place of the list the file holds: a file is only ever a record of
    // what was meant, and writing a path it names over a typed file would lose that file.
    void rereadPaths(CarryJournal& journal) const;
    // What the rewrite changes in workspace `w` (its recording against the commit meant for it),
    // for an Undo only where the operations it takes back changed that working copy, less every
    // file typed there since: those the journal names, and those jj shows changed since (in the
    // working copy after the operations taken back, or by recordings after the operation gone
    // back to).
    QStringList pathsToWrite(const CarryJournal& journal, const CarryJournal::Workspace& w) const;
    // The commit whose files `w`'s disk holds as jj sees them: its working copy at the operation
    // jj last wrote or recorded its files at. Nothing when that cannot be read.
    std::optional<QString> diskCommitOf(const CarryJournal::Workspace& w, const QString& reason) const;
    // A start or Finish after an action killed before the update of the other workspaces: each
    // workspace of the journal whose disk holds another commit than it names now is brought onto
    // the commit it names.
    Outcome updateAfterCutAction(const CarryJournal& journal) const;

    const JJClient& client_;
    CarryJournals journals_;
    std::optional<QString> actionBegan_;
    std::function<void()> published_;
    std::function<void(const QString&)> built_;
    bool keepUntilSaid_ = false;
};

// "Undo", "Restore to <12 digits>" or "Kelvo's update of the other workspaces": how the
// sentences about a journal name its rewrite.
QString carryName(const CarryJournal& journal);

} // namespace kelvo
