#pragma once

#include "app/receipts/CoordinatedRoutingReceiptView.h"
#include "app/receipts/FeatureAppendReceiptView.h"

#include "ZUVer/records/JJRecords.h"

#include <QDialog>
#include <QList>
#include <QMenu>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class DisclosureGroup;

// The operation log: the saved receipts of every journal in seven sections, then the latest jj
// operations with "Restore to here". It loads nothing and holds nothing of its own: the window
// hands it values and callbacks, and it gives them to the receipt views it embeds.
class OpLogSheet : public QDialog {
    Q_OBJECT

public:
    struct Inputs {
        std::vector<JJOp> ops; // newest first
        bool isLoading = false;
        QList<OperationRecord<LocalStackUpdatePlan>> records;
        QList<OperationRecord<FeatureInsertionPlan>> routingRecords;
        QList<OperationRecord<FeatureAppendPlan>> appendRecords;
        QList<OperationRecord<CoordinatedRoutingRecoveryPlan>> coordinatedRecoveryRecords;
        std::optional<OperationRecord<CoordinatedRoutingRecoveryPlan>> coordinatedRecoveryResult;
        QList<OperationRecord<CoordinatedFeatureRoutingPlan>> coordinatedRecords;
        QList<OperationRecord<CompositionAttachmentPlan>> attachmentRecords;
        QList<OperationRecord<FeatureAppendRecoveryPlan>> recoveryRecords;
        std::optional<OperationRecord<FeatureAppendRecoveryPlan>> recoveryResult;
        bool isMutating = false;
        // The failure of the last approved recovery and the record it was to finish.
        std::optional<QUuid> recoveryErrorSource;
        std::optional<QString> recoveryError;
        QStringList warnings;
    };
    struct Callbacks {
        CoordinatedRoutingReceiptView::Actions::Execute onExecuteCoordinatedRecovery;
        CoordinatedRoutingReceiptView::Actions::Inspect onInspectCoordinated;
        CoordinatedRoutingReceiptView::Actions::PlanRecovery onPlanCoordinatedRecovery;
        FeatureAppendReceiptView::Actions::Execute onExecuteRecovery;
        FeatureAppendReceiptView::Actions::Inspect onInspectAppend;
        FeatureAppendReceiptView::Actions::PlanRecovery onPlanAppendRecovery;
        std::function<void()> onRefresh;
        // The operation and the ID of the operation the sheet showed as the newest.
        std::function<void(const JJOp&, const QString&)> onRestore;
    };

    OpLogSheet(Inputs inputs, Callbacks callbacks, QWidget* parent = nullptr);
    ~OpLogSheet() override;

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // The newest loaded operation, none while loading or with nothing loaded.
    std::optional<QString> currentOperationID() const;

    // A record row's label: "<date> · Verified" or "· Needs inspection" for the receipt views'
    // sections; the detail sections also tell a missing outcome and count conflicts.
    // An operation's start time as jj reports it, shown in the user's time zone and locale (as the
    // records' dates are); a text that is not a time is shown as it is.
    static QString operationTime(const QString& jjTime);
    static QString recordLabel(const ReferenceDate& startedAt, const std::optional<LocalStackUpdateReceipt>& receipt,
                               bool detailed);

    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* closeButton() const { return close_; }
    QProgressBar* progress() const { return progress_; }
    // What the header and the list show, for tests: the section headings and row labels in order.
    QStringList listTexts() const;
    QStringList warningTexts() const;
    bool showsEmptyText() const;
    // The row of a record, by its id; null when it is not listed.
    DisclosureGroup* recordRow(const QUuid& id) const;
    // The "Restore to here" buttons and "latest loaded" labels of the operation rows, by position.
    QList<QWidget*> operationTrailers() const { return trailers_; }
    // The context menu of an operation row (counted from the newest, 0): "Restore to here", as its
    // button does; empty for the newest row.
    std::unique_ptr<QMenu> operationMenu(int row);

public slots:
    void reject() override;

private:
    struct Row {
        DisclosureGroup* group = nullptr;
        std::function<void()> refresh;
    };
    void rebuild();
    template <typename Record> const QList<Record>& recordsOf() const;
    template <typename Record, typename Build>
    void addSection(QVBoxLayout* list, int section, const char* heading, const QList<Record>& records, bool detailed,
                    Build build, std::map<QString, Row>& kept);
    void addOperationRows(QVBoxLayout* list);

    Inputs inputs_;
    Callbacks callbacks_;
    QPushButton* refresh_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QVBoxLayout* warningsBox_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* listHolder_ = nullptr;
    QWidget* list_ = nullptr;
    std::map<QString, Row> rows_;
    QList<QWidget*> trailers_;
};

} // namespace kelvo
