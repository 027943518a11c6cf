#pragma once

#include "app/shell/RepoWindowFactory.h"
#include "app/board/BoardSlot.h"
#include "app/board/BookmarkColumnInputs.h"
#include "app/window/BookmarkActions.h"
#include "app/window/RepoCommandTarget.h"
#include "app/window/ColumnWiring.h"
#include "app/window/RepoCommandsModel.h"
#include "app/window/RepoWindowState.h"

#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QLineEdit;
class QMenu;
class QTimer;

class QToolBar;
class QToolButton;

namespace kelvo {

class ActivityStatusView;
class ConfirmationAlert;
class DiffPageReserve;
class FocusFrame;
class RepoModals;
class BoardView;
class BoardSlot;
struct BookmarkColumnInputs;
class RepoViewModel;
class RepositoryIdentityLabel;
class SelectionStore;
class WindowDiffSource;

// The window of one repository: the menus, the toolbar with the activity area, and the board. It
// holds no repository data of its own: what it shows comes from its view model, and every change
// goes through its operations.
class RepoWindow : public QMainWindow, public RepoTargetPublisher {
    Q_OBJECT
    Q_INTERFACES(kelvo::RepoTargetPublisher)

public:
    // How the window reaches its repository. The defaults go through the view model; tests may
    // record instead.
    struct Operations {
        std::function<void(const RepoCommand&)> send;
        std::function<void()> fetch;
        std::function<void()> loadRecentOps;
        std::function<void(bool force, const std::set<QString>& forceBranches)> refreshPRStatuses;
        std::function<void(const QString& url)> openURL;
    };

    explicit RepoWindow(const QString& repoPath, QWidget* parent = nullptr);
    ~RepoWindow() override;

    // A first read still running this long after the window showed has the web engine started
    // beside it (see showEvent).
    static constexpr int longFirstReadMs = 1000;

    static QMainWindow* make(const RepoWindowRequest& request) { return new RepoWindow(request.path); }

    const QString& repoPath() const { return repoPath_; }
    RepoViewModel* viewModel() const { return viewModel_; }
    SelectionStore* selection() const { return selection_; }
    RepoCommandTarget* repoTarget() const override { return target_.get(); }
    const RepoWindowState& windowState() const { return state_; }
    void setOperations(Operations operations);
    const Operations& operations() const { return operations_; }

    // The one entry of every bookmark action: menus, toolbar and columns.
    void handleBookmarkAction(const BookmarkAction& action, const Bookmark& bookmark);
    void handleCommitAction(CommitAction action, const JJCommit& commit);
    QString defaultPRTitle(const Bookmark& bookmark) const;

    // What the menus and the toolbar are decided from now.
    RepoChromeState chromeState() const;

    // For tests and the shell.
    QAction* menuAction(RepoMenuItem item) const;
    QAction* toolbarAction(ToolbarItem item) const;
    QAction* preferencesAction() const { return preferencesAction_; }
    // The toolbar's context menu: one checkable item per button, then "Reset Toolbar".
    void fillToolbarMenu(QMenu* menu);
    QList<QAction*> bookmarkMenuActions() const;
    QToolBar* toolbar() const { return toolbar_; }
    BoardView* board() const { return board_; }
    ActivityStatusView* activity() const { return activity_; }
    RepositoryIdentityLabel* identityLabel() const { return identity_; }
    QLineEdit* filterField() const { return filter_; }
    // The web diff view kept ready for the diff column.
    DiffPageReserve* diffPages() const { return diffPages_; }
    // The window's modal layer: its sheets and its confirmation alert.
    RepoModals* modals() const { return modals_; }
    ConfirmationAlert* confirmationAlert() const;
    // The question before dragged work becomes a bookmark of a workspace, while it is open.
    QMessageBox* composeConfirmationBox() const { return composeConfirmation_; }

