#pragma once

#include "feature/commands/JournaledPlans.h"
#include "feature/session/RepoCommanding.h"
#include "feature/session/RepoQuerying.h"
#include "feature/session/RepoSnapshot.h"
#include "feature/session/SessionClock.h"
#include "feature/session/SnapshotGateway.h"
#include "feature/session/SnapshotStream.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/JJFileWatcher.h"
#include "ZUVer/journal/TypedWorkCarry.h"
#include "ZUVer/github/GitHubClient.h"
#include "ZUVer/model/RebaseConflictReview.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/OperationJournal.h"
#include "ZUVer/persistence/PRCacheStore.h"
#include "ZUVer/records/ShownDiff.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kelvo {

// The feature core of one open repository: what a repository window talks to. It reads the
// repository into snapshots, keeps the newest, publishes snapshots on its stream, follows the
// repository's changes with a refresh that starts at once, and moves working-copy files into
// bookmarks by the user's routing rules.
//
// Threads. The reading operations below block while jj runs and are safe to call from any
// thread, several at a time; a window calls them through async(), which runs them on the
// session's own pool, so the GUI thread never waits for jj and never decodes. The session's
// QObjects (its stream, its notices, its watcher and refresh timer) live on the thread that
// made the session, which needs an event loop; startWatching, stopWatching and requestRefresh may
// be called from any thread and take effect there.
//
// Reads run side by side; a generation counter taken under the session's one lock decides which
// read's snapshot becomes the last snapshot: the newest read that has ended, by the order they
// started in. A read that ends after a later one has ended (answered or failed) is not taken, so
// once all have ended the last snapshot is the one that started last, whatever order they end in.
//
// Destroying the session stops watching, lets no new automatic routing pass or gate wait start,
// waits for every task it started (a jj child is never killed: a running command finishes) and
// finishes its stream.
//
// Commands. execute() runs one command at a time per repository (the process-wide command gate,
// keyed by the shared store, is held for the whole command, across every window and workspace),
// inside one performance span, and ends it with one of the fixed tails below. It blocks; a window
// calls it through async().
class RepoSession : public RepoQuerying, public RepoCommanding {
public:
    // Collaborators made elsewhere; anything left empty is made from the root.
    struct Parts {
        std::unique_ptr<SnapshotGateway> snapshotGateway;
        std::unique_ptr<GitHubClient> githubClient;
        std::shared_ptr<BookmarkSettingsStore> settingsStore;
        std::unique_ptr<SessionClock> clock;
    };

    explicit RepoSession(QString repoRoot);
    RepoSession(QString repoRoot, Parts parts);
    ~RepoSession() override;
    // What the destructor waits for, without destroying: stops the automatic routing pass and gate
    // waits that have not started and waits for every task the session started (a running jj child
    // runs to its end). Any thread; a window's owner calls it off the GUI thread after
    // stopWatching(), so that the destructor that follows on the session's thread waits for nothing.
    void finishTasks();
    RepoSession(const RepoSession&) = delete;
    RepoSession& operator=(const RepoSession&) = delete;

    const QString& repoRoot() const { return repoRoot_; }
    const JJClient& client() const { return client_; }
    GitHubClient& githubClient() { return *githubClient_; }
    // Shared with every other session of the same repository in this process.
    BookmarkSettingsStore& settingsStore() { return *settingsStore_; }
    // Opened on first use; null when it cannot be opened (the session then works without it).
    PRCacheStore* prCacheStore();

    SnapshotStream& snapshots() { return *stream_; }
    RepoSessionNotices& notices() { return *notices_; }
    // The jj warnings this session has passed on so far, in order. A window subscribes to the
    // notices once its first read is in, and that read (or one started before the window was
    // made) may have warned already: it shows these then.
    QStringList jjWarnings() const;

    // Runs `fn(session)` on the session's pool and returns its future; the session waits for it
    // before it goes away. The way a window calls every blocking operation below.
    template <typename Fn>
    auto async(Fn fn) -> QFuture<std::invoke_result_t<Fn&, RepoSession&>>
    {
        return QtConcurrent::run(&taskPool_, [this, fn = std::move(fn)]() { return fn(*this); });
    }

    // --- Snapshot reads (none of them yields on the stream) -----------------------------------

