/*
 * Builds sheets whose margins are wider than the style's own, with readable secondary texts, a
 * ready Cancel and confirm row, and a flag for overriding immutability. The text helpers share one
 * plain, wrapping label and differ in font and tone. makeSheet fixes the width and returns the
 * column to fill; fitHeight then fixes the height from the filled column, so it has to run again
 * when the content changes. The frame and the eliding label at the end work in any layout and take
 * their colours and fonts from the widget itself.
 */
#include "app/sheets/SheetLayout.h"
#include "app/shell/BoundaryElide.h"
#include "app/shell/PlainText.h"

#include "app/board/BoardColors.h"
#include "app/board/ColumnStyle.h"

#include <QDialog>
#include <QLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {
namespace sheet {

namespace {

// Plain text format shows characters such as "<" or "&" literally instead of letting QLabel detect
// markup.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

int standardMargin(const QWidget* dialog)
{
    // The style's left margin serves for all four sides: a metric of 11 gives 19 all round.
    return dialog->style()->pixelMetric(QStyle::PM_LayoutLeftMargin) + 8;
}

QVBoxLayout* makeSheet(QDialog* dialog, const QString& windowTitle, int width, int spacing)
{
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(windowTitle);
    dialog->setFixedWidth(width);
    auto* column = new QVBoxLayout(dialog);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    const int margin = standardMargin(dialog);
    column->setContentsMargins(margin, margin, margin, margin);
    return column;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    return plainLabel(text, ColumnStyle::headline(parent->font()), parent);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, ColumnStyle::caption(parent->font()), parent);
    makeSecondary(label);
    return label;
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, ColumnStyle::caption2(parent->font()), parent);
    makeSecondary(label);
    return label;
}

void makeSecondary(QWidget* widget)
{
    // The placeholder tone of most palettes is text at half strength, under 4.5:1 on the window:
    // it is strengthened just enough to read.
    boardColors::showReadable(widget, QPalette::PlaceholderText);
}

QHBoxLayout* buttonRow(const QList<QPushButton*>& buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

// Cancel is already wired to reject, but the confirm button does nothing until the caller connects
// it through `confirm`. That pointer is written unconditionally, so it must not be null.
QHBoxLayout* cancelAndConfirm(QDialog* dialog, const QString& confirmTitle, QPushButton** confirm)
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    // Buttons in a dialog are auto-default, which would let a focused Cancel take over Enter.
    // Switched off, Enter stays with the confirm button.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(confirmTitle, dialog);
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    *confirm = ok;
    return buttonRow({cancel, ok});
}

QWidget* immutableFlag(QWidget* parent)
{
    auto* flag = new QWidget(parent);
    // The board's orange, which is made to read on the window's ground in either scheme.
    const QColor orange = boardColors::orange(flag->palette());
    flag->setObjectName(QStringLiteral("immutableFlag"));
    auto* row = new QHBoxLayout(flag);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* text = new QLabel(QStringLiteral("Immutable \u2014 overriding"), flag);
    text->setFont(ColumnStyle::caption(flag->font()));
    // Only this label's copy of the palette changes, so the orange does not spread to the rest of
    // the sheet.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, orange);
    text->setPalette(palette);
    // A padlock drawn here: icon themes disagree on its name and some have none.
    const int side = text->fontMetrics().height();
    const qreal ratio = flag->devicePixelRatioF();
    QPixmap lock(QSize(side, side) * ratio);
    lock.setDevicePixelRatio(ratio);
    lock.fill(Qt::transparent);
    {
        // The painter has a block of its own so that it has finished before the pixmap is handed
        // to the label.
        QPainter p(&lock);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = side * 0.62;
        const qreal left = (side - w) / 2;
        const QRectF body(left, side * 0.45, w, side * 0.45);
        p.setPen(QPen(orange, side * 0.11));
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse,
        // from its right end to its left. With a side of 20 the ellipse spans 2.4 to 14.8 and the
        // half ends at 8.6, where the two straight lines take over down to 10, inside the body
        // that starts at 9.
        p.drawArc(QRectF(left + w * 0.18, side * 0.12, w * 0.64, side * 0.62), 0, 180 * 16);
        p.drawLine(QPointF(left + w * 0.18, side * 0.43), QPointF(left + w * 0.18, side * 0.5));
        p.drawLine(QPointF(left + w * 0.82, side * 0.43), QPointF(left + w * 0.82, side * 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(orange);
        // Drawn last, the filled body covers the lower ends of the shackle.
        p.drawRoundedRect(body, 1.5, 1.5);
    }
    auto* icon = new QLabel(flag);
    icon->setPixmap(lock);
    row->addWidget(icon);
    row->addWidget(text);
    return flag;
}

QPixmap warningGlyph(const QColor& color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Set before the painter opens, so that all coordinates below are logical pixels whatever the
    // screen's ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath triangle;
    triangle.moveTo(s / 2, s * 0.06);
    triangle.lineTo(s * 0.97, s * 0.92);
    triangle.lineTo(s * 0.03, s * 0.92);
    triangle.closeSubpath();
    p.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(triangle);
    // The mark is cut out of the triangle, as in a filled symbol.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // In Clear mode the pen's colour has no effect; only the shape it covers becomes transparent.
    // At size 100 the bar runs from 38 to 62, and the dot at 78 is 11 across, made by the round
    // cap.
    p.setPen(QPen(Qt::black, s * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.62));
    p.drawPoint(QPointF(s / 2, s * 0.78));
    return pixmap;
}

QColor red(const QPalette& palette)
{
    return boardColors::red(palette);
}

QColor orange(const QPalette& palette)
{
    return boardColors::orange(palette);
}

void fitHeight(QDialog* dialog)
{
    QLayout* layout = dialog->layout();
    if (!layout)
        return;
    // Brings the layout up to date before it is measured.
    layout->activate();
    const int width = dialog->width();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    // The height never falls below the layout's minimum: a computed 210 against a minimum of 240
    // gives 240. Being fixed, it also stops the user from resizing the sheet vertically.
    dialog->setFixedHeight(std::max(height, layout->totalMinimumSize().height()));
}

} // namespace sheet

OutlinedFrame::OutlinedFrame(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Keeps the contents one pixel in, clear of the outline that paintEvent draws.
    setContentsMargins(1, 1, 1, 1);
}

void OutlinedFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(boardColors::separator(palette()), 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel of inset puts the centre of the one-pixel line on pixel centres, so straight
    // edges stay crisp and are not clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text)
{
    setTextFormat(Qt::PlainText);
    // The label's plain text format does not extend to its tooltip, where Qt detects markup by
    // itself, so the text goes through plainTooltip.
    setToolTip(plainTooltip(text));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // The minimum width depends on the font and not on the text: room for one character on either
    // side of the ellipsis.
    return {fontMetrics().horizontalAdvance(QStringLiteral("a…z")), QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::elide()
{
    const int width = contentsRect().width();
    // Works from the full text each time, so widening restores what was cut. Without a positive
    // width there is nothing to fit into, and the text is set whole until a resize.
    setText(width > 0 ? elideAtBoundary(fontMetrics(), full_, width, Qt::ElideMiddle) : full_);
}

} // namespace kelvo
