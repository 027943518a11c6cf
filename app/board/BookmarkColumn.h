#pragma once

#include "app/board/BookmarkColumnInputs.h"
#include "app/board/DragPayloads.h"
#include "app/board/ColumnMenus.h"
#include "app/board/InlineEdit.h"
#include "app/board/PaintedDropTargets.h"
#include "app/board/RoutingRulesEditor.h"

#include "ZUVer/links/CommitLinkRule.h"

#include <QFrame>
#include <QPointer>
#include <QStyleOptionViewItem>

#include <memory>
#include <optional>

class QHelpEvent;
class QLineEdit;
class QListView;
class QMenu;
class QMimeData;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kelvo {

class FocusFrame;
class ColumnRowDelegate;
struct ColumnRow;
class CommitCardDelegate;
class ColumnRowsModel;
struct ColumnRow;
class RoutingRulesStrip;

// One column of a repository window's board: a bookmark lane, a working-copy stack or a one-off
// lane. A header block (name, inclusion, sync state, pull request, trunk box, banners, routing
// rules) over a commit list that paints its rows (a QListView over a list model, never a widget
// per commit).
//
// Use: construct it, hand it a BookmarkColumnInputs with setInputs() on every update of the
// board, and wire the inputs' callbacks to the window's commands; everything the user does leaves
// through those callbacks. Inputs that compare equal to the ones shown cost nothing (only their
// callbacks are taken over). While the user edits a name or a pattern in place, new inputs wait
// and are shown when the editor closes, so a refresh never replaces a field being typed in.
class BookmarkColumn : public QFrame {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 260;
    static constexpr int minWidth = 200;
    static constexpr int maxWidth = 1000;

    explicit BookmarkColumn(QWidget* parent = nullptr);
    ~BookmarkColumn() override;

    // Shows the inputs; true when the column was rebuilt.
    bool setInputs(const BookmarkColumnInputs& inputs);
    const BookmarkColumnInputs& inputs() const { return inputs_; }
    // Inputs that arrived while an editor was open, shown once it closes.
    bool hasPendingInputs() const { return pending_.has_value(); }
    // How often the column was rebuilt from new inputs.
    int rebuildCount() const { return rebuilds_; }
    ColumnID columnID() const { return inputs_.columnIdentity(); }

    // The repository the board shows: drags carry it, and drops from another repository are refused.
    void setRepositoryRoot(const QString& root);
    // Replaces the bookmark action list of the lane menu (by default the board's own list: rename,
    // rebases, push, pull request, tags, pin, hide, delete, abandon).
    void setActionListBuilder(ColumnMenus::ActionListBuilder builder) { actionList_ = std::move(builder); }

