#pragma once

#include "feature/commands/CommandRequests.h"
#include "feature/commands/JournaledPlans.h"

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/records/JJRecords.h"
#include "ZUVer/persistence/OperationRecord.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kelvo {

struct RepoSnapshot;
struct RepoState;
struct WorkspaceState;

// The one value a session answers for each command: what became of it. Errors are not results:
// a failed command throws. Receivers switch over the case; results are never compared.
//
// Inside the class, a case may share its name with its payload's type (localStackUpdatePlan
// carries a LocalStackUpdatePlan): payload types are therefore written with their namespace.
class RepoCommandResult {
public:
    // The state read (or, for a settings-only command, derived) after the command; the same
    // value has already been put on the session's snapshot stream.
    struct Refreshed {
        static constexpr char caseName[] = "refreshed";
        std::shared_ptr<const ::kelvo::RepoSnapshot> snapshot;
    };
    // A one-line notice: what the command did, or why it did nothing. Never an error.
    struct Toast {
        static constexpr char caseName[] = "toast";
        QString text;
        // The action was done only in part, or did more than was asked (a working copy moved or
        // left conflicted): the user must be able to read it, so the notice waits until the user
        // dismisses it or acts again instead of going after a few seconds.
        bool partial = false;
    };
    struct RequiresConfirmation {
        static constexpr char caseName[] = "requiresConfirmation";
        ::kelvo::ConfirmationRequestData data;
    };
    // Nothing was run: the push would rewrite the remote bookmark.
    struct ForcePushRequired {
        static constexpr char caseName[] = "forcePushRequired";
        ::kelvo::ForcePushRequestData data;
    };
    struct OpenURL {
        static constexpr char caseName[] = "openURL";
        QUrl url;
        // The pull request the command just created, as gh reported it: GitHub's list may not
        // show it for a while, and the window must show it at once.
        std::optional<::kelvo::GitHubPR> createdPullRequest = std::nullopt;
    };
    struct RecentOps {
        static constexpr char caseName[] = "recentOps";
        std::vector<::kelvo::JJOp> ops;
    };
    struct LocalStackUpdatePlan {
        static constexpr char caseName[] = "localStackUpdatePlan";
        ::kelvo::LocalStackUpdatePlan plan;
    };
    struct LocalStackUpdateCompleted {
        static constexpr char caseName[] = "localStackUpdateCompleted";
        ::kelvo::LocalStackUpdateReceipt receipt;
    };
    struct CoordinatedRoutingPlan {
        static constexpr char caseName[] = "coordinatedRoutingPlan";
        ::kelvo::CoordinatedFeatureRoutingPlan plan;
    };
    struct CoordinatedRoutingCompleted {
        static constexpr char caseName[] = "coordinatedRoutingCompleted";
        ::kelvo::OperationRecord<::kelvo::CoordinatedFeatureRoutingPlan> record;
    };
    struct CoordinatedRecoveryCompleted {
        static constexpr char caseName[] = "coordinatedRecoveryCompleted";
        ::kelvo::OperationRecord<::kelvo::CoordinatedRoutingRecoveryPlan> record;
    };
    struct CompositionAttachmentPlan {
        static constexpr char caseName[] = "compositionAttachmentPlan";
        ::kelvo::CompositionAttachmentPlan plan;
    };
    struct CompositionAttachmentCompleted {
        static constexpr char caseName[] = "compositionAttachmentCompleted";
        ::kelvo::OperationRecord<::kelvo::CompositionAttachmentPlan> record;
    };
    struct FeatureInsertionPlan {
        static constexpr char caseName[] = "featureInsertionPlan";
        ::kelvo::FeatureInsertionPlan plan;
    };
    struct FeatureInsertionCompleted {
        static constexpr char caseName[] = "featureInsertionCompleted";
        ::kelvo::LocalStackUpdateReceipt receipt;
    };
    struct FeatureAppendPlan {
        static constexpr char caseName[] = "featureAppendPlan";
        ::kelvo::FeatureAppendPlan plan;
    };
    struct FeatureAppendCompleted {
        static constexpr char caseName[] = "featureAppendCompleted";
        ::kelvo::OperationRecord<::kelvo::FeatureAppendPlan> record;
    };
    struct FeatureAppendRecoveryCompleted {
        static constexpr char caseName[] = "featureAppendRecoveryCompleted";
        ::kelvo::OperationRecord<::kelvo::FeatureAppendRecoveryPlan> record;
    };
    // A command error carried as a value; handled as if the command sent had thrown it.
    struct Failure {
        static constexpr char caseName[] = "failure";
        ::kelvo::RepoCommandError error;
    };

