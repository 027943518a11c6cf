#include "app/sheets/SheetLayout.h"

#include <QDialog>
#include <QLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo::sheet {

namespace {

void secondary(QLabel* label, qreal scale)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.62f);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

} // namespace

QVBoxLayout* column(QDialog* dialog, int width)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const int margin = dialog->style()->pixelMetric(QStyle::PM_LayoutLeftMargin) + 8;
    layout->setContentsMargins(margin, margin, margin, margin);
    dialog->setFixedWidth(width);
    return layout;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    secondary(label, 0.9);
    return label;
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    secondary(label, 0.82);
    return label;
}

QHBoxLayout* buttonRow(const QList<QPushButton*>& buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

QHBoxLayout* cancelAndConfirm(QDialog* dialog, const QString& confirmTitle, QPushButton** confirm)
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(confirmTitle, dialog);
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    *confirm = ok;
    return buttonRow({cancel, ok});
}

QWidget* immutableFlag(QWidget* parent)
{
    const QColor orange(0xf0, 0x8a, 0x00);
    auto* flag = new QWidget(parent);
    flag->setObjectName(QStringLiteral("immutableFlag"));
    auto* row = new QHBoxLayout(flag);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* text = new QLabel(QStringLiteral("Immutable \u2014 overriding"), flag);
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    text->setFont(font);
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
        QPainter p(&lock);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = side * 0.62;
        const qreal left = (side - w) / 2;
        const QRectF body(left, side * 0.45, w, side * 0.45);
        p.setPen(QPen(orange, side * 0.11));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(left + w * 0.18, side * 0.12, w * 0.64, side * 0.62), 0, 180 * 16);
        p.drawLine(QPointF(left + w * 0.18, side * 0.43), QPointF(left + w * 0.18, side * 0.5));
        p.drawLine(QPointF(left + w * 0.82, side * 0.43), QPointF(left + w * 0.82, side * 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(orange);
        p.drawRoundedRect(body, 1.5, 1.5);
    }
    auto* icon = new QLabel(flag);
    icon->setPixmap(lock);
    row->addWidget(icon);
    row->addWidget(text);
    return flag;
}

void fitHeight(QDialog* dialog)
{
    QLayout* layout = dialog->layout();
    layout->activate();
    const int width = dialog->width();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    dialog->setFixedHeight(std::max(height, layout->totalMinimumSize().height()));
}

void outline(QWidget* widget)
{
    if (auto* frame = qobject_cast<QFrame*>(widget)) {
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Plain);
    }
}

} // namespace kelvo::sheet