    // The first load of a window: jj's version check, then the full read.
    RepoSnapshotPtr bootstrap();
    // The full read.
    RepoSnapshotPtr refreshSnapshot();
    // The same read, as the window's query.
    RepoSnapshotPtr loadSnapshot() override;
    // The last snapshot while the repository is still at the operation it read (reads ignore the
    // working copy, so a new read would find the same); otherwise the full read. For a command that
    // decides from the repository as it is before it changes anything.
    RepoSnapshotPtr currentSnapshot();

    RepoSnapshotPtr lastSnapshot() const;
    quint64 snapshotReadGeneration() const;
    // For the paths that derive a snapshot without a full read (settings-only commands, the
    // pull-request refresh): replaces the last snapshot whatever the generation.
    void replaceLastSnapshot(RepoSnapshotPtr snapshot);

    // --- Watching and the refresh ---------------------------------------------------------------

    // How long after a change report or request its refresh starts: at once, once the reports
    // that arrived together are taken.
    static constexpr std::chrono::milliseconds reactionDelay{0};

    // Starts (or restarts) watching the repository's operation heads, and a colocated
    // repository's git branches and HEAD.
    void startWatching();
    // Ends watching, a pending refresh and the automatic routing pass of a refresh that has not
    // yet entered the command gate. A refresh already reading goes on.
    void stopWatching();
    // A refresh: at once, or, while a refresh runs, one more after it (however many requests and
    // reports come meanwhile).
    void requestRefresh();
    // What a change report of the watcher does: like requestRefresh, except that when the
    // repository's operation is still the one the last snapshot read, no read is made.
    void reportChange();
    bool isWatching() const;
    // After the repository's folder came back: watches again and reads once.
    void resumeAfterLoss();

    // --- Working-copy file routing ---------------------------------------------------------------

    struct SkippedFile {
        QString path;
        QString bookmarkName;
        // Why the file stayed: the bookmark is not below the working copy, or it does not name
        // exactly one visible commit.
        enum class Reason { notMutableAncestor, ambiguousTarget } reason = Reason::notMutableAncestor;
        bool operator==(const SkippedFile&) const = default;
        bool operator<(const SkippedFile& other) const
        {
            return std::tie(path, bookmarkName, reason) < std::tie(other.path, other.bookmarkName, other.reason);
        }
    };
    struct RoutingOutcome {
        RepoSnapshotPtr snapshot;
        int routedCount = 0;
        std::vector<SkippedFile> skipped;
    };
    // Reads, moves the working copy's files by the enabled rules and, when it moved any, reads
    // again; all of it inside the repository's command gate. Throws CancellationError when
    // `stop` is requested before the gate lets it in (or the session is going away).
    RoutingOutcome applyRouting(std::stop_token stop = {});
    // The notice for files the pass left in place.
    static QString skippedNotice(const std::vector<SkippedFile>& skipped);

    // --- Commands -------------------------------------------------------------------------------

    RepoCommandResult execute(const RepoCommand& command) override;
    // The same; `stop` ends a command that still waits for the gate (CancellationError). Once the
    // command runs it is not interrupted.
    RepoCommandResult execute(const RepoCommand& command, std::stop_token stop);

    // The pull requests of the state's bookmarks (all but untracked ones; only those of `limitTo`
    // and `forceBranches` when `limitTo` is not empty), answered from the tip-keyed cache where the
    // tip has not moved and from gh otherwise, concurrently. `cachedBlock` receives the cached
    // answers before gh is asked. Keeps each bookmark's cachedPRNumber in step. Never fails: a
    // failed lookup keeps the answer known before it. Takes no gate and yields nothing.
    std::map<QString, GitHubPR> refreshPullRequestStatuses(
        const RepoState& state, bool force = false, const std::set<QString>& forceBranches = {},
        const std::set<QString>& limitTo = {},
        const std::function<void(const std::map<QString, GitHubPR>&)>& cachedBlock = {});
    // Keeps a pull request just created as the bookmark's known one (cache and cachedPRNumber), so
    // that the next refresh shows it even while GitHub's list does not yet.
    void notePullRequest(const Bookmark& bookmark, const GitHubPR& pr);

    // --- What the workflows behind commands build on (called while the gate is held) ------------

