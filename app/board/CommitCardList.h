#pragma once

#include "app/board/CommitCardContent.h"
#include "app/board/CommitCardDelegate.h"
#include "app/board/CommitCardListModel.h"
#include "app/board/DragPayloads.h"
#include "app/board/DropRules.h"
#include "app/board/PaintedDropTargets.h"
#include "app/viewmodel/ColumnID.h"

#include <QListView>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;

namespace kelvo {

class SelectionStore;

// A column's commit list: the painted cards of CommitCardDelegate over a CommitCardListModel, with
// what a person does to a card. A click reports the card and the held modifiers (Ctrl, Shift and
// Alt; nothing else); the second click of a double click reports again and then shows the diff; a
// right click opens the card's menu; a drag carries the payload the column gives for the card; a
// drop on a card goes through the row's drop rules. The list repaints when the selection changes.
class CommitCardList : public QListView {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const CommitCardItem&, Qt::KeyboardModifiers)> onSelect;
        // Which menu items the column offers, and where the chosen one goes.
        CommitCardMenuCallbacks menu;
        std::function<void(const CommitCardItem&, CommitCardCommand)> onMenuCommand;
        // The payload of a drag that starts on a card; absent: cards are not draggable.
        std::function<CommitDragPayload(const CommitCardItem&)> dragPayload;
        // Commits dropped on a card (refused on the dragged commit's own card); absent: cards take
        // no commit drops.
        std::function<void(const CommitDragPayload&, const QString& targetCommitID, bool isCopy)> onDropCommit;
        // Replaces the commit-row rule for a card (a bookmark column's rows also take lane markers).
        std::function<std::shared_ptr<DropDelegate>(const CommitCardItem&, std::function<void(bool)> setTargeted)>
            rowDropDelegate;
        // The rule for drops on the list's free area.
        std::shared_ptr<DropDelegate> listAreaDropDelegate;
    };

    // Drags started here carry `repositoryRoot`, and only drags carrying it are taken: a list without
    // a root takes no drops at all.
    CommitCardList(SelectionStore* selection, ColumnID column, QString repositoryRoot, QWidget* parent = nullptr);

    CommitCardListModel* cardModel() const { return model_; }
    CommitCardDelegate* cardDelegate() const { return delegate_; }
    const ColumnID& columnID() const { return column_; }

    void setCallbacks(Callbacks callbacks);
    void setRepositoryRoot(const QString& root);

    // How a started drag is carried out: QDrag::exec unless a test delivers the item itself. The
    // runner owns the item.
    void setDragRunner(std::function<void(QMimeData*)> runner) { dragRunner_ = std::move(runner); }

    // Where a click on a summary's link goes: the desktop's handler for http and https links unless
    // a test takes them.
    void setLinkOpener(std::function<void(const CommitLinkMatch&)> opener) { linkOpener_ = std::move(opener); }

    // The card whose row shows the drop outline, if any.
    std::optional<QString> targetedCommitID() const;
    // The menu opened last (while it is open), so that a test can choose from it.
    QMenu* openMenu() const { return openMenu_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<CommitCardItem> itemAt(const QPoint& position) const;
    std::optional<PaintedDropTargets::Target> dropTargetAt(const QPoint& position);
    void select(const CommitCardItem& item, Qt::KeyboardModifiers modifiers);
    void startDrag(const CommitCardItem& item, const QModelIndex& index);
    void openLink(const CommitLinkMatch& link);

    QPointer<SelectionStore> selection_;
    ColumnID column_;
    CommitCardListModel* model_;
    CommitCardDelegate* delegate_;
    PaintedDropTargets* drops_;
    Callbacks callbacks_;
    std::function<void(QMimeData*)> dragRunner_;
    std::function<void(const CommitLinkMatch&)> linkOpener_;
    std::optional<QPoint> pressPosition_;
    QPointer<QMenu> openMenu_;
};

} // namespace kelvo
