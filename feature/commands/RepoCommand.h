#pragma once

#include "feature/commands/CreateBookmarkInput.h"
#include "feature/commands/JournaledPlans.h"

#include "ZUVer/diffeditor/DiffEditorProtocol.h"
#include "ZUVer/records/JJRecords.h"
#include "ZUVer/model/Apex.h"
#include "ZUVer/model/Bookmark.h"
#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/persistence/FileRoutingRule.h"
#include "ZUVer/persistence/OperationRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <type_traits>
#include <variant>

namespace kelvo {

// One user action of a repository window, carrying exactly the data the action needs. A window
// builds it and hands it to its session, which carries it out and answers with one
// RepoCommandResult. A command has no behaviour besides its performance label: it is never
// compared, stored or printed, and consumers tell commands apart by their case.
//
// Each case is a struct named after the case; its fields are the case's labels. Every payload is
// a plain value, so a command may be copied to any thread.
class RepoCommand {
public:
    // --- Remote work and journaled operations --------------------------------------------

    struct Fetch {
        static constexpr char caseName[] = "fetch";
        // Each progress line jj prints during the fetch. Called on the thread that reads jj's
        // standard error, so it must be safe to call from any thread. Empty: no progress.
        std::function<void(const QString& line)> onProgress;
    };
    struct Push {
        static constexpr char caseName[] = "push";
        Bookmark bookmark;
    };
    // The push after the user confirmed the force-push warning.
    struct PerformPush {
        static constexpr char caseName[] = "performPush";
        Bookmark bookmark;
    };
    struct SyncWithTrunk {
        static constexpr char caseName[] = "syncWithTrunk";
        Bookmark bookmark;
    };
    struct PlanLocalStackUpdate {
        static constexpr char caseName[] = "planLocalStackUpdate";
        QStringList bookmarks;
        QStringList oneOffChangeIDs = {};
    };
    struct ExecuteLocalStackUpdate {
        static constexpr char caseName[] = "executeLocalStackUpdate";
        LocalStackUpdatePlan plan;
    };
    struct PlanCoordinatedRouting {
        static constexpr char caseName[] = "planCoordinatedRouting";
        QStringList changeIDs;
        // Present: insert after that change; absent: append after the feature bookmark's tip.
        std::optional<QString> afterChangeID;
        QString bookmark;
        QStringList repairChangeIDs;
    };
    struct ExecuteCoordinatedRouting {
        static constexpr char caseName[] = "executeCoordinatedRouting";
        CoordinatedFeatureRoutingPlan plan;
    };
    struct ExecuteCoordinatedRecovery {
        static constexpr char caseName[] = "executeCoordinatedRecovery";
        CoordinatedRoutingRecoveryPlan plan;
        OperationRecord<CoordinatedFeatureRoutingPlan> source;
    };
    struct PlanCompositionAttachment {
        static constexpr char caseName[] = "planCompositionAttachment";
        QString compositionChangeID;
        QString bookmark;
    };
    struct ExecuteCompositionAttachment {
        static constexpr char caseName[] = "executeCompositionAttachment";
        CompositionAttachmentPlan plan;
    };
    struct PlanFeatureInsertion {
        static constexpr char caseName[] = "planFeatureInsertion";
        QStringList changeIDs;
        QString afterChangeID;
        QString bookmark;
    };
    struct ExecuteFeatureInsertion {
        static constexpr char caseName[] = "executeFeatureInsertion";
        FeatureInsertionPlan plan;
    };
    struct PlanFeatureAppend {
        static constexpr char caseName[] = "planFeatureAppend";
        QStringList changeIDs;
        QString bookmark;
    };
    struct ExecuteFeatureAppend {
        static constexpr char caseName[] = "executeFeatureAppend";
        FeatureAppendPlan plan;
    };
    struct ExecuteFeatureAppendRecovery {
        static constexpr char caseName[] = "executeFeatureAppendRecovery";
        FeatureAppendRecoveryPlan plan;
        OperationRecord<FeatureAppendPlan> source;
    };

    // --- Bookmarks, commits, files, workspaces, operations -------------------------------

