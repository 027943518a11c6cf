/*
 * Draws an accent frame over its parent, around one followed widget. `follow` swaps the event
 * filter over to the new target and shows the frame; from then on the filter calls `place`
 * whenever that target moves or changes size.
 */
#include "app/board/FocusFrame.h"

#include "app/board/ColumnStyle.h"

#include <QEvent>
#include <QPainter>

namespace kelvo {

FocusFrame::FocusFrame(QWidget* parent, int outset, double radius)
    : QWidget(parent), outset_(outset), radius_(radius)
{
    setObjectName(QStringLiteral("focusFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusFrame::follow(const QWidget* target)
{
    if (target_ != target) {
        if (target_)
            const_cast<QWidget*>(target_.data())->removeEventFilter(this);
        target_ = target;
        if (target_ && target_ != parentWidget())
            const_cast<QWidget*>(target_.data())->installEventFilter(this);
    }
    if (!target) {
        hide();
        return;
    }
    place();
    show();
    raise();
    update();
}

void FocusFrame::place()
{
    const QPoint at = target_ == parentWidget() ? QPoint(0, 0) : target_->mapTo(parentWidget(), QPoint(0, 0));
    // The target's rectangle is mapped into the parent's coordinates first, so the parent must be
    // its ancestor. With an outset of 3, a 20 by 10 target at (50, 40) gets a 26 by 16 frame at
    // (47, 37).
    setGeometry(QRect(at, target_->size()).adjusted(-outset_, -outset_, outset_, outset_));
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A layout that moves or resizes the framed widget takes the frame along.
    if (watched == target_ && isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    return false;
}

void FocusFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ColumnStyle::paintFocusFrame(painter, QRectF(rect()), palette(), radius_);
}

} // namespace kelvo
