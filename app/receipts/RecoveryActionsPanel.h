#pragma once

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReceiptItems.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kelvo {

class ReceiptItemsView;

// The action rows under a receipt that can be inspected and recovered: the inspect and preview
// buttons, the recovery preview with its recover button, the failure of the last attempt and the
// inspection. It shows what it is given and reports presses; the receipt view decides.
class RecoveryActionsPanel : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString previewButton;
        QString recoverButton;
        QString alertTitle;
        QString alertConfirm;
    };

    RecoveryActionsPanel(Texts texts, QWidget* parent = nullptr);

    // Shows one state: `preview` and `inspection` are absent while there is none.
    void render(bool inspecting, bool isMutating, const std::optional<ReceiptItems>& preview,
                const std::optional<QString>& error, const std::optional<ReceiptItems>& inspection);

    // The confirmation alert, window-modal over the receipt's window.
    void openAlert(const QString& message, bool confirmEnabled);
    void updateAlert(const std::optional<QString>& message, bool confirmEnabled);
    void closeAlert();
    OrderedAlert* alert() const { return alert_; }

    QPushButton* inspectButton() const { return inspect_; }
    QPushButton* previewButton() const { return preview_; }
    QPushButton* recoverButton() const { return recover_; }
    ReceiptItemsView* previewView() const { return previewView_; }
    ReceiptItemsView* inspectionView() const { return inspectionView_; }
    QLabel* errorLabel() const { return error_; }

signals:
    void inspectPressed();
    void previewPressed();
    void recoverPressed();
    void alertCancelled();
    void alertConfirmed();

private:
    Texts texts_;
    QPushButton* inspect_ = nullptr;
    QPushButton* preview_ = nullptr;
    QWidget* previewBox_ = nullptr;
    ReceiptItemsView* previewView_ = nullptr;
    QPushButton* recover_ = nullptr;
    QLabel* error_ = nullptr;
    ReceiptItemsView* inspectionView_ = nullptr;
    QPointer<OrderedAlert> alert_;
};

} // namespace kelvo