    // The full read, then the snapshot on the stream; the result carries it.
    RepoCommandResult refreshTail();
    // The full read, the snapshot on the stream, and the notice as the result.
    RepoCommandResult noticeTail(const QString& text, bool partial = false);
    // The next snapshot derived from the last one with freshly read settings (no jj), made the
    // last snapshot and yielded; a full read when there is no last snapshot yet.
    RepoCommandResult cachedStateTail();
    void yieldSnapshot(const RepoSnapshotPtr& snapshot);
    // The origin of the bookmark in the last snapshot; local when it is not there.
    BookmarkOrigin currentOrigin(const QString& bookmarkName) const;
    // Has jj record the working copy of this workspace and of every other workspace of the
    // repository, so that a rewrite of a commit below another workspace's working copy cannot put
    // that workspace's unrecorded edits into a divergent copy.
    void recordWorkingCopies(const QString& reason) const;
    // Every command that can change the repository runs between two shared steps: before it, the
    // other workspaces' edits are recorded (`util snapshot` in each root); after it, each of them
    // whose working copy the command rewrote is brought onto its new commit with its typed files
    // and the files saved meanwhile on disk (workflow::OtherWorkspaces), so that no workspace is
    // left stale and no edit typed there ends up in a divergent copy. The tails call this before
    // their read; a workflow that must act on an up-to-date workspace mid-way calls it too. Does
    // nothing outside such a command, or after an Undo or restore, which carry every workspace.
    void updateOtherWorkspaces();
    // The commit IDs with every working-copy commit of the last snapshot replaced by the commit
    // its change is now, after jj recorded this workspace's edits (recording typed edits rewrites
    // the working-copy commit, and acting on the old one would revive it as a divergent copy).
    // Other IDs and revision texts stay as they are; no jj runs when none names a working copy.
    QStringList currentCommitIDs(const QStringList& commitIDs) const;

    // What the window says when a refresh could not read the repository, with jj's reason.
    static QString refreshFailedNotice(const QString& reason);

    // What a command in a workspace that jj calls stale answers instead of jj's own error.
    static QString staleWorkspaceNotice(const QString& root);

    // What the first read's start did with Undos, restores and workspace updates that a killed
    // Kelvo left (finished them, or found them not begun), and journal files it could not read.
    QStringList startNotices() const;
    // Those rewrites the repository moved on from since (someone ran jj), left as they are until
    // the user finishes them (RepoCommand::FinishInterruptedUndo) or takes them back from the
    // operation log; also one a command of this session stopped itself.
    std::vector<TypedWorkCarry::Interrupted> interruptedRewrites() const;
    // The workspaces jj calls stale (someone's jj gave them another working copy without writing
    // its files there), as the start or the last command found them. jj's own update there would
    // take typed files off the disk; RepoCommand::BringUpStaleWorkspaces keeps them.
    QStringList staleWorkspaces() const;

    // A tag toggle: the first equal tag is removed, the others keep their order; a tag not there
    // is added and the list sorted.
    static void toggleTag(QStringList& tags, const QString& tag);
    // `tags` with `tag` sorted in (canonical forms by code point, stable); none when a
    // canonically equal tag is there already.
    static std::optional<QStringList> tagsAfterAdding(const QStringList& tags, const QString& tag);

    // --- Queries (read only: no gate, nothing yielded) -------------------------------------------

    QString loadDiff(const QString& changeID) const override { return client_.diff(changeID); }
    // The diff as a page shows it: a file's changes past the view's limit only as their length.
    QString loadShownDiff(const QString& revset) const
    {
        return client_.shownDiff(revset, ShownDiff::defaultFileLimit);
    }
    std::vector<ChangedFile> loadChangedFiles(const QString& changeID) const override
    {
        return client_.changedFiles(changeID);
    }
    // jj's log, with each publish of Kelvo's Undo or restore named by what it did, as recorded.
    std::vector<JJOp> loadRecentOps(qint64 limit) const override;
    QString loadCombinedDiff() const override { return client_.combinedDiff(); }
    std::vector<JJCommit> loadAncestors(const QString& tip, qint64 limit, qint64 skip) const override
    {
        return client_.loadAncestors(tip, limit, skip);
    }
    std::vector<JJCommit> loadBranchHistory(const QString& tip, const QStringList& excluding) const override
    {
        return client_.loadBranchHistory(tip, excluding);
    }
    qint64 ancestorCount(const QString& tip) const override { return client_.ancestorCount(tip); }
    std::set<QString> bookmarkNames(const QString& matchingRevset) const override
    {
        return client_.bookmarkNames(matchingRevset);
    }
    BookmarkRebaseMoves checkBookmarkRebase(const QString& name, const QString& target) const override;
    QStringList loadConflictedFiles(const QString& commitID) const override;
    bool isGithubAvailable() override { return githubClient_->isAvailable(); }

