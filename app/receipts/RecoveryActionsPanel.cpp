/*
 * Shows the inspect, preview and recover controls of a receipt without deciding anything. Button
 * clicks leave as signals; RecoveryActions starts the work and answers by calling render with the
 * whole state again. A confirmation goes through openAlert, updateAlert while it stays open, and
 * closeAlert; the user's answer comes back as alertCancelled or alertConfirmed.
 */
#include "app/receipts/RecoveryActionsPanel.h"

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReceiptItemsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

RecoveryActionsPanel::RecoveryActionsPanel(Texts texts, QWidget* parent) : QWidget(parent), texts_(std::move(texts))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* buttons = new QHBoxLayout;
    inspect_ = new QPushButton(receiptItems::tr("Inspect Current State"), this);
    preview_ = new QPushButton(texts_.previewButton, this);
    // Push buttons in a QDialog are auto-default, so without this Return could press one of them.
    for (QPushButton* button : {inspect_, preview_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    previewBox_ = new QWidget(this);
    auto* previewColumn = new QVBoxLayout(previewBox_);
    previewColumn->setContentsMargins(0, 4, 0, 4);
    previewColumn->setSpacing(6);
    previewView_ = new ReceiptItemsView(previewBox_);
    previewColumn->addWidget(previewView_);
    // Inside previewBox_, so that hiding the preview hides the recover button with it.
    recover_ = new QPushButton(texts_.recoverButton, previewBox_);
    recover_->setAutoDefault(false);
    previewColumn->addWidget(recover_, 0, Qt::AlignLeft);
    column->addWidget(previewBox_);

    error_ = ReceiptItemsView::makeLabel(ReceiptLine{{}, ReceiptLine::Tone::error}, this);
    column->addWidget(error_);
    inspectionView_ = new ReceiptItemsView(this);
    column->addWidget(inspectionView_);

    connect(inspect_, &QPushButton::clicked, this, &RecoveryActionsPanel::inspectPressed);
    connect(preview_, &QPushButton::clicked, this, &RecoveryActionsPanel::previewPressed);
    connect(recover_, &QPushButton::clicked, this, &RecoveryActionsPanel::recoverPressed);
    render(false, false, std::nullopt, std::nullopt, std::nullopt);
}

// Takes the full state on each call: an absent value hides its section, whose old items stay until
// the next setItems. With inspecting true, the three buttons are disabled and the first reads
// "Inspecting…"; RecoveryActions sets that flag for a preview as well.
void RecoveryActionsPanel::render(bool inspecting, bool isMutating, const std::optional<ReceiptItems>& preview,
                                  const std::optional<QString>& error, const std::optional<ReceiptItems>& inspection)
{
    const bool idle = !inspecting && !isMutating;
    inspect_->setText(inspecting ? receiptItems::tr("Inspecting…") : receiptItems::tr("Inspect Current State"));
    inspect_->setEnabled(idle);
    preview_->setEnabled(idle);
    recover_->setEnabled(idle);
    previewBox_->setVisible(preview.has_value());
    if (preview)
        previewView_->setItems(*preview);
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    inspectionView_->setVisible(inspection.has_value());
    if (inspection)
        inspectionView_->setItems(*inspection);
}

void RecoveryActionsPanel::openAlert(const QString& message, bool confirmEnabled)
{
    closeAlert();
    alert_ = new OrderedAlert(texts_.alertTitle, message, {receiptItems::tr("Cancel"), texts_.alertConfirm}, window());
    // The alert deletes itself once closed and the QPointer alert_ then turns null, which the
    // checks in updateAlert and closeAlert rely on.
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->button(1)->setEnabled(confirmEnabled);
    connect(alert_, &QDialog::rejected, this, &RecoveryActionsPanel::alertCancelled);
    connect(alert_, &OrderedAlert::buttonPressed, this, &RecoveryActionsPanel::alertConfirmed);
    alert_->open();
}

void RecoveryActionsPanel::updateAlert(const std::optional<QString>& message, bool confirmEnabled)
{
    if (!alert_)
        return;
    alert_->setMessage(message.value_or(QString()));
    alert_->button(1)->setEnabled(confirmEnabled);
}

void RecoveryActionsPanel::closeAlert()
{
    if (!alert_)
        return;
    // Closed by the receipt, not by the user: no answer is reported.
    OrderedAlert* alert = alert_;
    alert_ = nullptr;
    // Has to come before close: closing a visible QDialog emits rejected, which would reach the
    // owner as alertCancelled.
    alert->disconnect(this);
    alert->close();
}

} // namespace kelvo
