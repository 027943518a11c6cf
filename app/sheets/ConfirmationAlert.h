#pragma once

#include "app/viewmodel/PendingRequests.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvo {

class RepoViewModel;

// The window's one confirmation: the request's title and message, then "Cancel" and "Confirm" in
// that order whatever the desktop's button layout, since Confirm is destructive and must not move
// to where the user expects Cancel. Confirm sends the follow-up of the request the alert was built
// from and nothing else; Cancel or any other closing clears that request without running it.
class ConfirmationAlert : public QDialog {
    Q_OBJECT

public:
    ConfirmationAlert(const ConfirmationRequest& request, RepoViewModel* viewModel, QWidget* parent);

    const ConfirmationRequest& request() const { return request_; }
    QString title() const;
    QString message() const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    ConfirmationRequest request_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

} // namespace kelvo