    // The journals of the journaled operations, newest first, with one warning per unreadable file.
    template <typename Plan>
    typename OperationJournal<Plan>::LoadResult loadReceipts() const
    {
        return OperationJournal<Plan>(repoRoot_).load();
    }
    OperationJournal<LocalStackUpdatePlan>::LoadResult loadUpdateReceipts() const { return loadReceipts<LocalStackUpdatePlan>(); }
    OperationJournal<FeatureInsertionPlan>::LoadResult loadRoutingReceipts() const { return loadReceipts<FeatureInsertionPlan>(); }
    OperationJournal<FeatureAppendPlan>::LoadResult loadAppendReceipts() const { return loadReceipts<FeatureAppendPlan>(); }
    OperationJournal<FeatureAppendRecoveryPlan>::LoadResult loadRecoveryReceipts() const
    {
        return loadReceipts<FeatureAppendRecoveryPlan>();
    }
    OperationJournal<CompositionAttachmentPlan>::LoadResult loadAttachmentReceipts() const
    {
        return loadReceipts<CompositionAttachmentPlan>();
    }
    OperationJournal<CoordinatedFeatureRoutingPlan>::LoadResult loadCoordinatedRoutingReceipts() const
    {
        return loadReceipts<CoordinatedFeatureRoutingPlan>();
    }
    OperationJournal<CoordinatedRoutingRecoveryPlan>::LoadResult loadCoordinatedRecoveryReceipts() const
    {
        return loadReceipts<CoordinatedRoutingRecoveryPlan>();
    }

    // A stored append or coordinated routing compared with the repository, and the recovery of
    // what it left undone. Read only, without the command gate; the planners' errors reach the
    // caller.
    FeatureAppendInspection inspectFeatureAppend(const OperationRecord<FeatureAppendPlan>& record) const
    {
        return kelvo::inspectFeatureAppend(client_, record);
    }
    FeatureAppendRecoveryPlan planFeatureAppendRecovery(const OperationRecord<FeatureAppendPlan>& record) const
    {
        return kelvo::planFeatureAppendRecovery(client_, record);
    }
    CoordinatedRoutingInspection inspectCoordinatedRouting(const OperationRecord<CoordinatedFeatureRoutingPlan>& record) const
    {
        return kelvo::inspectCoordinatedRouting(client_, record);
    }
    CoordinatedRoutingRecoveryPlan planCoordinatedRecovery(const OperationRecord<CoordinatedFeatureRoutingPlan>& record) const
    {
        return planCoordinatedRoutingRecovery(client_, record);
    }

    // The commit, patch and conflicted files of one change a rebase left conflicted. A file's
    // contents are decoded lossily and cut after conflictFileLimit bytes with a note, so a huge or
    // binary file cannot stall the review. Throws CancellationError when `stop` is requested
    // between two files.
    RebaseConflictReview loadRebaseConflict(const QString& changeID, std::stop_token stop = {}) const;
    // The revision a bookmark rebase aims at: trunk and commit IDs as they are, any other text as
    // the tip of the bookmark of that name.
    static QString bookmarkRebaseDestination(const QString& target);
    static constexpr qsizetype conflictFileLimit = 1024 * 1024;
    // The contents shown for one file of jj's output.
    // `bytes` may be only the head of a file of `totalBytes` (when known).
    static QString conflictFileContents(const QByteArray& bytes, qsizetype limit = conflictFileLimit,
                                        qint64 totalBytes = -1);

private:
    friend class RepoSessionDispatcher;
    struct RunningAction;

    RepoCommandResult executeAsAction(const RepoCommand& command, bool recordAction);
    // The working copies a command left conflicted that were not before it, with their conflicted
    // files, as one notice; none when there are none.
    std::optional<QString> newWorkingCopyConflicts(const RepoSnapshotPtr& before, const RepoSnapshotPtr& after) const;
    // What a drop of commits did beyond moving them, as sentences: working copies that stood on
    // them and moved with jj's reattachment, committed files that left working copies' folders,
    // bookmarks that left a composition. None for any other command, or when there is nothing to say.
    QStringList dropAftermath(const RepoCommand& command, const RepoSnapshotPtr& before,
                              const RepoSnapshotPtr& after) const;
    // Runs `body` between the shared steps of every rewrite (see updateOtherWorkspaces); with a
    // name, the operations it made are recorded as one action for Undo. When they could not be
    // recorded and this session has not said so yet, the notice goes to `unrecordedNotice` when
    // given, else out as the session's notice. `journalOthers`: false for a command that brings
    // every workspace onto its new commit under a journal of its own.
    void runAsAction(const std::optional<QString>& actionName, const std::function<void()>& body,
                     QString* unrecordedNotice = nullptr, bool journalOthers = true);
    // The notice that a command's operations were not recorded as one action, the first time only.
    std::optional<QString> takeUnrecordedNotice(const QString& reason);

