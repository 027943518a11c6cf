/*
 * Builds the editor for one commit's description and decides when it can be saved. Save is enabled
 * only while the text differs from the current message, and a click hands the text to the callback
 * before the dialog accepts. An event filter on the editor turns Ctrl+Return into that same click.
 */
#include "app/sheets/DescribeCommitSheet.h"
#include "app/shell/ReadableChrome.h"

#include "app/sheets/SheetLayout.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

DescribeCommitSheet::DescribeCommitSheet(const QString& changeID, const QString& currentMessage,
                                         const QString& startMessage, bool isImmutable,
                                         std::function<void(const QString&)> onSave, QWidget* parent)
    : QDialog(parent)
    , currentMessage_(currentMessage)
    , onSave_(std::move(onSave))
{
    auto* layout = sheet::makeSheet(this, QStringLiteral("Describe Commit"), 480, 12);
    setFixedHeight(260);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = sheet::headline(QStringLiteral("Describe ") + changeID.left(12), this);
    title->setWordWrap(false);
    header->addWidget(title);
    if (isImmutable) {
        flag_ = sheet::immutableFlag(this);
        header->addWidget(flag_);
    }
    header->addStretch(1);
    layout->addLayout(header);
    editor_ = new QPlainTextEdit(this);
    editor_->setPlainText(startMessage);
    editor_->setFont(readableChrome::fixedFont());
    editor_->setMinimumHeight(120);
    // Tab moves on to the buttons instead of writing a tab into the description.
    editor_->setTabChangesFocus(true);
    editor_->installEventFilter(this);
    layout->addWidget(editor_, 1);
    layout->addLayout(sheet::cancelAndConfirm(this, QStringLiteral("Save"), &save_));
    // The comparison is with the current message, not the start message, so a refused edit put
    // back in the editor can be saved again without typing.
    const auto update = [this] { save_->setEnabled(editor_->toPlainText() != currentMessage_); };
    connect(editor_, &QPlainTextEdit::textChanged, this, update);
    // The signal is connected after setPlainText, so the first state of Save has to be set by
    // hand.
    update();
    connect(save_, &QPushButton::clicked, this, [this] {
        if (editor_->toPlainText() == currentMessage_)
            return;
        onSave_(editor_->toPlainText());
        accept();
    });
}

bool DescribeCommitSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Return writes a line break in the editor; Ctrl+Return saves.
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            if (save_->isEnabled())
                save_->click();
            // The key is consumed even while Save is disabled, so it does not reach the editor as
            // input.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kelvo
