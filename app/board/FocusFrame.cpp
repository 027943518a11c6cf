#include "app/board/FocusFrame.h"

#include "app/board/ColumnStyle.h"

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
    if (!target) {
        hide();
        return;
    }
    const QPoint at = target == parentWidget() ? QPoint(0, 0) : target->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(at, target->size()).adjusted(-outset_, -outset_, outset_, outset_));
    show();
    raise();
    update();
}

void FocusFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ColumnStyle::paintFocusFrame(painter, QRectF(rect()), palette(), radius_);
}

} // namespace kelvo