    // The repository's one operation head, read from the store without jj; none with several.
    std::optional<QString> storeOperationHead() const;
    RepoCommandResult executeSerialized(const RepoCommand& command);
    RepoCommandResult executeInner(const RepoCommand& command);
    // Remote work.
    RepoCommandResult performPush(const Bookmark& bookmark, bool alreadyConfirmed);
    RepoCommandResult pushBookmark(const Bookmark& bookmark, bool allowForce);
    // The bookmark's standing against the remote it pushes to, as jj counts it now.
    RemoteSyncState countedSyncState(const Bookmark& bookmark) const;
    RepoCommandResult performSync();
    RepoCommandResult performUndo();
    RepoCommandResult performRestore(const RepoCommand::RestoreToOp& command);
    RepoCommandResult performFinishInterrupted(const QString& journalID);
    RepoCommandResult performBringUpStaleWorkspaces(const QStringList& names);
    // Looks at every workspace's files (TypedWorkCarry::staleWorkspaces) and names the stale ones;
    // a look that fails names none. Then keeps that answer and says it on the notices.
    QStringList readStaleWorkspaces() const;
    void noteStaleWorkspaces(const QStringList& names);
    // After a refresh's read: looks again when a workspace's commit or the operation its files
    // were last written at moved since the last look.
    void lookForStaleWorkspaces(const RepoSnapshot& snapshot);
    // Keeps an Undo or restore that stopped before every workspace's files were written, for the
    // window to offer finishing it; and the journal of one that finished, until the command ends.
    void noteInterrupted(const TypedWorkCarry::Outcome& outcome);
    // The running Undo or restore brought every workspace onto its commit: the shared step after
    // the command has nothing left to do.
    void otherWorkspacesCarried();
    // Settings-only work: one atomic update of the bookmark's stored record (the default record of
    // its origin when none is stored), then the cached-state tail.
    RepoCommandResult updateBookmarkSettings(const QString& bookmarkName,
                                             const std::function<void(BookmarkSettings&)>& change);
    RepoCommandResult performSetRoutingRulesForBookmark(const QString& name, const QList<FileRoutingRule>& rules);
    RepoCommandResult refreshPullRequestStatusesCommand(bool force, const std::set<QString>& forceBranches,
                                                        const std::set<QString>& limitTo);

    RepoSnapshotPtr readSnapshot();
    // `at`: the read at that operation (JJClient::readingAt), its snapshot naming it.
    RepoSnapshotPtr readSnapshotInner(const std::optional<QString>& at = std::nullopt);
    // Starts, beside the running action's last jj runs, the read that ends it. With `at`, the read
    // at that operation: one built out of sight whose state a publish is about to give the
    // repository. The command's end takes it as the read of the publish when the publish went onto
    // nobody else's operation and nothing came after it.
    void startReadingAhead(const std::optional<QString>& at = std::nullopt);
    // Has the carry start that read as soon as it knows what the repository will hold.
    void readAheadOf(TypedWorkCarry& carry);
    // The read that ends a command: the one started ahead when it ended with nothing come in
    // since it began, else a new one.
    RepoSnapshotPtr readAtCommandEnd();
    // At the start: finishes or reports the rewrites a killed Kelvo left (TypedWorkCarry).
    void resumeInterruptedRewrites();
    RepoSnapshotPtr readSnapshotAs(quint64 generation, SnapshotGateway& gateway);
    void requireRepositoryPresent() const;
    RoutingOutcome applyRoutingSerialized();
    struct RoutingPass {
        int moved = 0;
        std::vector<SkippedFile> skipped;
    };
    RoutingPass performRouting(const RepoSnapshot& snapshot);
    void moveRoutedFiles(const std::map<QString, QStringList>& pathsByBookmark, RoutingPass& pass);
    void noteSkipped(const std::vector<SkippedFile>& skipped);

