#pragma once

#include "app/viewmodel/BoardModel.h"
#include "app/viewmodel/HiddenPanel.h"
#include "app/viewmodel/LanePages.h"
#include "app/viewmodel/PendingRequests.h"
#include "app/viewmodel/WorkspaceLanes.h"

#include "feature/commands/JournaledPlans.h"
#include "feature/commands/RepoCommand.h"
#include "feature/commands/RepoCommandResult.h"

#include "feature/session/RepoSnapshot.h"

#include "ZUVer/base/NewestRequest.h"
#include "ZUVer/diffeditor/DiffEditorProtocol.h"
#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/planners/FeatureAppendInspection.h"
#include "ZUVer/model/RebaseConflictReview.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/model/UnifiedDiff.h"
#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/persistence/FileRoutingRule.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <QUrl>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <array>
#include <optional>
#include <tuple>
#include <set>
#include <stop_token>
#include <variant>
#include <vector>

namespace kelvo {

class RepoSession;
class WindowSession;
class WindowWork;

// The observable state of one repository window: what its widgets read, and the operations they
// call. One ...Changed signal per property; a setter given the value it already holds stores it
// silently. What the board shows is one BoardModel, rebuilt once per change of its inputs and
// announced by boardChanged, so that a column never derives its lists itself.
class RepoViewModel : public QObject {
    Q_OBJECT

public:
    // The fields of one repository read that the window keeps.
    struct SnapshotFields {
        std::shared_ptr<const RepoState> repoState;
        // Shared with the read, never copied: thousands of bookmarks have thousands of settings.
        // Null is no stored setting at all.
        std::shared_ptr<const SettingsByName> settingsByName;
        std::optional<QString> trunkCommitID;
        std::optional<QString> apexChangeID;
        QList<FileRoutingRule> routingRules;
        QStringList conflictedFiles;
        qint64 upstreamCount = 0;
        // Reads are numbered as they start; a lower number is an older read.
        quint64 generation = 0;
        // The lanes' read models of the same read, shared with it; null keeps the ones there are.
        std::shared_ptr<const std::map<QString, BookmarkLaneReadModel>> lanesByBookmark;
        // The board's lists the read made from this state, settings and trunk commit; null when it
        // made none (the board then works them out).
        std::shared_ptr<const BoardLists> boardLists;
    };

    // One read of a lane's older history: the page (none when the read failed) and trunk's total.
    struct LaneAnswer {
        std::optional<QList<JJCommit>> commits;
        std::optional<qint64> total;
    };
    using LaneReader = std::function<QFuture<LaneAnswer>(const LanePages::Request&)>;

    // The plans awaiting approval and the outcomes of the journaled operations, as the sheets
    // exchange them across a plan, a preview and an execution. A plan result clears the outcome
    // of its kind (the attachment's excepted) and an outcome clears the plan.
    struct JournaledResults {
        std::optional<LocalStackUpdatePlan> localStackUpdatePlan;
        std::optional<LocalStackUpdateReceipt> localStackUpdateReceipt;
        std::optional<FeatureInsertionPlan> featureInsertionPlan;
        std::optional<LocalStackUpdateReceipt> featureInsertionReceipt;
        std::optional<FeatureAppendPlan> featureAppendPlan;
        std::optional<OperationRecord<FeatureAppendPlan>> featureAppendRecord;
        std::optional<CoordinatedFeatureRoutingPlan> coordinatedRoutingPlan;
        std::optional<OperationRecord<CoordinatedFeatureRoutingPlan>> coordinatedRoutingRecord;
        std::optional<OperationRecord<FeatureAppendRecoveryPlan>> featureAppendRecoveryRecord;
        std::optional<OperationRecord<CoordinatedRoutingRecoveryPlan>> coordinatedRecoveryRecord;
        std::optional<CompositionAttachmentPlan> compositionAttachmentPlan;
        std::optional<OperationRecord<CompositionAttachmentPlan>> compositionAttachmentRecord;
    };

    // What the operation-log sheet shows: the latest operations and every journal's records,
    // newest first, with one warning per read or file that failed.
    struct OperationLog {
        std::vector<JJOp> recentOps;
        QList<OperationRecord<LocalStackUpdatePlan>> updateRecords;
        QList<OperationRecord<FeatureInsertionPlan>> routingRecords;
        QList<OperationRecord<FeatureAppendPlan>> appendRecords;
        QList<OperationRecord<FeatureAppendRecoveryPlan>> recoveryRecords;
        QList<OperationRecord<CompositionAttachmentPlan>> attachmentRecords;
        QList<OperationRecord<CoordinatedFeatureRoutingPlan>> coordinatedRoutingRecords;
        QList<OperationRecord<CoordinatedRoutingRecoveryPlan>> coordinatedRecoveryRecords;
        QStringList warnings;
    };
    static constexpr qint64 recentOpsLimit = 30;
    static constexpr int diffCacheLimit = 32;

