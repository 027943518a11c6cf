#include "app/board/DropTarget.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QToolTip>

namespace kelvo {

namespace {

bool carriesBoardItem(const DropInfo& info)
{
    return info.hasCommit || info.hasBookmark || info.hasLaneMarker;
}

Qt::DropAction actionOf(DropOperation operation)
{
    switch (operation) {
    case DropOperation::move:
        return Qt::MoveAction;
    case DropOperation::copy:
        return Qt::CopyAction;
    case DropOperation::forbidden:
        break;
    }
    return Qt::IgnoreAction;
}

} // namespace

DropTarget::DropTarget(QWidget* widget, QString repositoryRoot, DelegateAt delegateAt)
    : QObject(widget), widget_(widget), repositoryRoot_(std::move(repositoryRoot)), delegateAt_(std::move(delegateAt))
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

DropTarget::DropTarget(QWidget* widget, QString repositoryRoot, std::shared_ptr<DropDelegate> delegate)
    : DropTarget(widget, std::move(repositoryRoot), [delegate](const QPoint&) { return delegate; })
{
}

void DropTarget::leave(const DropInfo& info)
{
    if (auto previous = std::exchange(hovered_, nullptr))
        previous->dropExited(info);
}

void DropTarget::showAtPointer(QWidget* widget, const QPoint& position, const QString& text)
{
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // The tip keeps its place only while the pointer stays within this small square around the
    // point it was shown for: the same text asked for elsewhere is moved there, not left behind.
    const QRect here(position - QPoint(2, 2), QSize(5, 5));
    QToolTip::showText(widget->mapToGlobal(position), text, widget, here);
}

void DropTarget::showRefusal(const QPoint& position, const QString& reason)
{
    if (!widget_)
        return;
    if (reason.isEmpty()) {
        // Also a refusal another widget showed on the way here (a column's header says where its
        // drops go): it must not stay beside a drop this target takes.
        if (showsRefusal_ || QToolTip::isVisible())
            QToolTip::hideText();
        showsRefusal_ = false;
        return;
    }
    // Beside the forbidden cursor, where the eye already is, for the target under it now.
    showAtPointer(widget_, position, reason);
    showsRefusal_ = true;
}

void DropTarget::hover(QDropEvent* event, const DropInfo& info)
{
    std::shared_ptr<DropDelegate> under = delegateAt_ ? delegateAt_(event->position().toPoint()) : nullptr;
    if (under != hovered_) {
        leave(info);
        if (under && under->validateDrop(info)) {
            hovered_ = under;
            hovered_->dropEntered(info);
        }
    }
    const DropOperation operation = hovered_ ? hovered_->dropUpdated(info) : DropOperation::forbidden;
    if (operation == DropOperation::forbidden) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        QString reason = under ? under->refusal(info) : DropRefusals::nothingHere;
        if (reason.isEmpty())
            reason = DropRefusals::nothingHere;
        showRefusal(event->position().toPoint(), reason);
        return;
    }
    // A drop that would move more than what is dragged says so where the eye is.
    showRefusal(event->position().toPoint(), hovered_->note(info));
    event->setDropAction(actionOf(operation));
    event->accept();
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != widget_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        const DropInfo info = DropInfo::from(enter->mimeData(), repositoryRoot_, enter->modifiers());
        if (!carriesBoardItem(info)) {
            enter->ignore();
            return true;
        }
        hover(enter, info);
        // An ignored enter would end the drag's visit: keep it, so that moving on to another row
        // (or releasing the copy modifier) can still find a target.
        enter->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        hover(move, DropInfo::from(move->mimeData(), repositoryRoot_, move->modifiers()));
        return true;
    }
    case QEvent::DragLeave:
        leave(DropInfo{});
        showRefusal({}, QString());
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const DropInfo info = DropInfo::from(drop->mimeData(), repositoryRoot_, drop->modifiers());
        std::shared_ptr<DropDelegate> under = delegateAt_ ? delegateAt_(drop->position().toPoint()) : nullptr;
        if (under != hovered_)
            leave(info);
        hovered_.reset();
        bool accepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
        if (carriesBoardItem(info) && under && under->validateDrop(info)) {
            action = actionOf(under->dropUpdated(info));
            accepted = under->performDrop(info);
        } else if (under) {
            // Still lets the target drop its highlight.
            under->dropExited(info);
        }
        if (accepted) {
            showRefusal({}, QString());
            drop->setDropAction(action == Qt::IgnoreAction ? Qt::MoveAction : action);
            drop->accept();
        } else {
            // A refused release says why, where it happened.
            QString reason = carriesBoardItem(info) && under ? under->refusal(info) : QString();
            if (reason.isEmpty() && carriesBoardItem(info))
                reason = DropRefusals::nothingHere;
            showsRefusal_ = false;
            showRefusal(drop->position().toPoint(), reason);
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace kelvo