    QListView* commitList() const { return list_; }
    // Replaces the platform's drag loop once a drag has its data (tests drive the drop themselves).
    void setDragRunner(std::function<void(QMimeData*)> runner) { dragRunner_ = std::move(runner); }
    // The lane menu's entries as they would open now.
    QList<ColumnMenuEntry> laneMenuEntries();
    // What the menu key (or Shift+F10) opens on the selected commit: the menus of the bookmark
    // chips on its row, one submenu per chip; empty when the row has none.
    QList<ColumnMenuEntry> keyboardChipMenuEntries();
    // What the menu key (or Shift+F10) opens: for a card of this column that is selected, its
    // commit menu with its chips' menus; otherwise the lane's menu, under the header. False when
    // nothing would open.
    bool openKeyboardMenu();
    // Gives the commit list the keyboard (making the column's widgets first if need be).
    void focusCommitList();
    // Opens the header's rename field, as a double click on the name does on a bookmark lane.
    void beginRename();
    bool isRenaming() const { return nameEdit_.isOpen(); }
    // The header and list widgets exist (they are made when the column first comes into view).
    bool isMaterialized() const { return materialized_; }
    // Whether the user is typing in one of the column's in-place fields.
    bool isEditing() const;

signals:
    // Left or Right in the commit list: the keyboard moves on to the column `step` places away.
    void neighbourColumnRequested(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the column's own stops: its commits, then its header's controls,
    // and back to its commits. The arrow keys, not Tab, go on to other columns.
    bool focusNextPrevChild(bool next) override;
    // Escape in the header gives the keyboard back to the column's commits.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void apply();
    // Builds the widgets of a column the first time it comes into view: a board of hundreds of
    // columns only pays for the few on screen.
    void materialize();
    // Puts the inputs' rows in the list and the header over them; true when the rows kept their
    // places and only those that changed were replaced.
    bool showRows();
    void applyPending();
    void buildHeader();
    QWidget* buildHeaderLine(QWidget* parent);
    QWidget* buildLaneLine(QWidget* parent);
    QWidget* buildToolsLine(QWidget* parent);
    QWidget* buildTrunkBox(QWidget* parent);
    QWidget* buildMergedBanner(QWidget* parent);
    QWidget* buildConflictLine(QWidget* parent);
    void updateDelegateContext();
    void updateDimming();
    // The list, then the header's controls that take Tab, in the header's own order.
    QList<QWidget*> keyboardStops() const;
    // Puts the focus frame around the header control that has the keyboard, or takes it away.
    void refreshFocusFrame();

    void commitRename(const std::optional<QString>& name);
    void beginTipRename(const InlineBookmarkTip& tip, const QModelIndex& index);
    void commitTipRename(const std::optional<QString>& name);
    void closeTipEditor();
    void showMenu(const QList<ColumnMenuEntry>& entries, const QPoint& globalPos, bool byKeys = false);
    void fillMenu(QMenu* menu, const QList<ColumnMenuEntry>& entries);
    // The menus of the chips on the selected commit's row; one submenu per chip when `nested` (or
    // when there are several).
    QList<ColumnMenuEntry> chipMenus(bool nested);
    QList<ColumnMenuEntry> chipMenus(const JJCommit& commit, bool nested, bool base = false);
    // The commit menu of a card row, followed by `chips` (the menus of bookmark chips on it).
    void showCardMenu(const ColumnRow& row, const QPoint& globalPos, const QList<ColumnMenuEntry>& chips,
                      bool byKeys = false);
    void reportAction(const BookmarkAction& action);

    // The drop target under a point of the list: a commit row, a composition point chip, or the
    // free area around them.
    std::optional<PaintedDropTargets::Target> dropTargetAt(const QPoint& pos);
    bool isFreeAreaTargeted() const;
    // The rules of a row (or the free area) joined with the column's own bookmark drop.
    std::shared_ptr<DropDelegate> withBookmarkDrop(std::shared_ptr<DropDelegate> rowRules);
    void startDrag();
public:
    // A drag from the header's name: every commit of a bookmark lane (none when one of them may not
    // move), so that dropping it on the tip below absorbs the bookmark.
    CommitDragPayload laneDragPayload() const;
    void startLaneDrag();
private:
    CommitDragPayload commitDragPayload(const JJCommit& commit) const;
    // The payload composing from this commit's card would use; none when composing is not offered.
    std::optional<CommitDragPayload> compositionPayload(const JJCommit& commit) const;

    bool handleListKey(QKeyEvent* event);
    std::function<void(QMimeData*)> dragRunner_;
    bool handleListMouse(QMouseEvent* event);
    bool handleListRelease(QMouseEvent* event);
    bool handleListDoubleClick(QMouseEvent* event);
    bool handleListToolTip(QHelpEvent* event);
    // The option a card row is painted with, for asking the card painter what lies under a point.
    QStyleOptionViewItem cardOption(const QModelIndex& index) const;
    std::optional<CommitLinkMatch> cardLinkAt(const QModelIndex& index, const QPoint& pos) const;
    bool isSelectedHere(const QString& changeID) const;
    void selectCard(const ColumnRow& row, Qt::KeyboardModifiers modifiers);
    void handleListContextMenu(QContextMenuEvent* event);

    BookmarkColumnInputs inputs_;
    std::optional<BookmarkColumnInputs> pending_;
    int rebuilds_ = 0;
    // The list holds rows of earlier inputs.
    bool rowsShown_ = false;
    bool built_ = false;
    bool materialized_ = false;
    // The inputs changed what the header shows since it was built.
    bool headerStale_ = false;

    QVBoxLayout* layout_ = nullptr;
    QWidget* header_ = nullptr;
    QListView* list_ = nullptr;
    ColumnRowsModel* model_ = nullptr;
    ColumnRowDelegate* delegate_ = nullptr;
    PaintedDropTargets* drops_ = nullptr;
    CommitCardDelegate* cards_ = nullptr;
    QString repositoryRoot_;
    RoutingRulesStrip* routes_ = nullptr;
    QPointer<QLineEdit> nameField_;
    QPointer<QLineEdit> tipField_;
    ColumnMenus::ActionListBuilder actionList_;

    // View state that outlives new inputs.
    InlineEdit nameEdit_;
    InlineEdit tipEdit_;
    std::optional<QString> tipRenameTarget_;
    RoutingRulesEditor routesEditor_;
    bool showsFiles_ = false;
    bool isDropTargeted_ = false;
    // The number of history commits shown when "Load more" was clicked: further clicks wait
    // until more arrive, so that one page is asked for once.
    std::optional<qsizetype> loadMoreAt_;
    // Where a press on a draggable card or chip began; a move beyond the drag distance drags it.
    struct DragStart {
        QPoint pos;
        QString identity;
        int kind = 0;
        int item = -1;
    };
    std::optional<DragStart> dragStart_;
    // A press on a card that cannot be dragged: pulling it shows the forbidden pointer and why.
    struct RefusedDrag {
        QPoint pos;
        QString reason;
        bool shown = false;
    };
    std::optional<RefusedDrag> refusedDrag_;
    void endRefusedDrag();
    // The pointer over the list: an open hand where a press may start a drag.
    void updateHoverCursor(const QPoint& pos);
    // A press on a card that is already selected selects on release, once no drag has started:
    // dragging one card of a multiple selection carries the whole selection.
    struct PendingSelect {
        QString identity;
        Qt::KeyboardModifiers modifiers;
    };
    std::optional<PendingSelect> pendingSelect_;
    // A press on a summary's link: the link opens when the release lands on the same link.
    std::optional<std::pair<QString, CommitLinkMatch>> pressLink_;
    bool isBookmarkDropTargeted_ = false;
    FocusFrame* focusFrame_ = nullptr;
    // The application's focus signal outlives this column's own part of its destruction.
    QMetaObject::Connection focusWatch_;
    QTimer* wiggle_ = nullptr;
    int wigglePhase_ = 0;
};

} // namespace kelvo
