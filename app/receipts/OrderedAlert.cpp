/*
 * A dialog made of a bold title, an optional message and a row of buttons, where a button's
 * position in the given list is its identity. Position 0 rejects the dialog; a higher one accepts
 * it and then emits buttonPressed with that position.
 */
#include "app/receipts/OrderedAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

OrderedAlert::OrderedAlert(const QString& title, const QString& message, const QStringList& buttons, QWidget* parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    title_ = new QLabel(title, this);
    // Plain text keeps Qt from reading markup into the string, so characters such as angle
    // brackets appear as written.
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setWordWrap(true);
    column->addWidget(title_);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setMinimumWidth(380);
    column->addWidget(message_);
    setMessage(message);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The handler captures i by value, so each button keeps its own position. With the buttons
    // Cancel and Recover, Cancel rejects and Recover emits buttonPressed(1).
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons[i], this);
        // No button is the default: Return must not confirm a rewrite by accident.
        button->setAutoDefault(false);
        row->addWidget(button);
        buttons_.append(button);
        connect(button, &QPushButton::clicked, this, [this, i] {
            // Closed before the answer, so that the answer may open another alert.
            if (i == 0) {
                reject();
                return;
            }
            accept();
            emit buttonPressed(i);
        });
    }
    column->addLayout(row);
}

void OrderedAlert::setMessage(const QString& message)
{
    message_->setText(message);
    // Hiding an empty message keeps the layout from leaving a gap for it.
    message_->setVisible(!message.isEmpty());
}

QString OrderedAlert::title() const
{
    return title_->text();
}

QString OrderedAlert::message() const
{
    return message_->text();
}

} // namespace kelvo
