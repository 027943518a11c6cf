#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kelvo {

class OutlinedFrame;

// The files jj reports as conflicted, each with a button that opens the user's merge tool on it.
// The sheet stays open while the tool runs and follows the list its presenter hands it, so a
// resolved file leaves the list once the repository has been read again. While a tool runs the
// sheet names its file and offers to stop it.
class ConflictResolveSheet : public QDialog {
    Q_OBJECT

public:
    ConflictResolveSheet(const QStringList& conflictedFiles, std::function<void(const QString& path)> onResolve,
                         QWidget* parent = nullptr);

    static QString explanation();

    void setConflictedFiles(const QStringList& conflictedFiles);
    // The commit whose conflicts the list shows, when it is not the working copy ("In <change> ·
    // <summary>"); empty hides the line.
    void setSubject(const QString& subject);
    QString subject() const;
    // While the list of a commit is being read the empty state says so instead of "No conflicted
    // files.".
    void setLoading(bool loading);
    const QStringList& conflictedFiles() const { return files_; }

    // The file whose merge tool runs now, or none.
    void setRunningTool(const std::optional<QString>& path);
    const std::optional<QString>& runningTool() const { return running_; }
    // Called by the "Stop Merge Tool" button.
    void setOnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }
    // Why the merge tool did not run on `path` (no merge editor Kelvo can show, jj's refusal), said
    // in the sheet, which stands in front of the window's status area; none clears it.
    void setToolError(const QString& path, const std::optional<QString>& message);
    QLabel* toolErrorLabel() const { return toolError_; }

    // The row of `path`'s "Open merge tool" button; none when the path is not listed.
    QPushButton* resolveButton(const QString& path) const;
    QLabel* emptyLabel() const { return empty_; }
    QScrollArea* listArea() const { return scroll_; }
    QWidget* listFrame() const;
    QPushButton* doneButton() const { return done_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* runningLabel() const { return runningLabel_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void restyle();

    QStringList files_;
    std::function<void(const QString&)> onResolve_;
    std::function<void()> onStop_;
    std::optional<QString> running_;
    QWidget* runningRow_ = nullptr;
    QLabel* runningLabel_ = nullptr;
    QLabel* toolError_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* subject_ = nullptr;
    OutlinedFrame* frame_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace kelvo
