#pragma once

#include "app/sheets/LocalStackUpdateModel.h"
#include "app/sheets/RebaseConflictReviewSheet.h"

#include <QDialog>
#include <QFuture>
#include <QPointer>
#include <QUuid>

#include <optional>
#include <set>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvo {

class RepoViewModel;

// "Rebase Local Stacks": the user picks bookmarked and unnamed stacks of their own work, reviews
// the plan with its exact jj command, runs it with one press and sees the receipt, from which the
// changes the rebase left conflicted open in the conflict review. Planning and the run go through
// the view model, which waits for jj off the GUI thread; meanwhile the sheet shows progress and
// refuses to be dismissed (Escape, the close button of the window manager), so that a rebase is
// never hidden halfway.
class LocalStackUpdateSheet : public QDialog {
    Q_OBJECT

public:
    explicit LocalStackUpdateSheet(RepoViewModel* viewModel, QWidget* parent = nullptr);

    const std::set<QString>& selected() const { return selected_; }
    const std::set<QString>& selectedOneOffs() const { return selectedOneOffs_; }
    bool editingSelection() const { return editingSelection_; }
    bool planning() const { return planning_; }
    const QString& search() const { return search_; }
    bool reviewingConflicts() const { return reviewingConflicts_; }
    localstack::Condition condition() const;
    QList<Bookmark> candidates() const;
    std::vector<JJCommit> oneOffCandidates() const;
    int selectionCount() const { return int(selected_.size() + selectedOneOffs_.size()); }

    // Plans the current selection; the future ends when the sheet shows the plan or the list.
    QFuture<void> preparePreview();
    // The shown preview was refused when run (expired, or jj would not rebase it).
    bool previewRefused() const;
    // The future of the last planning or run the sheet started.
    QFuture<void> pending() const { return pending_; }

    // Refused while a plan is prepared or a command runs.
    void reject() override;
    void done(int result) override;

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* reviewButton() const { return review_; }
    QPushButton* changeSelectionButton() const { return changeSelection_; }
    QPushButton* executeButton() const { return execute_; }
    QPushButton* reviewConflictsButton() const { return reviewConflicts_; }
    QPushButton* previewAgainButton() const { return previewAgain_; }
    QLabel* countLabel() const { return count_; }
    QLineEdit* searchField() const { return searchField_; }
    QWidget* errorBlock() const { return errorBlock_; }
    QWidget* region() const { return region_; }
    RebaseConflictReviewSheet* conflictReview() const { return conflictReview_; }
    // The checkbox of a bookmark name or a one-off change ID in the stack list.
    QCheckBox* checkBox(const QString& key) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Region { none, progress, receipt, selection, preview };

    void appear();
    void executePlan(const LocalStackUpdatePlan& plan);
    void openConflictReview();
    bool busy() const;
    void render();
    void renderError();
    void renderRegion();
    void setRegion(Region region, QWidget* widget);
    QWidget* buildSelection();
    void refreshSelectionRows();
    void syncCheckBoxes();
    QWidget* buildPreview(const LocalStackUpdatePlan& plan);
    // The user's stacks that stay in place, with why; null when there are none.
    QWidget* buildHeldBack() const;
    QString heldBackKey() const;
    QWidget* buildReceipt(const LocalStackUpdateReceipt& receipt);

    RepoViewModel* viewModel_;
    std::set<QString> selected_;
    std::set<QString> selectedOneOffs_;
    bool editingSelection_ = false;
    bool planning_ = true;
    QString search_;
    bool reviewingConflicts_ = false;
    bool appeared_ = false;
    QFuture<void> pending_;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* errorBlock_ = nullptr;
    std::optional<QString> errorShown_;
    QWidget* region_ = nullptr;
    Region regionKind_ = Region::none;
    QString regionKey_;
    QWidget* footer_ = nullptr;
    QPushButton* close_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QLabel* busyText_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* review_ = nullptr;
    QPushButton* changeSelection_ = nullptr;
    QPushButton* execute_ = nullptr;
    QPushButton* reviewConflicts_ = nullptr;
    QPushButton* previewAgain_ = nullptr;
    // The preview jj refused to run; it is not offered again.
    std::optional<QUuid> refusedPlanID_;
    // A preview that was out of date when run: the sheet plans again from it, and says over the new
    // plan what that plan does differently.
    std::optional<LocalStackUpdatePlan> replanFrom_;
    std::optional<QString> replanned_;
    QPointer<RebaseConflictReviewSheet> conflictReview_;

    // The stack list's widgets while it is shown.
    QLineEdit* searchField_ = nullptr;
    QVBoxLayout* bookmarkRows_ = nullptr;
    QVBoxLayout* oneOffRows_ = nullptr;
    QWidget* listEmpty_ = nullptr;
    QWidget* bookmarkHeading_ = nullptr;
    QWidget* oneOffHeading_ = nullptr;
    QVBoxLayout* heldBackSlot_ = nullptr;
    QString rowsKey_;
    std::map<QString, QCheckBox*> bookmarkBoxes_;
    std::map<QString, QCheckBox*> oneOffBoxes_;
    // The receipt's conflicted-change lines, named afresh from each repository state.
    std::vector<std::pair<QString, QLabel*>> conflictNames_;
};

} // namespace kelvo
