#pragma once

#include "app/viewmodel/BoardModel.h"
#include "app/viewmodel/HiddenPanel.h"
#include "app/viewmodel/LanePages.h"
#include "app/viewmodel/WorkspaceLanes.h"

#include "ZUVer/model/RepoState.h"
#include "ZUVer/model/UnifiedDiff.h"
#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/persistence/FileRoutingRule.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

namespace kelvo {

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
        SettingsByName settingsByName;
        std::optional<QString> trunkCommitID;
        std::optional<QString> apexChangeID;
        QList<FileRoutingRule> routingRules;
        QStringList conflictedFiles;
        qint64 upstreamCount = 0;
        std::optional<UnifiedDiff> workingCopyDiff;
        // Reads are numbered as they start; a lower number is an older read.
        quint64 generation = 0;
    };

    // What the window asks of the repository on the user's behalf.
    struct TogglePinned {
        QString bookmark;
        bool operator==(const TogglePinned&) const = default;
    };
    struct TrackRemoteBookmark {
        QString name;
        QString remote;
        QString tipCommitID;
        bool pin = false;
        bool operator==(const TrackRemoteBookmark&) const = default;
    };
    struct RenameBookmark {
        QString oldName;
        QString newName;
        bool operator==(const RenameBookmark&) const = default;
    };
    struct SetWorkspaceBookmarkInclusion {
        QString workspaceName;
        QString bookmarkName;
        bool include = false;
        bool operator==(const SetWorkspaceBookmarkInclusion&) const = default;
    };
    using Request = std::variant<TogglePinned, TrackRemoteBookmark, RenameBookmark, SetWorkspaceBookmarkInclusion>;
    using RequestHandler = std::function<void(const Request&)>;

    // One read of a lane's older history: the page (none when the read failed) and trunk's total.
    struct LaneAnswer {
        std::optional<QList<JJCommit>> commits;
        std::optional<qint64> total;
    };
    using LaneReader = std::function<QFuture<LaneAnswer>(const LanePages::Request&)>;

    explicit RepoViewModel(QObject* parent = nullptr);
    ~RepoViewModel() override;

    // --- Repository state ----------------------------------------------------------------------
    const std::optional<QString>& repoRoot() const { return repoRoot_; }
    const std::shared_ptr<const RepoState>& repoState() const { return repoState_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool isLoading() const { return isLoading_; }
    qint64 upstreamCount() const { return upstreamCount_; }
    const std::optional<QString>& trunkCommitID() const { return trunkCommitID_; }
    const std::optional<QString>& apexChangeID() const { return apexChangeID_; }
    const QStringList& conflictedFiles() const { return conflictedFiles_; }
    const SettingsByName& settingsByName() const { return settingsByName_; }
    const QList<FileRoutingRule>& routingRules() const { return routingRules_; }
    const std::optional<UnifiedDiff>& workingCopyDiff() const { return workingCopyDiff_; }
    const std::optional<QString>& mutationError() const { return mutationError_; }
    const std::optional<QString>& toastMessage() const { return toastMessage_; }

    void setErrorMessage(const std::optional<QString>& value);
    void setMutationError(const std::optional<QString>& value);
    void setToastMessage(const std::optional<QString>& value);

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
    bool workspaceIsBehindTrunk(const QString& name) const;
    QList<WorkspaceCompositionPoint> workspaceCompositionPoints(const Bookmark& bookmark) const;
    std::optional<Bookmark> absorbableSourceBookmark(const QStringList& draggedCommitIDs, const Bookmark& target,
                                                     const QString& commitID) const;

    // Includes or excludes a bookmark in the workspace shown; nothing without one.
    void setBookmarkIncluded(const QString& name, bool included);

    // --- Hidden bookmarks column ---------------------------------------------------------------
    const QString& hiddenPanelSearch() const { return hiddenPanelSearch_; }
    const std::optional<HiddenPanelRow>& hiddenPanelCursor() const { return hiddenPanelCursor_; }
    const std::optional<QString>& hiddenPanelExpanded() const { return hiddenPanelExpanded_; }
    const std::optional<QString>& hiddenPanelRenaming() const { return hiddenPanelRenaming_; }
    const QString& hiddenPanelRenameDraft() const { return hiddenPanelRenameDraft_; }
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

    // Where requests and lane reads go; the loaded session installs them.
    void setRequestHandler(RequestHandler handler) { requestHandler_ = std::move(handler); }
    void setLaneReader(LaneReader reader) { laneReader_ = std::move(reader); }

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
    void workingCopyDiffChanged();
    void mutationErrorChanged();
    void toastMessageChanged();
    void filterTextChanged();
    void selectedTagFiltersChanged();
    void selectedWorkspaceNameChanged();
    void expandedOneOffLaneIDsChanged();
    void hiddenPanelSearchChanged();
    void hiddenPanelCursorChanged();
    void hiddenPanelExpandedChanged();
    void hiddenPanelRenamingChanged();
    void hiddenPanelRenameDraftChanged();
    void expandedLanesChanged();
    void laneAncestorsChanged();
    void laneAncestorTotalsChanged();
    // The board model was rebuilt: once per change of its inputs, however many changed together.
    void boardChanged();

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
    void send(const Request& request);
    void readLane(const QString& name);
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
    SettingsByName settingsByName_;
    QList<FileRoutingRule> routingRules_;
    std::optional<UnifiedDiff> workingCopyDiff_;
    std::optional<QString> mutationError_;
    std::optional<QString> toastMessage_;
    std::optional<quint64> appliedGeneration_;

    BoardFilters filters_;
    std::optional<QString> selectedWorkspaceName_;
    QSet<QString> expandedOneOffLaneIDs_;

    QString hiddenPanelSearch_;
    std::optional<HiddenPanelRow> hiddenPanelCursor_;
    std::optional<QString> hiddenPanelExpanded_;
    std::optional<QString> hiddenPanelRenaming_;
    QString hiddenPanelRenameDraft_;

    LanePages lanes_;

    mutable BoardModel board_;
    mutable BoardInputs boardBuiltFrom_;
    mutable bool boardDirty_ = true;
    int boardBatch_ = 0;
    bool boardAnnouncePending_ = false;

    RequestHandler requestHandler_;
    LaneReader laneReader_;
};

} // namespace kelvo