    // The three sheets of the journaled operations. Every opening has its own number: a plan
    // asked for by one opening is dropped when it answers after the sheet was closed or opened
    // again.
    enum class Sheet { localStackUpdate, featureInsertion, compositionAttachment };

    explicit RepoViewModel(QObject* parent = nullptr);
    // Closes the window's repository (see close()).
    ~RepoViewModel() override;

    // --- Loading -------------------------------------------------------------------------------
    // Loads the repository that holds `directory`: finds its root, opens a session, shows its
    // first read, then follows the session's later reads and its watching. Returns at once;
    // loadFinished is emitted when the first read is shown or loading failed (errorMessage).
    void load(const QString& directory);
    // Stops following the repository: no later read is applied, the session stops watching and
    // its automatic routing pass is called off, and the session is released.
    void close();
    bool githubAvailable() const { return githubAvailable_; }
    // The window's session; null before a load found a repository and after close().
    RepoSession* session() const { return session_.get(); }
    // The lane models of the last applied read, by bookmark name.
    const std::map<QString, BookmarkLaneReadModel>& lanesByBookmark() const;
    // The bookmark column's model: the read's, else one made from the stored settings.
    BookmarkLaneReadModel lanePresentation(const Bookmark& bookmark) const;
    // Whether the commits are the own local work of one workspace.
    bool isWorkspaceLocalSelection(const QStringList& commitIDs) const;

