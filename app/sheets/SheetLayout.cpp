#include "app/sheets/SheetLayout.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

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
    auto* flag = new QLabel(parent);
    flag->setText(QStringLiteral("\U0001F512 Immutable \u2014 overriding"));
    QFont font = flag->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    flag->setFont(font);
    QPalette palette = flag->palette();
    palette.setColor(QPalette::WindowText, QColor(0xf0, 0x8a, 0x00));
    flag->setPalette(palette);
    flag->setObjectName(QStringLiteral("immutableFlag"));
    return flag;
}

void outline(QWidget* widget)
{
    if (auto* frame = qobject_cast<QFrame*>(widget)) {
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Plain);
    }
}

} // namespace kelvo::sheet
