#pragma once

#include "app/sheets/HunkChoice.h"

#include "ZUVer/records/JJRecords.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <set>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace kelvo {

class FileChoiceList;
class HunkList;

// Splits one commit in two: what is checked stays, the rest moves to a new commit that takes its
// place. By files, or by hunks once the commit's diff has been read; the two choices are kept apart
// and switching shows each one's checks again. A split that would move nothing or everything
// cannot be submitted.
class SplitCommitSheet : public QDialog {
    Q_OBJECT

public:
    using OnSplit = std::function<void(const QStringList& stayingPaths)>;
    // The hunks that stay, by ordinal into `shown`, the diff the sheet listed them from.
    using OnSplitHunks =
        std::function<void(const DiffEditorProtocol::HunkSelection& selection, const UnifiedDiff& shown)>;

    SplitCommitSheet(const QString& changeID, const QList<ChangedFile>& files, const std::optional<UnifiedDiff>& diff,
                     bool isImmutable, OnSplit onSplit, OnSplitHunks onSplitHunks, QWidget* parent = nullptr);

    // The commit's diff has been read. Hunks mode is offered from then on.
    void setDiff(const std::optional<UnifiedDiff>& diff);

    // The commit's changed files, when they were read after the sheet opened.
    void setFiles(const QList<ChangedFile>& files);

    static QString statsLabel(qsizetype staying, qsizetype total);

    QCheckBox* hunksSwitch() const { return switch_; }
    FileChoiceList* fileList() const { return files_; }
    HunkList* hunkList() const { return hunks_; }
    QLabel* hunkStats() const { return stats_; }
    QLabel* explanation() const { return explanation_; }
    QPushButton* splitButton() const { return split_; }
    QWidget* immutableFlag() const { return flag_; }

private:
    void update();
    bool hunksMode() const;

    QList<ChangedFile> fileEntries_;
    std::optional<UnifiedDiff> diff_;
    OnSplit onSplit_;
    OnSplitHunks onSplitHunks_;
    std::set<QString> stayingPaths_;
    HunkChoice stayingHunks_;
    QCheckBox* switch_;
    QLabel* explanation_;
    QStackedWidget* lists_;
    FileChoiceList* files_;
    HunkList* hunks_;
    QLabel* stats_;
    QPushButton* split_;
    QWidget* flag_ = nullptr;
};

} // namespace kelvo