    // --- Repository state ----------------------------------------------------------------------
    const std::optional<QString>& repoRoot() const { return repoRoot_; }
    const std::shared_ptr<const RepoState>& repoState() const { return repoState_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool isLoading() const { return isLoading_; }
    qint64 upstreamCount() const { return upstreamCount_; }
    const std::optional<QString>& trunkCommitID() const { return trunkCommitID_; }
    const std::optional<QString>& apexChangeID() const { return apexChangeID_; }
    const QStringList& conflictedFiles() const { return conflictedFiles_; }
    const SettingsByName& settingsByName() const { return *settingsByName_; }
    const QList<FileRoutingRule>& routingRules() const { return routingRules_; }
    const std::optional<QString>& mutationError() const { return mutationError_; }
    const std::optional<QString>& toastMessage() const { return toastMessage_; }
    // The other workspaces jj calls stale after the last command: those a receipt tells the user
    // to update. Kelvo brings every other workspace up to date itself where it can.
    const QStringList& workspacesLeftStale() const { return workspacesLeftStale_; }
    // A notice that an action was done only in part, or did more than was asked (a working copy
    // moved or left conflicted): it stays until dismissed or the user acts again.
    const std::optional<QString>& partialNotice() const { return partialNotice_; }
    // An Undo, restore or workspace update that was cut off and left as it is: the partial notice
    // says what is left, and Finish (finishInterruptedRewrite) writes it.
    struct InterruptedRewrite {
        QString journalID;
        QString text;
        bool operator==(const InterruptedRewrite&) const = default;
    };
    const std::optional<InterruptedRewrite>& interruptedRewrite() const { return interruptedRewrite_; }
    void setInterruptedRewrite(const std::optional<InterruptedRewrite>& value);
    QFuture<void> finishInterruptedRewrite();
    // Every workspace jj calls stale, as the session last found them (RepoSession::staleWorkspaces):
    // the window names them and offers bringing them up to date keeping their typed files.
    const QStringList& staleWorkspaces() const { return staleWorkspaces_; }
    void setStaleWorkspaces(const QStringList& names);
    QFuture<void> bringStaleWorkspacesUpToDate();
    // The application is quitting and waits for an Undo or restore under way to end: the
    // window says so.
    bool quitWaiting() const { return quitWaiting_; }
    void setQuitWaiting(bool value);

    void setErrorMessage(const std::optional<QString>& value);
    void setMutationError(const std::optional<QString>& value);
    void setRecoveryError(const std::optional<QUuid>& source, const std::optional<QString>& text);
    void setToastMessage(const std::optional<QString>& value);
    void setPartialNotice(const std::optional<QString>& value);

    // Applies one read; false when it was dropped because a newer read is already shown.
    bool applySnapshotFields(const SnapshotFields& fields);
    // Forgets the repository shown: a reload whose first read failed must not leave the old
    // repository on the board.
    void clearRepositoryState();

    // --- The board -----------------------------------------------------------------------------
    const BoardModel& board() const;
    const QString& filterText() const { return filters_.filterText; }
    const std::set<QString>& selectedTagFilters() const { return filters_.selectedTagFilters; }
    const std::optional<QString>& selectedWorkspaceName() const { return selectedWorkspaceName_; }
    const QSet<QString>& expandedOneOffLaneIDs() const { return expandedOneOffLaneIDs_; }
    void setFilterText(const QString& value);
    void setSelectedTagFilters(const std::set<QString>& value);
    // The "Clear Filters" command.
    void clearFilters();
    void setSelectedWorkspaceName(const std::optional<QString>& value);
    void setExpandedOneOffLaneIDs(const QSet<QString>& value);
    void toggleOneOffLaneExpanded(const QString& laneID);

    bool isPinned(const QString& name) const;
    bool isBookmarkColumnVisible(const QString& name) const;
    bool isBookmarkBehindTrunk(const Bookmark& bookmark) const;
    bool isUntrackedRemote(const QString& name) const;
    std::optional<OneOffLane> oneOffLane(const QString& name) const;
    bool isOneOffLaneEnabled(const OneOffLane& lane) const;
    QList<WorkspaceCompositionPoint> workspaceCompositionPoints(const Bookmark& bookmark) const;
    std::optional<Bookmark> absorbableSourceBookmark(const QStringList& draggedCommitIDs, const Bookmark& target,
                                                     const QString& commitID) const;

    // Includes or excludes a bookmark in the workspace shown; nothing without one.
    void setBookmarkIncluded(const QString& name, bool included);

    // --- Hidden bookmarks column ---------------------------------------------------------------
    // The names of the bookmarks a revset selects, read among the window's reads; none when jj
    // refuses the revset or no repository is open.
    QFuture<std::optional<std::set<QString>>> bookmarkNames(const QString& revset);
    // The workspaces a restore to `opID` would drop (they did not exist then); none when that
    // cannot be read.
    QFuture<std::vector<JJWorkspace>> workspacesDroppedByRestore(const QString& opID);
    const QString& hiddenPanelSearch() const { return hiddenPanelSearch_; }
    const std::optional<HiddenPanelRow>& hiddenPanelCursor() const { return hiddenPanelCursor_; }
    const std::optional<QString>& hiddenPanelExpanded() const { return hiddenPanelExpanded_; }
    const std::optional<QString>& hiddenPanelRenaming() const { return hiddenPanelRenaming_; }
    const QString& hiddenPanelRenameDraft() const { return hiddenPanelRenameDraft_; }
    // jj's reason for refusing the rename in progress; the field stays open with the typed name
    // until the user cancels it or a rename succeeds.
    const std::optional<QString>& hiddenPanelRenameError() const { return hiddenPanelRenameError_; }
    void setHiddenPanelSearch(const QString& value);
    void setHiddenPanelCursor(const std::optional<HiddenPanelRow>& value);
    void setHiddenPanelRenaming(const std::optional<QString>& value);
    void setHiddenPanelRenameDraft(const QString& value);
    // Starts an inline rename of the bookmark.
    void beginHiddenPanelRename(const QString& name);
    void commitHiddenPanelRename();
    void cancelHiddenPanelRename();
    void toggleHiddenPanelExpanded(const QString& name);
    // Puts the row on the board: a one-off lane joins the board, an untracked remote bookmark is
    // tracked and pinned, anything else has its pin toggled.
    void pinFromHiddenPanel(const QString& name);
    void trackRemoteBookmark(const Bookmark& bookmark, bool pin);

    // --- Expanded bookmark lanes ---------------------------------------------------------------
    const std::set<QString>& expandedLanes() const { return lanes_.expanded(); }
    const std::map<QString, QList<JJCommit>>& laneAncestors() const { return lanes_.ancestors(); }
    const std::map<QString, qint64>& laneAncestorTotals() const { return lanes_.totals(); }
    void toggleLane(const QString& name);
    void loadMoreAncestors(const QString& name);

    // Where lane reads go; the loaded session installs it.
    void setLaneReader(LaneReader reader) { laneReader_ = std::move(reader); }

    // --- Commands ------------------------------------------------------------------------------
    // Runs one command through the window's session: puts its running marks on, waits off the
    // GUI thread for the session (which runs the repository's commands one at a time), applies
    // the result or shows the error of the command's kind, and takes the marks off. Without a
    // session nothing happens. The future ends when all of that is done; it never fails.
    QFuture<void> send(const RepoCommand& command);
    // send(), telling whether the session carried the command out (false when it refused it, when
    // the repository was closed meanwhile, or without a repository), for a sheet that keeps its
    // text until its command succeeded.
    QFuture<bool> submit(const RepoCommand& command);
    // What a resolve of this window waits on: stopMergeTool() ends the merge tool it runs, with
    // whatever the tool started, and so does closing the repository.
    std::stop_token mergeToolStop() const { return mergeToolStop_.get_token(); }
    void stopMergeTool();
    // Fetches from every remote, keeping the last progress line in fetchStatus while it runs.
    QFuture<void> fetch();
    // Folds `source` into the bookmark named `into` from the source's tip; nothing for a source
    // without commits.
    QFuture<void> absorbBookmark(const Bookmark& source, const QString& into);
    // The session that commands and reads go to; the loaded repository installs its own. Tests put
    // a stand-in here.
    void setWindowSession(std::shared_ptr<WindowSession> session);
    const std::shared_ptr<WindowSession>& windowSession() const { return windowSession_; }
    // The desktop's way to open a web link, installed by the application: it answers, once the
    // desktop has said so, false when no browser took the link.
    static void setUrlOpener(std::function<QFuture<bool>(const QUrl&)> opener);
    // Opens a web link the user asked for; says in the window when no browser took it.
    void openLink(const QUrl& url);

    bool isMutating() const { return isMutating_; }
    const std::optional<QString>& mutationLabel() const { return mutationLabel_; }
    bool fetchInFlight() const { return fetchInFlight_; }
    const std::set<QString>& pushInFlight() const { return pushInFlight_; }
    bool undoInFlight() const { return undoInFlight_; }
    const std::set<QString>& advancingCommitIDs() const { return advancingCommitIDs_; }
    const std::optional<QString>& fetchStatus() const { return fetchStatus_; }
    const std::optional<QDateTime>& fetchStartedAt() const { return fetchStartedAt_; }
    const std::optional<QDateTime>& lastFetchAt() const { return lastFetchAt_; }
    const std::optional<QString>& fetchError() const { return fetchError_; }
    const std::optional<QString>& pushError() const { return pushError_; }
    const std::optional<QString>& undoError() const { return undoError_; }
    // The failure of the last approved recovery, by the record it was to finish: a receipt shows
    // the error of its own recovery, never that of another command of the window.
    const std::optional<QUuid>& recoveryErrorSource() const { return recoveryErrorSource_; }
    std::optional<QString> recoveryError(const QUuid& sourceRecordID) const
    {
        return recoveryErrorSource_ == sourceRecordID ? recoveryError_ : std::nullopt;
    }
    void setFetchError(const std::optional<QString>& value);
    void setPushError(const std::optional<QString>& value);
    void setUndoError(const std::optional<QString>& value);

    // The pending confirmation and force-push warning; a newer one replaces the pending one.
    const std::optional<ConfirmationRequest>& confirmationRequest() const { return confirmationRequest_; }
    const std::optional<ForcePushRequest>& forcePushConfirmation() const { return forcePushConfirmation_; }
    // Sends the follow-up of exactly this request. The pending request is cleared only when it is
    // this one, so an alert that outlived its request never confirms or clears a newer one.
    // Asks the user first, in the window's one alert; a newer request replaces a pending one.
    void requestConfirmation(const ConfirmationRequest& request) { setConfirmationRequest(request); }
    QFuture<void> confirm(const ConfirmationRequest& request);
    void dismissConfirmation(const QUuid& id);
    // Pushes the request's bookmark, overwriting the remote one.
    QFuture<void> confirmForcePush(const ForcePushRequest& request);
    void dismissForcePush(const QUuid& id);

    // --- Journaled operations ------------------------------------------------------------------
    const JournaledResults& journaledResults() const { return journaled_; }
    // Changes the plans and outcomes in one step, announced once; the sheets use it to drop a
    // plan they no longer show.
    void setJournaled(const std::function<void(JournaledResults&)>& change);
    bool isSheetShown(Sheet sheet) const;
    // A view dismissing its sheet.
    void closeSheet(Sheet sheet);
    // Seeds of the routing sheet ("Move to Feature"), read and cleared by the sheet.
    const std::set<QString>& routingSeedChangeIDs() const { return routingSeedChangeIDs_; }
    const QString& routingSeedBookmark() const { return routingSeedBookmark_; }
    const QString& routingSeedAfter() const { return routingSeedAfter_; }
    void clearRoutingSeeds();
    // Seeds of the local stack sheet: the bookmarks, else the one-off change, to preselect.
    const std::optional<QStringList>& localStackUpdateSeedBookmarks() const { return localStackUpdateSeedBookmarks_; }
    const std::optional<QString>& localStackUpdateSeedChangeID() const { return localStackUpdateSeedChangeID_; }
    void clearLocalStackUpdateSeeds();
    // Opens the local stack sheet on fresh results. While a command runs the sheet does not open
    // and a notice says why; without a repository nothing happens.
    void presentLocalStackRebase(const std::optional<QStringList>& bookmarks, const std::optional<QString>& changeID);
    // Opens the routing sheet on fresh results, also while a command runs.
    void beginWorkspaceRouting(const QStringList& changeIDs, const QString& bookmark, const QString& after);
    // Opens the composition attachment sheet on fresh results, like presentLocalStackRebase.
    void presentCompositionAttachment();
    // The attachment sheet going back from its plan to its form ("Change Selection", and Confirm
    // while the execution runs).
    void clearCompositionAttachmentPlan();
    // Executes a recovery the user approved in a receipt view. While a command runs nothing is
    // sent and a notice says why.
    QFuture<void> executeApprovedCoordinatedRecovery(const CoordinatedRoutingRecoveryPlan& plan,
                                                     const OperationRecord<CoordinatedFeatureRoutingPlan>& source);
    QFuture<void> executeApprovedAppendRecovery(const FeatureAppendRecoveryPlan& plan,
                                                const OperationRecord<FeatureAppendPlan>& source);
    // Reads for a receipt view: a stored append compared with the repository, and the recovery of
    // what it left undone. They change nothing in the window, pass no command gate and may run
    // beside a command; without a repository they fail with "No repository is open.".
    QFuture<FeatureAppendInspection> inspectFeatureAppend(const OperationRecord<FeatureAppendPlan>& record);
    QFuture<FeatureAppendRecoveryPlan> planFeatureAppendRecovery(const OperationRecord<FeatureAppendPlan>& record);
    // The same for a stored coordinated routing.
    QFuture<CoordinatedRoutingInspection>
    inspectCoordinatedRouting(const OperationRecord<CoordinatedFeatureRoutingPlan>& record);
    QFuture<CoordinatedRoutingRecoveryPlan>
    planCoordinatedRecovery(const OperationRecord<CoordinatedFeatureRoutingPlan>& record);
    // The notice shown when a click is ignored because a command is running.
    static QString busyNotice();

    // --- Diffs, changed files and conflicts -----------------------------------------------------
    // The diff column's text: a git-format diff, or the empty string while a diff is read or when
    // nothing can be shown. A failed read leaves the text empty and its message in diffError, so
    // that an error is never shown as if it were a patch.
    const std::optional<QString>& diffText() const { return diffText_; }
    const std::optional<QString>& diffError() const { return diffError_; }
    bool isDiffLoading() const { return isDiffLoading_; }
    // The diff of exactly the selected changes, through the commits the window shows for them.
    // When loads overlap, only the one asked for last is shown.
    QFuture<void> loadDiff(const QStringList& selectedChangeIDs);
    // The diff of a bookmark's whole stack.
    QFuture<void> loadDiff(const Bookmark& bookmark);
    // The loaded commit of a change: from the state, else from an expanded lane's history.
    const JJCommit* commit(const QString& changeID) const;
    // The working copy of the workspace shown, else the one jj reports as current.
    const JJCommit* workingCopyCommit() const;
    // The changed files of one commit, read once between two snapshots. None when the read failed
    // (and nothing is kept, so the next request reads again).
    QFuture<std::optional<std::vector<ChangedFile>>> loadChangedFiles(const QString& commitID);
    const std::map<QString, std::vector<ChangedFile>>& commitFilesCache() const { return commitFilesCache_; }
    // The parsed diff of one commit, read through its commit ID so that a divergent change never
    // shows its sibling's diff.
    struct CommitDiff {
        std::optional<UnifiedDiff> diff;
        // Why there is no diff.
        std::optional<QString> error;
    };
    QFuture<CommitDiff> loadCommitDiff(const QString& commitID);
    // Splits a commit by the hunks chosen in `shown`, the diff the user chose from (read from the
    // commit `diffCommitID`, when known); the hunks' evidence travels with the choice, so that the
    // split is refused when the commit changed since.
    QFuture<void> splitCommitByHunks(const QString& changeID, const DiffEditorProtocol::HunkSelection& selection,
                                     const UnifiedDiff& shown, bool ignoreImmutable,
                                     const std::optional<QString>& diffCommitID = std::nullopt);
    // The companion executable beside Kelvo's own; none when it is missing.
    static std::optional<QString> helperBinaryPath();
    static QString missingHelperMessage();
    // One conflicted change for the conflict review; fails with the session's refusal.
    QFuture<RebaseConflictReview> loadRebaseConflict(const QString& changeID);
    // The conflicted files of one commit; none when the read fails.
    QFuture<std::optional<QStringList>> loadConflictedFiles(const QString& commitID);
    // What rebasing a bookmark onto `target` ("trunk()" or a bookmark) would do, by the rebase's
    // own checks: the commits it moves, or its refusal followed by what to do instead.
    struct BookmarkRebaseCheck {
        std::optional<qsizetype> commitCount;
        std::optional<QString> refusal;
        // What moves along with the bookmark's own commits, as the preview names it: the bookmarks
        // stacked on it, the work without a bookmark, the working copies (see movingChildrenNames).
        std::optional<QStringList> children;
    };
    QFuture<BookmarkRebaseCheck> checkBookmarkRebase(const QString& name, const QString& target);
    // The commits that move along with a bookmark's own, named for its rebase preview: the names
    // of the bookmarks among them (in text order), then how many others have no bookmark, then the
    // working copy of each workspace among them (by name), by the workspaces' change IDs.
    static QStringList movingChildrenNames(const std::vector<JJCommit>& descendants,
                                           const std::map<QString, QStringList>& workspacesByChangeID);
    // The way out of a rebase refused because the bookmark's stack runs through its parent
    // bookmark: rebase the parent, and the bookmark moves with it. None for other refusals, and
    // none when the parent is the base (trunk's bookmark), which no rebase of a stack moves.
    static QString rebaseRefusalAdvice(const QString& name, const QStringList& parentBookmarks,
                                       const QString& refusal, const std::optional<QString>& baseBookmark);
    // The local bookmark the stacks stand on: trunk's, or before the first push the one jj's
    // trunk() will name once pushed (main, master or trunk).
    std::optional<QString> baseBookmarkName() const;

    // --- Pull requests -------------------------------------------------------------------------
    // The pull request of each bookmark that has one, by bookmark name.
    const std::map<QString, GitHubPR>& prStatuses() const { return prStatuses_; }
    // Asks the session about the bookmarks on the board (included by a workspace, pinned or with a
    // visible column) and those in `forceBranches`: cached answers are shown first, then the fresh
    // map replaces them whole, and a fresh read of the repository follows. When refreshes overlap,
    // only the one started last is shown.
    QFuture<void> refreshPRStatuses(bool force, const std::set<QString>& forceBranches);

    // --- Operation log -------------------------------------------------------------------------
    bool showOpLogInspector() const { return showOpLogInspector_; }
    void setShowOpLogInspector(bool value);
    bool isLoadingOps() const { return isLoadingOps_; }
    const OperationLog& operationLog() const { return opLog_; }
    // Reads the latest operations and every journal again. When loads overlap, only the one
    // started last fills the lists.
    QFuture<void> loadRecentOps();

    // Work a view does with each read from the stream, on a worker before the window shows the read:
    // a view that lists thousands of rows from every read would otherwise hold the window's thread.
    // Called on the window's thread as a read comes in, a preparer gives the job for it, or none; the
    // job runs beside the window's other reads and gives what to run on the window's thread just
    // before the read is applied (never for a read that a later one overtook). Kept until `context`
    // goes.
    using ReadFinish = std::function<void()>;
    using ReadJob = std::function<ReadFinish()>;
    using ReadPreparer = std::function<ReadJob(const RepoSnapshotPtr& snapshot)>;
    void addReadPreparer(QObject* context, ReadPreparer preparer);

    // Lets go of the values off the window's thread: what was made from an earlier read may hold
    // the last reference to its commits, and freeing them takes longer than showing the next read.
    template <class... Values>
    void releaseLater(Values&&... values) const
    {
        releasePool_.start([held = std::make_tuple(std::forward<Values>(values)...)] {});
    }

signals:
    void repoRootChanged();
    void repoStateChanged();
    void errorMessageChanged();
    void isLoadingChanged();
    void upstreamCountChanged();
    void trunkCommitIDChanged();
    void apexChangeIDChanged();
    void conflictedFilesChanged();
    void settingsByNameChanged();
    void routingRulesChanged();
    void mutationErrorChanged();
    void toastMessageChanged();
    void partialNoticeChanged();
    void interruptedRewriteChanged();
    void staleWorkspacesChanged();
    void quitWaitingChanged();
    void filterTextChanged();
    void selectedTagFiltersChanged();
    void selectedWorkspaceNameChanged();
    void expandedOneOffLaneIDsChanged();
    void hiddenPanelSearchChanged();
    void hiddenPanelCursorChanged();
    void hiddenPanelExpandedChanged();
    void hiddenPanelRenamingChanged();
    void hiddenPanelRenameDraftChanged();
    void hiddenPanelRenameErrorChanged();
    void expandedLanesChanged();
    void laneAncestorsChanged();
    void laneAncestorTotalsChanged();
    // The board model was rebuilt: once per change of its inputs, however many changed together.
    void boardChanged();
    void githubAvailableChanged();
    void isMutatingChanged();
    void mutationLabelChanged();
    void fetchInFlightChanged();
    void pushInFlightChanged();
    void undoInFlightChanged();
    void advancingCommitIDsChanged();
    void fetchStatusChanged();
    void fetchStartedAtChanged();
    void lastFetchAtChanged();
    void fetchErrorChanged();
    void pushErrorChanged();
    void undoErrorChanged();
    void recoveryErrorChanged();
    void confirmationRequestChanged();
    void forcePushConfirmationChanged();
    void journaledResultsChanged();
    void sheetsChanged();
    void routingSeedsChanged();
    void localStackUpdateSeedsChanged();
    void showOpLogInspectorChanged();
    void isLoadingOpsChanged();
    void diffTextChanged();
    void prStatusesChanged();
    void isDiffLoadingChanged();
    void commitFilesCacheChanged();
    void operationLogChanged();
    // The load started last has ended, with its first read shown or with errorMessage set.
    void loadFinished();
    // jj renamed a bookmark, as the session's answer to the command says: what the window keeps by
    // the bookmark's name (a column's width) follows it.
    void bookmarkRenamed(const QString& oldName, const QString& newName);

protected:
    void setRepoRoot(const std::optional<QString>& value);
    void setLoading(bool value);
    // Drops every snapshot that arrives later until the next applied one starts a new load.
    void forgetAppliedGeneration() { appliedGeneration_.reset(); }

private:
    template <typename T, typename Signal>
    bool assign(T& field, const T& value, Signal signal);
    // Board inputs change inside one batch; the board is announced once when the outermost ends.
    void beginBoardBatch() { ++boardBatch_; }
    void endBoardBatch();
    void boardInputsChanged();
    // Takes the settings of a read (null: none); true, and announced, when they differ from those held.
    bool takeSettingsByName(std::shared_ptr<const SettingsByName> value);
    void apply(const RepoCommandResult& result, const RepoCommand& command);
    void applyError(const std::exception_ptr& error, const RepoCommand& command);
    // Puts the command's marks on; returns the advancing IDs it added, which taking them off
    // removes again.
    std::optional<QStringList> markRunning(const RepoCommand& command);
    // The errors of the undo, mutation, push and fetch paths, in that order.
    using ShownErrors = std::array<std::optional<QString>, 4>;
    ShownErrors shownErrors() const;
    // A command that succeeded replaces every error the window showed when it started and still
    // shows: what it was about is settled or behind the user now. An error that came meanwhile, from
    // another command, stays.
    void clearErrorsShownBefore(const ShownErrors& before);
    void unmarkRunning(const RepoCommand& command, const std::optional<QStringList>& advanced);
    void setMutating(bool value);
    void setMutationLabel(const std::optional<QString>& value);
    void setFetchInFlight(bool value);
    void setPushInFlight(const std::set<QString>& value);
    void setUndoInFlight(bool value);
    void setAdvancingCommitIDs(const std::set<QString>& value);
    void setFetchStatus(const std::optional<QString>& value);
    void setFetchStartedAt(const std::optional<QDateTime>& value);
    void setLastFetchAt(const std::optional<QDateTime>& value);
    void setConfirmationRequest(const std::optional<ConfirmationRequest>& value);
    void setForcePushConfirmation(const std::optional<ForcePushRequest>& value);
    // Hands a web link to the desktop; `notOpened` runs here when no browser took it (a link that
    // is not a web link is refused and said as an error instead).
    void openUrl(const QUrl& url, std::function<void()> notOpened);
    void setOperationLog(const std::function<void(OperationLog&)>& change);
    void setLoadingOps(bool value);
    void setSheetShown(Sheet sheet, bool shown);
    // The sheet and opening a plan command was sent from; none when its sheet was not shown.
    std::optional<std::pair<Sheet, quint64>> planOpening(const RepoCommand& command) const;
    bool planStillWanted(const std::optional<std::pair<Sheet, quint64>>& opening) const;
    bool ignoredWhileBusy();
    void setPRStatuses(const std::map<QString, GitHubPR>& value);
    QFuture<void> loadDiffText(const QString& revset, const QStringList& separately);
    void cacheDiff(const QString& text, const QString& revset);
    void setDiffState(const std::optional<QString>& text, const std::optional<QString>& error);
    void setDiffLoading(bool value);
    void readLane(const QString& name);
    // The commit whose ancestors a bookmark lane's history pages through.
    QString historyStart(const Bookmark& bookmark) const;
    void rereadMovedLanes();
    void announceLanes(bool ancestors, bool totals);

    std::optional<QString> repoRoot_;
    std::shared_ptr<const RepoState> repoState_;
    std::optional<QString> errorMessage_;
    bool isLoading_ = false;
    qint64 upstreamCount_ = 0;
    std::optional<QString> trunkCommitID_;
    std::optional<QString> apexChangeID_;
    QStringList conflictedFiles_;
    std::shared_ptr<const SettingsByName> settingsByName_ = std::make_shared<const SettingsByName>();
    QList<FileRoutingRule> routingRules_;
    std::optional<QString> mutationError_;
    std::optional<QString> toastMessage_;
    QStringList workspacesLeftStale_;
    std::optional<QString> partialNotice_;
    std::optional<InterruptedRewrite> interruptedRewrite_;
    QStringList staleWorkspaces_;
    bool quitWaiting_ = false;
    std::optional<quint64> appliedGeneration_;

    BoardFilters filters_;
    std::optional<QString> selectedWorkspaceName_;
    QSet<QString> expandedOneOffLaneIDs_;

    QString hiddenPanelSearch_;
    std::optional<HiddenPanelRow> hiddenPanelCursor_;
    std::optional<QString> hiddenPanelExpanded_;
    std::optional<QString> hiddenPanelRenaming_;
    QString hiddenPanelRenameDraft_;
    std::optional<QString> hiddenPanelRenameError_;
    std::optional<QUuid> recoveryErrorSource_;
    std::optional<QString> recoveryError_;
    // The entry whose rename is on its way to jj: its field stays, and a focus loss meanwhile
    // sends nothing.
    std::optional<QString> hiddenPanelRenameSending_;
    QString hiddenPanelRenameRefused_;

    LanePages lanes_;

    mutable BoardModel board_;
    mutable BoardInputs boardBuiltFrom_;
    // Those of the applied snapshot, held with it (see SnapshotFields::boardLists).
    std::shared_ptr<const BoardLists> boardLists_;
    // The last split made ahead under a board filter (see applyDelivered), held until the lists it
    // was made for go.
    std::shared_ptr<const FilteredBoardSplit> filteredSplit_;
    // Reads from the stream so far: a split that comes back after a later read came is dropped.
    quint64 deliveries_ = 0;
    std::vector<std::pair<QPointer<QObject>, ReadPreparer>> readPreparers_;
    mutable bool boardDirty_ = true;
    int boardBatch_ = 0;
    bool boardAnnouncePending_ = false;

    LaneReader laneReader_;

    std::shared_ptr<WindowSession> windowSession_;
    // Commands run one at a time in the order sent, as the session's command gate lets them in;
    // reads run side by side. Closing hands the work to the joiner with the session it uses.
    std::shared_ptr<WindowWork> work_;
    // Where releaseLater lets go of values.
    mutable QThreadPool releasePool_;
    bool isMutating_ = false;
    std::optional<QString> mutationLabel_;
    bool fetchInFlight_ = false;
    std::set<QString> pushInFlight_;
    bool undoInFlight_ = false;
    std::set<QString> advancingCommitIDs_;
    std::optional<QString> fetchStatus_;
    std::optional<QDateTime> fetchStartedAt_;
    std::optional<QDateTime> lastFetchAt_;
    // Counts fetch() calls; a progress line of a fetch that has ended is dropped.
    quint64 fetchSerial_ = 0;
    bool fetchRunning_ = false;
    std::optional<QString> fetchError_;
    std::optional<QString> pushError_;
    std::optional<QString> undoError_;
    std::optional<ConfirmationRequest> confirmationRequest_;
    JournaledResults journaled_;
    bool sheetShown_[3] = {false, false, false};
    quint64 sheetOpening_[3] = {0, 0, 0};
    std::set<QString> routingSeedChangeIDs_;
    QString routingSeedBookmark_;
    QString routingSeedAfter_;
    std::optional<QStringList> localStackUpdateSeedBookmarks_;
    std::optional<QString> localStackUpdateSeedChangeID_;
    bool showOpLogInspector_ = false;
    std::map<QString, GitHubPR> prStatuses_;
    NewestRequest prRequest_;
    // The newest refresh's fresh answer has been shown: a late delivery of its cached answers
    // must not replace it.
    bool prFreshShown_ = false;
    std::optional<QString> diffText_;
    std::optional<QString> diffError_;
    bool isDiffLoading_ = false;
    NewestRequest diffRequest_;
    std::map<QString, QString> diffCache_;
    QStringList diffCacheOrder_;
    std::map<QString, std::vector<ChangedFile>> commitFilesCache_;
    bool isLoadingOps_ = false;
    OperationLog opLog_;
    NewestRequest opLogRequest_;
    std::optional<ForcePushRequest> forcePushConfirmation_;

    void applySnapshot(const RepoSnapshotPtr& snapshot);
    // A read from the stream: applied at once, or while a board filter is typed, once a worker has
    // split its bookmarks under that filter; `then` runs after it is applied (never for a read that
    // a later one overtook).
    void applyDelivered(const RepoSnapshotPtr& snapshot, std::function<void()> then);
    void releaseSession();
    void finishLoad(quint64 epoch, const RepoSnapshotPtr& snapshot, quint64 loadStartNs, quint64 sessionStartNs);
    void installSessionReaders();
    void startAutomaticRouting(quint64 epoch);

    std::shared_ptr<RepoSession> session_;
    QMetaObject::Connection subscription_;
    std::vector<QMetaObject::Connection> noticeSubscriptions_;
    // Every load and every close starts a new epoch; an answer of an older one is dropped.
    quint64 epoch_ = 0;
    // The last store problem shown, so that every later snapshot carrying it does not show it again.
    QString shownStoreProblem_;
    std::stop_source routingStop_;
    std::stop_source mergeToolStop_;
    bool githubAvailable_ = false;
    // Shared with the snapshot they came from: a board of thousands of bookmarks is not copied
    // on the window's thread for each read.
    std::shared_ptr<const std::map<QString, BookmarkLaneReadModel>> lanesByBookmark_;
};

template <typename T, typename Signal>
bool RepoViewModel::assign(T& field, const T& value, Signal signal)
{
    if (field == value)
        return false;
    field = value;
    emit(this->*signal)();
    return true;
}

} // namespace kelvo