    // Changes of the sheet targets and flags.
    void setWindowState(const RepoWindowState& state);

signals:
    void windowStateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab from the board itself or from the filter enters the columns; inside a column it goes
    // round that column's commits and header (the column's own turn).
    bool focusNextPrevChild(bool next) override;

private:
    // Whether windows make their diff page before "Show Diff" asks for it (KELVO_DIFF_PAGE_AHEAD=0
    // turns it off, as the tests' windows and benches that time the rest of a start have it).
    static bool aheadOfShowDiff();
    void buildMenus();
    void buildToolbar();
    void refreshChrome();
    void refreshBoard();
    // A new selection moves only the diff column, when it shows: the board's other slots stay.
    void placeDiff();
    // The slots of the last board update with the diff placed for the selection.
    QList<BoardSlot> slotsWithDiff();
    // Whether the board, the wait for it or a notice in its place is shown.
    void refreshBoardContent();
    // Brings the trunk column's "fetched … ago" up to date and sets the timer for its next change.
    void refreshFetchAge();
    void refreshBookmarkMenu(QMenu* menu, bool withShortcuts);
    void runMenuItem(RepoMenuItem item);
    void clearSelection();
    void clearSelectionIfHidden();
    void commitWorkingCopy();
    void focusFilter();
    void presentLocalStackRebase(const std::optional<QStringList>& bookmarks);
    void openOperationLog();
    template <class F>
    void updateState(F change);
    QWidget* makeColumn(const BoardSlot& slot);
    // The board's keyboard: which column holds a widget, and moving the keyboard between columns.
    QString columnSlotOf(const QWidget* widget) const;
    bool focusColumn(const QString& slotID);
    void focusNeighbourColumn(const QWidget* from, int step);
    bool handleBoardKey(QKeyEvent* event);
    // Gives the keyboard to the selected column's commits, or to the first column that takes it.
    bool enterBoard();
    // Gives the keyboard back to the board where it last was: the column of that slot (the one on
    // the board now, which may have been built anew meanwhile) or the board itself; else as
    // enterBoard does.
    void returnToBoard(const std::optional<QString>& slot);
    // How to give the keyboard back to where it is now, for a sheet that takes it: to the same
    // control while it is still there to take it, else to the board where it last was.
    std::function<void()> keyboardReturn();
    // The toolbar's controls that take the keyboard (the status area's included), left to right, as
    // shown now.
    QList<QWidget*> toolbarControls() const;
    bool inToolbar(const QWidget* widget) const;
    void refreshToolbarFocusFrame();
    // A key of the window's own menus that reached the window instead of its item: the window was
    // not made active again (after a sheet) or the key came through a field that had no use for it.
    bool triggerWindowKey(const QKeyEvent* event);
    BookmarkColumnInputs columnInputs(const BoardSlot& slot) const;
    void dropCommits(const Bookmark& bookmark, const QStringList& commitIDs, const QStringList& changeIDs,
                     const QString& targetCommitID, bool isCopy);
    void updateColumn(QWidget* widget, const BoardSlot& slot);
    // Why dropping these commits on that commit of the bookmark's column would be refused; empty
    // when the drop does something (an absorb, a routing, a rebase that moves them).
    QString commitDropRefusal(const Bookmark& bookmark, const QStringList& commitIDs,
                              const QString& targetCommitID) const;
    // What that drop would do beyond moving the commits: working copies that stood on them and
    // move where jj reattaches them, bookmarks that leave a composition; empty when nothing.
    // Why Move to Feature, which a move of these commits onto the feature opens, could not move
    // them (a working copy, a merge, a bookmarked or immutable commit): said at the pointer instead
    // of opening a sheet that would refuse them. Empty when it could.
    QString routingDropRefusal(const QString& feature, const QStringList& commitIDs, bool appending) const;
    QString commitDropNote(const Bookmark& bookmark, const QStringList& commitIDs,
                           const QString& targetCommitID) const;
    // Brings a bookmark's column to view: shown first when no workspace shows it, then selected and
    // scrolled to once the board has it.
    void revealBookmark(const QString& name);
    void scrollToRevealed();
    void revealDiff();
    // Opens the conflict sheet on the commit where the conflict of these lane commits arose.
    void resolveConflicts(const QList<JJCommit>& laneCommits);
    InlineTipReads tipReads() const;
    void toggleInlineBookmark(const QString& name);
    std::optional<QString> trunkBase(const QString& workspaceName) const;
    void composeIntoWorkspace(const CommitDragPayload& payload, const QString& workspaceName);
    std::optional<JJCommit> workingCopyCommit() const;
    Operations defaultOperations();
    // The ids of the buttons the user chose to show, when they ever chose.
    static std::optional<QStringList> shownToolbarItems();
    void showToolbarItem(ToolbarItem item, bool shown);
    void refreshSpinners();
    void refreshPlaceholder(const RepoChromeState& state);
    // The icon an item shows while it does not spin.
    QIcon restingToolbarIcon(ToolbarItem item) const;
    void showToolbarWarning(ToolbarItem item, bool warns);

