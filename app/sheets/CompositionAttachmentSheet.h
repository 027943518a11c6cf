#pragma once

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReadOnlyReceiptViews.h"

#include "ZUVer/model/RepoState.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class RepoViewModel;

// "Attach Feature to Composition": adds a feature bookmark as one more parent of an existing merge,
// keeping its parents. The user picks both, reviews the read-only plan with its exact arguments,
// confirms it, and sees the receipt. The sheet runs no jj: it sends the plan and execute commands
// through the window's view model and shows what comes back there.
class CompositionAttachmentSheet : public QDialog {
    Q_OBJECT

public:
    explicit CompositionAttachmentSheet(RepoViewModel* viewModel, QWidget* parent = nullptr);
    ~CompositionAttachmentSheet() override;

    // The merges that may be chosen: loaded commits with two or more parents whose change no
    // other loaded commit carries, by change ID.
    static std::vector<JJCommit> compositions(const RepoState* state);
    // The bookmarks that may be attached: every bookmark that is not divergent, by name.
    static std::vector<Bookmark> features(const RepoState* state);
    // "[\"rebase\", \"-s\", ...]": the plan's arguments, each quoted, in brackets.
    static QString argumentsText(const QStringList& arguments);
    static QString alertMessage(const CompositionAttachmentPlan& plan);

    // Redraws from the view model; the sheet calls it on every change it observes.
    void refresh();

    enum class Region { form, review, receipt };
    Region region() const { return region_; }
    QComboBox* compositionPicker() const { return compositionPicker_; }
    QComboBox* featurePicker() const { return featurePicker_; }
    QPushButton* previewButton() const { return preview_; }
    QPushButton* changeSelectionButton() const { return changeSelection_; }
    QPushButton* attachButton() const { return attach_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* errorLabel() const { return error_; }
    OrderedAlert* alert() const { return alert_; }
    // The main region's texts in order, for tests.
    QStringList regionTexts() const;
    const QString& composition() const { return composition_; }
    const QString& bookmark() const { return bookmark_; }

public slots:
    void reject() override;

private:
    void rebuildRegion();
    QWidget* buildForm();
    QWidget* buildReview(const CompositionAttachmentPlan& plan);
    void fillPickers();
    void sendPreview();
    void askToAttach();
    void confirm();

    RepoViewModel* viewModel_;
    QString composition_;
    QString bookmark_;
    std::optional<CompositionAttachmentPlan> approved_;
    Region region_ = Region::form;
    std::optional<CompositionAttachmentPlan> shownPlan_;
    std::optional<QUuid> shownRecord_;
    QVBoxLayout* regionBox_ = nullptr;
    QWidget* regionWidget_ = nullptr;
    QComboBox* compositionPicker_ = nullptr;
    QComboBox* featurePicker_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* preview_ = nullptr;
    QPushButton* changeSelection_ = nullptr;
    QPushButton* attach_ = nullptr;
    QPointer<OrderedAlert> alert_;
    bool filling_ = false;
};

} // namespace kelvo
