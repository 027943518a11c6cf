#pragma once

#include "app/sheets/HunkChoice.h"

#include "feature/commands/CreateBookmarkInput.h"

#include "ZUVer/model/Bookmark.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kelvo {

class HunkList;

// What the "New bookmark" form holds and what follows from it, apart from its widgets.
struct CreateBookmarkForm {
    enum class StartingPoint { tipOfParent, workingCopy, specificRevision, carveWorkingCopy };

    // What Create hands on.
    struct Answer {
        QString name;
        std::optional<QString> parent;
        BookmarkStartingPoint startingPoint;
        bool enableAfterCreating = true;
        bool trackUpstream = false;
        std::optional<DiffEditorProtocol::HunkSelection> hunks;
        bool operator==(const Answer&) const = default;
    };

    QString trunkLabel;
    std::optional<UnifiedDiff> workingCopyDiff;
    QString name;
    std::optional<QString> selectedParent = QStringLiteral("trunk()");
    StartingPoint startingPoint = StartingPoint::tipOfParent;
    QString specificRevision;
    bool enableAfterCreating = true;
    bool trackUpstream = false;
    HunkChoice carvedHunks;

    bool carveAvailable() const;
    QString carveStatsLabel() const;
    QString trackUpstreamLabel() const;
    QString tipOfParentDetail() const;
    bool createDisabled() const;
    // What Create passes; none while it is disabled.
    std::optional<Answer> answer() const;
};

// The "New bookmark" sheet: a name, a parent, where the bookmark starts (the parent's tip, the
// working copy, a typed revision, or hunks carved out of the working copy) and two options. It runs
// nothing: Create hands the answer on and closes the sheet.
class CreateBookmarkSheet : public QDialog {
    Q_OBJECT

public:
    using OnCreate = std::function<void(const CreateBookmarkForm::Answer& answer, const UnifiedDiff* shown)>;

    CreateBookmarkSheet(const QList<Bookmark>& parentCandidates, const QString& trunkLabel,
                        const std::optional<UnifiedDiff>& workingCopyDiff, OnCreate onCreate,
                        QWidget* parent = nullptr);

    // The working copy's diff has been read; carving is offered when it has a hunk.
    void setWorkingCopyDiff(const std::optional<UnifiedDiff>& diff);
    const CreateBookmarkForm& form() const { return form_; }

    QLineEdit* nameField() const { return name_; }
    QComboBox* parentPicker() const { return parent_; }
    QRadioButton* option(CreateBookmarkForm::StartingPoint point) const { return options_.at(point); }
    QLabel* tipDetail() const { return tipDetail_; }
    QLineEdit* revisionField() const { return revision_; }
    QCheckBox* enableToggle() const { return enable_; }
    QCheckBox* trackToggle() const { return track_; }
    HunkList* hunkList() const { return hunks_; }
    QLabel* carveStats() const { return stats_; }
    QPushButton* createButton() const { return create_; }

private:
    QWidget* optionRow(CreateBookmarkForm::StartingPoint point, const QString& title, QLabel* detail);
    void update();

    CreateBookmarkForm form_;
    OnCreate onCreate_;
    QLineEdit* name_;
    QComboBox* parent_;
    std::map<CreateBookmarkForm::StartingPoint, QRadioButton*> options_;
    QLabel* tipDetail_;
    QLineEdit* revision_;
    QWidget* carveRow_;
    QWidget* carvePanel_;
    HunkList* hunks_;
    QLabel* stats_;
    QCheckBox* enable_;
    QCheckBox* track_;
    // Null until the whole form is built: the first toggles fire before it is.
    QPushButton* create_ = nullptr;
};

} // namespace kelvo