    // The refresh's course, on the session's thread.
    void scheduleRefresh(bool explicitRequest, bool gitChanged);
    void startRefresh();
    void refreshEnded();
    void stopWatchingHere();
    void importGitChanges();
    void yieldRefresh(bool watcherOnly, bool importGit, std::stop_token stop);
    // Returns once no jj process is recording an operation (or after recordingWaitLimit); false
    // when the session is going away meanwhile.
    bool awaitRecordedOperation();
    static constexpr std::chrono::milliseconds recordingWaitLimit{1000};
    bool lastSnapshotIsCurrent();
    // After a failed read: whether the repository is gone (then the window has been told, and
    // watching has stopped).
    bool noteRefreshFailed();
    // How many reads one refresh makes before it gives up, and the pause before the next one
    // (longer after each failure). False when the session is going away meanwhile.
    static constexpr int refreshAttempts = 3;
    static constexpr std::chrono::milliseconds refreshRetryPause{100};
    bool pauseBeforeNextRead(int attempt);
    // A command of this session ended: the watcher's read it put off follows now, if the
    // command's own read left anything unread.
    void commandEnded();
    void noteJJWarning(const QString& notice);
    // Runs `fn` on the session's thread: at once when called there, else through its event loop.
    template <typename Fn>
    void onSessionThread(Fn fn);

    const QString repoRoot_;
    const JJClient client_;
    std::unique_ptr<SnapshotGateway> gateway_;
    std::unique_ptr<GitHubClient> githubClient_;
    std::shared_ptr<BookmarkSettingsStore> settingsStore_;
    std::unique_ptr<SessionClock> clock_;
    std::unique_ptr<SnapshotStream> stream_;
    std::unique_ptr<RepoSessionNotices> notices_;
    // Session thread only.
    std::unique_ptr<JJFileWatcher> watcher_;
    bool pendingExplicit_ = false;
    // git's reports so far (session thread), and how many of them jj's last import came after
    // (its refresh's thread): while the first is ahead, the next refresh lets jj import.
    std::atomic<quint64> gitReports_{0};
    std::atomic<quint64> gitImportedThrough_{0};
    bool refreshRunning_ = false;
    bool refreshQueued_ = false;

    // The upstream count the last read found, with what it depends on: the trunk commit, and the
    // working-copy commit or, where that alone decides, the working copy's parents.
    struct UpstreamMemo {
        struct Key {
            QString trunkCommitID;
            QString workingCopyCommitID;
            // Sorted.
            QStringList workingCopyParentIDs;
            // The count depends on the parents alone (see keyOf).
            bool byParents = false;
            // The count when the state alone tells it.
            std::optional<qint64> known;
            // Whether a count taken at `other` holds here as well.
            bool countsAlike(const Key& other) const;
        };
        Key key;
        qint64 count = 0;
        static std::optional<Key> keyOf(const RepoState& state, const std::optional<QString>& trunkCommitID);
        // The count at `now` when this memo tells it without asking jj.
        std::optional<qint64> countAt(const Key& now) const;
    };

    // The one lock of the session's state.
    mutable std::mutex mutex_;
    std::optional<UpstreamMemo> upstreamMemo_;
    RepoSnapshotPtr last_;
    quint64 generation_ = 0;
    // The newest generation whose read has ended, answered or failed.
    quint64 finishedGeneration_ = 0;
    std::stop_source refreshStop_;
    std::optional<std::set<SkippedFile>> lastSkipped_;
    QStringList shownWarnings_;
    QStringList startNotices_;
    std::vector<TypedWorkCarry::Interrupted> interrupted_;
    // Journals of Undos and restores that finished, kept until the command that ran them has
    // ended and its words go to the window (TypedWorkCarry::said).
    QStringList unsaid_;
    QStringList stale_;
    QStringList staleKey_;
    bool unrecordedSaid_ = false;
    bool lost_ = false;
    bool watching_ = false;
    // Commands of this session running now, and whether the watcher left a read to the end of
    // them: each reads the operations it made itself.
    int commandsRunning_ = 0;
    bool readAfterCommands_ = false;
    bool prCacheTried_ = false;
    std::optional<PRCacheStore> prCache_;

    // The command running now with the shared steps around it (command thread only, under the gate).
    RunningAction* action_ = nullptr;

    std::stop_source shutdown_;
    quint64 warningListener_ = 0;
    QThreadPool readPool_;
    // Declared last: destroyed first, it waits for the tasks that may still use the members above.
    QThreadPool taskPool_;
};

} // namespace kelvo
