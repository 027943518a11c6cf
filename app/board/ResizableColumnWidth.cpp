/*
 * Lets the user drag a column wider or narrower at its right edge and keeps the chosen width in
 * the preferences. The handle turns pointer positions into a total translation; the column hands
 * that to its drag, which adds it to the starting width and clamps the sum, and the result becomes
 * the content's fixed width. A press has to begin the drag and a release has to end it, since only
 * the end writes the preference and lets widths stored elsewhere in again.
 */
#include "app/board/ResizableColumnWidth.h"

#include "app/board/BoardColors.h"

#include "ZUVer/persistence/Preferences.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace kelvo {

ColumnWidthSpec ColumnWidthSpec::forColumn(const ColumnID& column)
{
    return {QStringLiteral("kelvo.columnWidth.") + column.storageKey(), 260, 200, 1000};
}

ColumnWidthSpec ColumnWidthSpec::hiddenColumn()
{
    return {QStringLiteral("kelvo.columnWidth.hidden"), 320, 200, 1000};
}

ColumnWidthSpec ColumnWidthSpec::diffColumn()
{
    return {QStringLiteral("kelvo.diffColumnWidth"), 600, 320, 2200};
}

double ColumnWidthSpec::clamp(double proposed) const
{
    double width = proposed <= minWidth ? minWidth : proposed;
    if (width > maxWidth)
        width = maxWidth;
    return width;
}

double ColumnWidthSpec::storedWidth(const Preferences& preferences) const
{
    const std::optional<double> stored = preferences.number(key);
    return stored && std::isfinite(*stored) ? *stored : defaultWidth;
}

double ColumnWidthSpec::storedWidth(const QJsonObject& stored) const
{
    const QJsonValue value = stored.value(key);
    // Only a JSON number counts: a missing key or a width held as the string "300" gives the
    // default.
    return value.isDouble() && std::isfinite(value.toDouble()) ? value.toDouble() : defaultWidth;
}

double ColumnWidthDrag::change(double currentWidth, double translation, const ColumnWidthSpec& spec)
{
    // The start is taken once and kept until end(). From 260 in 200..1000, a translation of -100
    // makes 160, which is held to 200, and coming back to -30 makes 230.
    if (!startWidth_)
        startWidth_ = currentWidth;
    return spec.clamp(*startWidth_ + translation);
}

ResizableColumn::ResizableColumn(QWidget* content, ColumnWidthSpec spec, Preferences* preferences, QWidget* parent)
    : QWidget(parent), content_(content), spec_(std::move(spec)), preferences_(preferences)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_);
    handle_ = new ColumnResizeHandle(this);
    layout->addWidget(handle_);
    applyWidth(preferences_ ? spec_.storedWidth(*preferences_) : spec_.defaultWidth);
    if (preferences_) {
        connect(preferences_, &Preferences::valueChanged, this, [this](const QString& key) {
            // A width stored elsewhere during a drag is passed over, so that it does not pull the
            // column's edge away from the pointer.
            if (key == spec_.key && !drag_.isActive())
                applyWidth(spec_.storedWidth(*preferences_));
        });
    }
}

void ResizableColumn::applyWidth(double width)
{
    width_ = width;
    // width_ keeps the fraction while the widget gets whole pixels (260.5 becomes 261), so the
    // next drag starts from the exact width.
    content_->setFixedWidth(static_cast<int>(std::lround(width)));
}

void ResizableColumn::dragTo(double translation)
{
    applyWidth(drag_.change(width_, translation, spec_));
}

void ResizableColumn::endDrag()
{
    if (!drag_.isActive())
        return;
    drag_.end();
    // One write per drag: the file is rewritten under a lock, far too slow for every mouse move.
    if (preferences_ && preferences_->number(spec_.key) != width_)
        preferences_->setValue(spec_.key, width_);
}

ColumnResizeHandle::ColumnResizeHandle(ResizableColumn* column) : QWidget(column), column_(column)
{
    setFixedWidth(static_cast<int>(ColumnWidthSpec::gutterWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Drag to resize this column"));
    setAccessibleName(QStringLiteral("Column width"));
}

void ColumnResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(boardColors::withAlpha(boardColors::secondary(palette()), 0.35));
    const QRectF grip(width() / 2.0 - 2, height() / 2.0 - 24, 4, 48);
    painter.drawRoundedRect(grip, 2, 2);
}

void ColumnResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Global coordinates, because the handle itself moves as the column widens and a local
    // position would shift with it.
    pressX_ = event->globalPosition().x();
    column_->dragTo(0);
    event->accept();
}

void ColumnResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressX_)
        return;
    column_->dragTo(event->globalPosition().x() - *pressX_);
    event->accept();
}

void ColumnResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressX_ || event->button() != Qt::LeftButton)
        return;
    // The release position counts too, and has to be applied before endDrag(): a dragTo() after it
    // would begin a new drag.
    column_->dragTo(event->globalPosition().x() - *pressX_);
    pressX_.reset();
    column_->endDrag();
    event->accept();
}

} // namespace kelvo
