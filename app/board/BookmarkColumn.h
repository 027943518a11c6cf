#pragma once

#include "app/board/BookmarkColumnInputs.h"
#include "app/board/ColumnMenus.h"
#include "app/board/InlineEdit.h"
#include "app/board/RoutingRulesEditor.h"

#include <QFrame>
#include <QPointer>

#include <optional>

class QAbstractItemDelegate;
class QLineEdit;
class QListView;
class QToolButton;
class QVBoxLayout;

namespace kelvo {

class ColumnRowDelegate;
class ColumnRowsModel;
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

    // The commit card painter for card rows.
    void setCardDelegate(QAbstractItemDelegate* delegate);
    // The bookmark action list of the lane menu (rename, rebase, push, pull request, board items).
    void setActionListBuilder(ColumnMenus::ActionListBuilder builder) { actionList_ = std::move(builder); }

    QListView* commitList() const { return list_; }
    // The lane menu's entries as they would open now.
    QList<ColumnMenuEntry> laneMenuEntries();
    // Opens the header's rename field, as a double click on the name does on a bookmark lane.
    void beginRename();
    bool isRenaming() const { return nameEdit_.isOpen(); }
    // Whether the user is typing in one of the column's in-place fields.
    bool isEditing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void apply();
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
    // The diff button's title and colour follow the diff column and the selection.
    void updateDiffButton();

    void commitRename(const std::optional<QString>& name);
    void beginTipRename(const InlineBookmarkTip& tip, const QModelIndex& index);
    void commitTipRename(const std::optional<QString>& name);
    void closeTipEditor();
    void showMenu(const QList<ColumnMenuEntry>& entries, const QPoint& globalPos);
    void reportAction(const BookmarkAction& action);

    bool handleListKey(QKeyEvent* event);
    bool handleListMouse(QMouseEvent* event);
    bool handleListDoubleClick(QMouseEvent* event);
    void handleListContextMenu(QContextMenuEvent* event);

    BookmarkColumnInputs inputs_;
    std::optional<BookmarkColumnInputs> pending_;
    int rebuilds_ = 0;
    bool built_ = false;

    QVBoxLayout* layout_ = nullptr;
    QWidget* header_ = nullptr;
    QListView* list_ = nullptr;
    ColumnRowsModel* model_ = nullptr;
    ColumnRowDelegate* delegate_ = nullptr;
    RoutingRulesStrip* routes_ = nullptr;
    QPointer<QLineEdit> nameField_;
    QPointer<QLineEdit> tipField_;
    QPointer<QToolButton> diffButton_;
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
};

} // namespace kelvo
