/*
 * Shows one pending request as a dialog whose buttons merely end it with a result; a single
 * handler on finished turns Accepted into confirm() and every other result into
 * dismissConfirmation().
 */
#include "app/sheets/ConfirmationAlert.h"

#include "app/sheets/SheetLayout.h"
#include "app/viewmodel/RepoViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

ConfirmationAlert::ConfirmationAlert(const ConfirmationRequest& request, RepoViewModel* viewModel, QWidget* parent)
    : QDialog(parent)
    , request_(request)
{
    auto* layout = sheet::makeSheet(this, request.title, 380, 12);
    title_ = sheet::headline(request.title, this);
    layout->addWidget(title_);
    message_ = new QLabel(request.message, this);
    // The message is shown as written: without this QLabel would guess the format and could read
    // markup in it.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    confirm_ = new QPushButton(QStringLiteral("Confirm"), this);
    // Return on a destructive question answers "Cancel".
    cancel_->setDefault(true);
    confirm_->setAutoDefault(false);
    confirm_->setObjectName(QStringLiteral("destructive"));
    QPalette red = confirm_->palette();
    red.setColor(QPalette::ButtonText, QColor(0xd7, 0x3a, 0x32));
    confirm_->setPalette(red);
    layout->addLayout(sheet::buttonRow({cancel_, confirm_}));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    // The handler keeps its own copy of the request, so it answers the question that was shown and
    // needs nothing of the dialog. The view model as context drops the connection if it is
    // destroyed first.
    const ConfirmationRequest answered = request;
    connect(this, &QDialog::finished, viewModel, [viewModel, answered](int result) {
        if (result == QDialog::Accepted)
            viewModel->confirm(answered);
        else
            viewModel->dismissConfirmation(answered.id);
    });
}

QString ConfirmationAlert::title() const
{
    return title_->text();
}

QString ConfirmationAlert::message() const
{
    return message_->text();
}

} // namespace kelvo
