#pragma once

#include "app/sheets/FeatureRoutingModel.h"

#include <QDialog>
#include <QFuture>
#include "app/receipts/OrderedAlert.h"

#include <QPointer>

#include <functional>

#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;

class QPushButton;
class QVBoxLayout;

namespace kelvo {

class RepoViewModel;

// "Move to Feature": the user picks a chain of finished commits and a feature bookmark, previews
// the insertion, the append or the routing with explicit composition repairs, and runs exactly the
// previewed plan with one press; the outcome then replaces the preview. Content and footer are
// drawn from one phase. A preview the executor refused as expired is never offered for execution
// again: the footer offers a fresh preview instead. While a command runs the sheet cannot be
// dismissed, so a routing stopped halfway is never hidden.
class FeatureInsertionSheet : public QDialog {
    Q_OBJECT

public:
    explicit FeatureInsertionSheet(RepoViewModel* viewModel, QWidget* parent = nullptr);

    const routing::Form& form() const { return form_; }
    routing::Phase phase() const;
    bool isConfirming() const { return confirmation_ != nullptr; }
    const std::optional<CoordinatedFeatureRoutingPlan>& approved() const { return approved_; }
    // The shown preview was refused as expired (or failed before it ran): it cannot be executed.
    bool previewRefused() const;

    std::vector<JJCommit> candidates() const;
    std::vector<JJCommit> compositions() const;
    QList<Bookmark> features() const;
    std::vector<JJCommit> anchors() const;

    // The footer's preview action; does nothing while a command runs.
    QFuture<void> preview();
    QFuture<void> pending() const { return pending_; }

    void reject() override;
    void done(int result) override;

    QPushButton* closeButton() const { return close_; }
    QPushButton* previewButton() const { return preview_; }
    QPushButton* changeSelectionButton() const { return changeSelection_; }
    QPushButton* executeButton() const { return execute_; }
    QPushButton* previewAgainButton() const { return previewAgain_; }
    QComboBox* modePicker() const { return mode_; }
    QComboBox* featurePicker() const { return feature_; }
    QComboBox* anchorPicker() const { return anchor_; }
    QCheckBox* repairToggle() const { return repairing_; }
    // The toggle of a candidate or composition commit, by change ID.
    QCheckBox* commitToggle(const QString& changeID) const;
    QWidget* region() const { return region_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* replannedNote() const { return replannedNote_; }
    OrderedAlert* confirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void render();
    void renderRegion(routing::Phase phase);
    void renderFooter(routing::Phase phase);
    QWidget* buildForm();
    void refreshForm();
    QWidget* buildPlanPreview(const FeatureInsertionPlan& plan, const FeatureAppendPlan* append);
    QWidget* buildInsertionReceipt(const LocalStackUpdateReceipt& receipt);
    QWidget* buildCoordinatedPreview(const CoordinatedFeatureRoutingPlan& plan);
    QWidget* buildCoordinatedReceipt();
    QWidget* buildAppendReceipt();
    void execute();
    void confirmRouting();
    // Asks before an insertion or an append runs; `run` sends the plan copied at the press.
    void confirm(const QString& title, const QString& message, const QString& button, std::function<void()> run);
    void runApproved();
    // After a refused run: plans the form again at once when the refusal says only that the preview
    // was out of date.
    void replanIfOutOfDate(const routing::PlanShape& approved);

    RepoViewModel* viewModel_;
    routing::Form form_;
    std::optional<CoordinatedFeatureRoutingPlan> approved_;
    bool appeared_ = false;
    QFuture<void> pending_;
    // Plans whose execution was refused before it began; compared with the shown plan.
    std::optional<FeatureInsertionPlan> refusedInsertion_;
    std::optional<FeatureAppendPlan> refusedAppend_;
    // A preview that was out of date when run: the sheet plans again from it, and says over the new
    // plan what that plan does differently.
    std::optional<routing::PlanShape> replanFrom_;
    std::optional<QString> replanned_;
    QLabel* replannedNote_ = nullptr;

    QWidget* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* region_ = nullptr;
    std::optional<routing::Phase> regionPhase_;
    QString regionKey_;
    QLabel* error_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QLabel* busyText_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* preview_ = nullptr;
    QPushButton* changeSelection_ = nullptr;
    QPushButton* execute_ = nullptr;
    QPushButton* previewAgain_ = nullptr;
    QPointer<OrderedAlert> confirmation_;

    // The form's widgets while it is shown.
    QComboBox* mode_ = nullptr;
    QComboBox* feature_ = nullptr;
    QWidget* anchorRow_ = nullptr;
    QComboBox* anchor_ = nullptr;
    QCheckBox* repairing_ = nullptr;
    QWidget* repairBox_ = nullptr;
    QVBoxLayout* candidateRows_ = nullptr;
    QLabel* noCandidates_ = nullptr;
    QVBoxLayout* compositionRows_ = nullptr;
    QLabel* noCompositions_ = nullptr;
    QString candidatesKey_;
    QString compositionsKey_;
    std::map<QString, QCheckBox*> candidateBoxes_;
    std::map<QString, QCheckBox*> compositionBoxes_;
};

} // namespace kelvo
