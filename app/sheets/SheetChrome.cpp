/*
 * Builds the shared pieces of a sheet from plain Qt widgets: the window-modal column, its texts,
 * the trailing buttons and the warning triangle, plus an outlined frame and a label that elides in
 * its middle. The rows go into the column that makeSheet returns, and fitHeight belongs after
 * them, because it measures whatever the layout holds at that moment. The eliding label keeps its
 * full text beside the shown one, so that a resize can shorten it afresh.
 */
#include "app/sheets/SheetChrome.h"

#include "app/board/BoardColors.h"
#include "app/board/ColumnStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kelvo {

namespace SheetChrome {

QVBoxLayout* makeSheet(QDialog* dialog, const QString& windowTitle, int width, int spacing)
{
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(windowTitle);
    dialog->setFixedWidth(width);
    auto* column = new QVBoxLayout(dialog);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    return column;
}

void fitHeight(QDialog* dialog)
{
    QLayout* layout = dialog->layout();
    if (!layout)
        return;
    // Applies pending layout changes first, so rows just added or texts just changed count in the
    // measurement.
    layout->activate();
    // Wrapped labels make the height depend on the width; the plain size hint would assume a
    // preferred width instead of the fixed one.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                   : layout->totalSizeHint().height();
    dialog->resize(dialog->width(), height);
}

QLabel* title(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ColumnStyle::headline(parent->font()));
    label->setWordWrap(true);
    return label;
}

QLabel* help(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ColumnStyle::caption(parent->font()));
    label->setWordWrap(true);
    makeSecondary(label);
    return label;
}

void makeSecondary(QWidget* widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

QPixmap warningGlyph(const QColor& color, int size, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels but painted in logical ones: size 16 at ratio 2
    // gives 32 by 32 pixels, while the coordinates below still run from 0 to 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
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

} // namespace SheetChrome

OutlinedFrame::OutlinedFrame(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(1, 1, 1, 1);
}

void OutlinedFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(boardColors::separator(palette()), 1));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half a pixel of inset keeps the line inside: in a frame
    // 100 wide it runs from 0.5 to 99.5 and covers the outermost pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text)
{
    setTextFormat(Qt::PlainText);
    setToolTip(text);
    // With the Ignored policy a long text cannot widen the sheet; the label takes the width its
    // layout gives.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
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
    // Eliding starts from full_, not from the shown text, so characters come back when the label
    // widens.
    setText(width > 0 ? fontMetrics().elidedText(full_, Qt::ElideMiddle, width) : full_);
}

} // namespace kelvo