    QString repoPath_;
    RepoViewModel* viewModel_;
    SelectionStore* selection_;
    WindowDiffSource* diffSource_;
    DiffPageReserve* diffPages_;
    std::unique_ptr<RepoCommandTarget> target_;
    RepoWindowState state_;
    Operations operations_;
    bool loadStarted_ = false;
    // Kelvo went to the background while this window showed a repository: coming back re-reads it.
    bool leftApplication_ = false;
    // Closed while an Undo or restore ran: the window stays, saying so, and closes once it ends.
    bool closeWhenUndone_ = false;
    // The bookmark whose column the board scrolls to once it is there.
    std::optional<QString> revealing_;
    // The column the diff stands beside, when it shows: the diff is brought into view when that
    // changes.
    QString diffBeside_;
    // A mouse button went down on the board and has not come up: the diff column stays beside the
    // column it was placed beside (`diffPlacedBeside_`) until it does, so that nothing moves under
    // the pointer between a press and its release (or the drag it starts).
    bool boardPressHeld_ = false;
    bool boardRefreshAfterRelease_ = false;
    std::optional<ColumnID> diffPlacedBeside_;
    // The commit whose files the Bookmark menu last asked for (to know whether it can be split).
    QString filesAskedFor_;

    // Where on the board the keyboard was last: a column's slot, or empty for the board itself;
    // none before the board ever had it.
    std::optional<QString> boardKeyboardSlot_;
    QMetaObject::Connection focusWatch_;
    FocusFrame* toolbarFocus_ = nullptr;
    QToolButton* bookmarkMenuButton_ = nullptr;

    BoardView* board_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    ActivityStatusView* activity_ = nullptr;
    RepositoryIdentityLabel* identity_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QMenu* bookmarkMenu_ = nullptr;
    QMenu* toolbarBookmarkMenu_ = nullptr;
    std::map<RepoMenuItem, QAction*> menuActions_;
    std::map<ToolbarItem, QAction*> toolbarActions_;
    // The toolbar's idle icons, greyed in the palette's disabled colour when their action is off.
    std::map<ToolbarItem, QIcon> toolbarIcons_;
    std::set<ToolbarItem> busyToolbarItems_;
    // Items drawn in orange (a push that rewrites the remote), with their orange icons.
    std::map<ToolbarItem, QIcon> warningToolbarIcons_;
    QTimer* spinner_ = nullptr;
    int spinnerPhase_ = 0;
    QTimer* fetchAge_ = nullptr;
    QAction* preferencesAction_ = nullptr;
    RepoModals* modals_ = nullptr;
    QPointer<QMessageBox> composeConfirmation_;
    // Which bookmarks have their tip at each commit, and which bookmarks have a column, gathered
    // once per board update: a column makes the chips of its own commits from them.
    TipNamesByCommitID tipNames_;
    QSet<QString> shownBookmarks_;
    // The board's slots as the last update made them, without the diff: a click places the diff
    // among them instead of making a slot for each of thousands of bookmarks again.
    QList<BoardSlot> slotsWithoutDiff_;
};

} // namespace kelvo