    struct CreateBookmark {
        static constexpr char caseName[] = "createBookmark";
        CreateBookmarkInput input;
    };
    // `new` cannot name a member in C++: the two names are oldName and newName.
    struct RenameBookmark {
        static constexpr char caseName[] = "renameBookmark";
        QString oldName;
        QString newName;
    };
    struct AbandonBookmark {
        static constexpr char caseName[] = "abandonBookmark";
        QString name;
    };
    struct DeleteBookmark {
        static constexpr char caseName[] = "deleteBookmark";
        QString name;
    };
    struct RebaseBookmark {
        static constexpr char caseName[] = "rebaseBookmark";
        QString name;
        QString destination;
    };
    struct ReparentToTrunk {
        static constexpr char caseName[] = "reparentToTrunk";
        QString name;
    };
    struct SquashBookmarkToSingle {
        static constexpr char caseName[] = "squashBookmarkToSingle";
        QString name;
    };
    struct MoveBookmark {
        static constexpr char caseName[] = "moveBookmark";
        QString name;
        QString toCommitID;
        // Permits a move to an ancestor.
        bool allowBackwards = false;
    };
    struct AbsorbBookmark {
        static constexpr char caseName[] = "absorbBookmark";
        QString source;
        QString target;
        QString tipCommitID;
    };
    struct TrackRemoteBookmark {
        static constexpr char caseName[] = "trackRemoteBookmark";
        QString name;
        QString remote;
        QString tipCommitID;
        bool pin = false;
    };
    struct StageFiles {
        static constexpr char caseName[] = "stageFiles";
        QStringList paths;
        QString into;
    };
    struct UnstageFiles {
        static constexpr char caseName[] = "unstageFiles";
        QStringList paths;
        QString from;
    };
    struct StageHunks {
        static constexpr char caseName[] = "stageHunks";
        QString filePath;
        std::set<int> hunkOrdinals;
        QString into;
        QString helperPath;
        // The commit whose diff the window showed when the user chose the hunks: the hunks moved
        // are those of that diff, proven against the file as it is now, never picked by position.
        std::optional<QString> diffCommitID = {};
    };
    struct SplitCommit {
        static constexpr char caseName[] = "splitCommit";
        QString changeID;
        QStringList stayingPaths;
        bool ignoreImmutable = false;
    };
    struct SplitCommitByHunks {
        static constexpr char caseName[] = "splitCommitByHunks";
        QString changeID;
        DiffEditorProtocol::HunkSelection selection;
        QString helperPath;
        bool ignoreImmutable = false;
        // The commit whose diff the window showed; the session reads the hunks from it for files of
        // the selection that carry none.
        std::optional<QString> diffCommitID = {};
    };
    struct DescribeCommit {
        static constexpr char caseName[] = "describeCommit";
        QString changeID;
        QString message;
        bool ignoreImmutable = false;
    };
    struct ResolveFile {
        static constexpr char caseName[] = "resolveFile";
        QString path;
        // The conflicted commit; absent: the working copy.
        std::optional<QString> commitID = {};
        // Ends the merge tool (and what it started) when the user stops waiting for it.
        std::stop_token stop = {};
    };
    struct AdvanceOrphan {
        static constexpr char caseName[] = "advanceOrphan";
        QString commitID;
    };
    struct AdvanceAllOneOffs {
        static constexpr char caseName[] = "advanceAllOneOffs";
        QStringList commitIDs;
    };
    struct AbandonOneOff {
        static constexpr char caseName[] = "abandonOneOff";
        QString changeID;
    };
    struct RebaseCommits {
        static constexpr char caseName[] = "rebaseCommits";
        QStringList commitIDs;
        QString destination;
    };
    struct RebaseCommitsIntoBookmark {
        static constexpr char caseName[] = "rebaseCommitsIntoBookmark";
        QStringList commitIDs;
        QString tipChangeID;
        QString destination;
        QString bookmark;
    };
    struct ComposeCommitsAsBookmark {
        static constexpr char caseName[] = "composeCommitsAsBookmark";
        QString workspaceName;
        QStringList commitIDs;
        QString tipChangeID;
        QString immutableBaseCommitID;
    };
    struct DuplicateCommits {
        static constexpr char caseName[] = "duplicateCommits";
        QStringList commitIDs;
        QString destination;
    };
    struct ApplyEnabledBookmarks {
        static constexpr char caseName[] = "applyEnabledBookmarks";
        Apex apex;
        QStringList names;
        std::set<QString> previousNames;
    };
    struct ApplyApexParents {
        static constexpr char caseName[] = "applyApexParents";
        Apex apex;
        QList<ApexParent> parents;
    };
    struct SetWorkspaceBookmarkInclusion {
        static constexpr char caseName[] = "setWorkspaceBookmarkInclusion";
        QString workspaceName;
        QString bookmarkName;
        bool include = false;
    };
    struct SetWorkspaceBookmarkAttachment {
        static constexpr char caseName[] = "setWorkspaceBookmarkAttachment";
        QString workspaceName;
        QString bookmarkName;
        QString commitID;
    };
    struct AdvanceWorkspaceOntoTrunk {
        static constexpr char caseName[] = "advanceWorkspaceOntoTrunk";
        QString workspaceName;
    };
    // Refused when the newest operation is no longer `expectedOperationID`.
    struct RestoreToOp {
        static constexpr char caseName[] = "restoreToOp";
        JJOp op;
        QString expectedOperationID;
    };

    // --- Settings, GitHub and the commands without payload -------------------------------

