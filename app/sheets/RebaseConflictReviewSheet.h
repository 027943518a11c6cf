#pragma once

#include "ZUVer/base/NewestRequest.h"
#include "ZUVer/model/RebaseConflictReview.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace kelvo {

class RepoViewModel;
class DiffPageView;

// A read-only pager over the changes that a rebase left conflicted: one change at a time, with its
// commit, its conflicted files in full and its diff. It loads each change through the view model
// off the GUI thread, sends no command and changes nothing. A load that is overtaken by a newer
// one (the user paged on) writes nothing: only the newest load fills the sheet.
class RebaseConflictReviewSheet : public QDialog {
    Q_OBJECT

public:
    RebaseConflictReviewSheet(RepoViewModel* viewModel, QStringList changeIDs, QWidget* parent = nullptr);

    // Contents above this many characters, or with NUL characters, are not laid out: a note says
    // why, so that a huge or binary file cannot freeze the window.
    static constexpr qsizetype shownContentsLimit = 256 * 1024;
    // What the file list shows for one file: its contents, or the note that replaces them.
    static QString shownContents(const QString& contents, bool* replaced = nullptr);

    int index() const { return index_; }
    std::optional<QString> selectedID() const;
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<JJCommit>& commit() const { return commit_; }
    const QList<RebaseConflictReview::File>& files() const { return files_; }
    bool showDiff() const { return showDiff_; }
    void setShowDiff(bool showDiff);
    QString positionText() const;
    // What the content area shows: "loading", "error", "files", "diff" or "empty".
    QString contentKind() const;

    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* doneButton() const { return done_; }
    QWidget* contentArea() const;

private:
    void load();
    void render();
    void showReview(const RebaseConflictReview& review);
    void fillFiles();
    QWidget* diffView();

    RepoViewModel* viewModel_;
    QStringList changeIDs_;
    int index_ = 0;
    std::optional<JJCommit> commit_;
    QString patch_;
    QList<RebaseConflictReview::File> files_;
    bool showDiff_ = false;
    bool loading_ = true;
    std::optional<QString> error_;
    NewestRequest run_;

    QLabel* position_ = nullptr;
    QWidget* commitBlock_ = nullptr;
    QVBoxLayout* commitLayout_ = nullptr;
    QTabBar* picker_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* filesPage_ = nullptr;
    QVBoxLayout* filesLayout_ = nullptr;
    QWidget* diffPage_ = nullptr;
    DiffPageView* diff_ = nullptr;
    bool diffTried_ = false;
    QWidget* emptyPage_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace kelvo