    using Value = std::variant<Refreshed, Toast, RequiresConfirmation, ForcePushRequired, OpenURL, RecentOps,
                               LocalStackUpdatePlan, LocalStackUpdateCompleted, CoordinatedRoutingPlan,
                               CoordinatedRoutingCompleted, CoordinatedRecoveryCompleted, CompositionAttachmentPlan,
                               CompositionAttachmentCompleted, FeatureInsertionPlan, FeatureInsertionCompleted,
                               FeatureAppendPlan, FeatureAppendCompleted, FeatureAppendRecoveryCompleted, Failure>;

    static constexpr std::size_t caseCount = std::variant_size_v<Value>;

    template <class Case>
        requires(std::is_constructible_v<Value, Case>)
    RepoCommandResult(Case c) : value_(std::move(c))
    {
    }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value_); }
    std::size_t index() const { return value_.index(); }
    QString caseName() const;

    // The notice a window shows for a completed journaled operation: the success sentence when
    // the receipt succeeded, the inspection sentence otherwise (also for a record without a
    // receipt). None for the other cases.
    std::optional<QString> completionNotice() const;

private:
    Value value_;
};

// The notices that the session's dispatcher builds from a command's payload.
namespace CommandNotices {
QString noFilesSelected();
QString absorbed(const QString& source, const QString& target);
QString tracking(const QString& name, const QString& remote);
QString advancedOneOffs(qsizetype count);
QString movedCommits(qsizetype count, const QString& bookmark);
QString restoredTo(const JJOp& op);
QString undidLastOperation();
// Undo found no action left in the operation log to take back.
QString nothingToUndo();
// Undo went back as far as the operations that made the repository (no workspace named) or the
// named workspace, which it does not take back.
QString nothingToUndoBeforeMaking(const std::optional<QString>& workspace);
QString alreadyUpToDate(const QString& bookmarkName);
// The user stopped the merge tool on `path` before it finished.
QString mergeToolStopped(const QString& path);
QString createdPullRequest(qint64 number, const QString& bookmarkName);
// No browser took a web link: where it leads, so that the user can go there.
QString browserDidNotOpen(const QString& url);
// A command left the working copy of a workspace conflicted, in these files.
QString workingCopyConflicted(const QString& workspace, const QStringList& paths);
// What a drop did beyond the commits dragged. The working copies of these workspaces now stand on
// `onto` (bookmark names, or a commit as the board names it).
QString workingCopiesMoved(const QStringList& workspaces, const QString& onto);
// Committed files these workspaces' folders no longer hold.
QString filesLeftWorkingCopies(const QStringList& workspaces, const QStringList& paths);
// The bookmark is no longer a parent of these workspaces' compositions.
QString leftComposition(const QString& bookmark, const QStringList& workspaces);
// The same two, said before a drop while it hovers over its target.
QString dropWouldMoveWorkingCopies(const QStringList& workspaces, const QString& onto);
QString dropWouldTakeOutOfComposition(const QString& bookmark, const QStringList& workspaces);
// The bookmarks a workspace's working copy composes, in name order: the direct parents of its
// composition commit, and, when the working copy is itself a merge, the bookmarks whose tip is one of
// its mutable parents. A drop that takes one of them away takes it out of the composition.
QStringList compositionInputs(const RepoState& state, const WorkspaceState& workspace);
// "a", "a and b", "a, b and c".
QString listed(const QStringList& names);
// A commit as the board names it: the local bookmarks on it, else its description in quotes (or
// "(no description set)") with its change ID.
QString namedCommit(const RepoState& state, const QString& commitID);
} // namespace CommandNotices

} // namespace kelvo