    struct SetUpdateStrategy {
        static constexpr char caseName[] = "setUpdateStrategy";
        UpdateStrategy strategy = UpdateStrategy::rebase;
        QString bookmark;
    };
    struct TogglePinned {
        static constexpr char caseName[] = "togglePinned";
        QString bookmark;
    };
    struct ToggleBookmarkColumnVisibility {
        static constexpr char caseName[] = "toggleBookmarkColumnVisibility";
        QString bookmark;
    };
    struct CloseBookmarkColumn {
        static constexpr char caseName[] = "closeBookmarkColumn";
        QString bookmark;
    };
    struct SetTags {
        static constexpr char caseName[] = "setTags";
        QStringList tags;
        QString bookmark;
    };
    struct ToggleTag {
        static constexpr char caseName[] = "toggleTag";
        QString tag;
        QString bookmark;
    };
    // Adds the tag to the bookmark's tags as they are stored when the command runs (sorted in;
    // nothing when it is there already), never to a list the window read earlier.
    struct AddTag {
        static constexpr char caseName[] = "addTag";
        QString tag;
        QString bookmark;
    };
    struct SetRoutingRules {
        static constexpr char caseName[] = "setRoutingRules";
        QList<FileRoutingRule> rules;
    };
    struct SetRoutingRulesForBookmark {
        static constexpr char caseName[] = "setRoutingRulesForBookmark";
        QString name;
        QList<FileRoutingRule> rules;
    };
    struct RefreshPullRequestStatuses {
        static constexpr char caseName[] = "refreshPullRequestStatuses";
        bool force = false;
        std::set<QString> forceBranches;
        std::set<QString> limitTo;
    };
    struct CreatePullRequest {
        static constexpr char caseName[] = "createPullRequest";
        Bookmark bookmark;
        QString title;
        QString body;
        QString base;
        bool draft = false;
    };
    struct Refresh {
        static constexpr char caseName[] = "refresh";
    };
    struct Sync {
        static constexpr char caseName[] = "sync";
    };
    struct AdvanceTrunk {
        static constexpr char caseName[] = "advanceTrunk";
    };
    struct ReanchorApexOntoTrunk {
        static constexpr char caseName[] = "reanchorApexOntoTrunk";
    };
    struct ResetApex {
        static constexpr char caseName[] = "resetApex";
    };
    struct Undo {
        static constexpr char caseName[] = "undo";
    };
    // Writes what an Undo, restore or workspace update cut off left unwritten (see
    // RepoSession::interruptedRewrites), and ends its journal.
    struct FinishInterruptedUndo {
        static constexpr char caseName[] = "finishInterruptedUndo";
        QString journalID;
    };
    // Brings the named workspaces that jj calls stale onto the commits they name, keeping every
    // file typed there (see RepoSession::staleWorkspaces).
    struct BringUpStaleWorkspaces {
        static constexpr char caseName[] = "bringUpStaleWorkspaces";
        QStringList names;
    };

    // In declaration order: the cases with a payload, then the six without, then finishing an
    // interrupted Undo and bringing stale workspaces up to date.
    using Value = std::variant<
        Fetch, Push, PerformPush, SyncWithTrunk, PlanLocalStackUpdate, ExecuteLocalStackUpdate, PlanCoordinatedRouting,
        ExecuteCoordinatedRouting, ExecuteCoordinatedRecovery, PlanCompositionAttachment, ExecuteCompositionAttachment,
        PlanFeatureInsertion, ExecuteFeatureInsertion, PlanFeatureAppend, ExecuteFeatureAppend,
        ExecuteFeatureAppendRecovery, CreateBookmark, RenameBookmark, AbandonBookmark, DeleteBookmark, RebaseBookmark,
        ReparentToTrunk, SquashBookmarkToSingle, MoveBookmark, AbsorbBookmark, TrackRemoteBookmark, StageFiles,
        UnstageFiles, StageHunks, SplitCommit, SplitCommitByHunks, DescribeCommit, ResolveFile, AdvanceOrphan,
        AdvanceAllOneOffs, AbandonOneOff, RebaseCommits, RebaseCommitsIntoBookmark, ComposeCommitsAsBookmark,
        DuplicateCommits, ApplyEnabledBookmarks, ApplyApexParents, SetWorkspaceBookmarkInclusion,
        SetWorkspaceBookmarkAttachment, AdvanceWorkspaceOntoTrunk, RestoreToOp, SetUpdateStrategy, TogglePinned,
        ToggleBookmarkColumnVisibility, CloseBookmarkColumn, SetTags, ToggleTag, AddTag, SetRoutingRules,
        SetRoutingRulesForBookmark, RefreshPullRequestStatuses, CreatePullRequest, Refresh, Sync, AdvanceTrunk,
        ReanchorApexOntoTrunk, ResetApex, Undo, FinishInterruptedUndo, BringUpStaleWorkspaces>;

    static constexpr std::size_t caseCount = std::variant_size_v<Value>;

    template <class Case>
        requires(std::is_constructible_v<Value, Case>)
    RepoCommand(Case c) : value_(std::move(c))
    {
    }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value_); }
    // The position of the case in declaration order.
    std::size_t index() const { return value_.index(); }

    // The case's name ("fetch", "createBookmark", "undo"): the window's performance action is
    // "ui." followed by it, the session's span "session.execute(" + it + ")".
    QString perfName() const;

    // Where a window shows the message of this command's failure.
    enum class ErrorKind { fetch, push, undo, mutation };
    ErrorKind errorKind() const;

private:
    Value value_;
};

} // namespace kelvo
