/*
 * Builds a simple repository window with the name, the path and a note, and for a repository root
 * also a bookmark list. The bookmarks are read on the shared read pool while the window shows a
 * status line. The result comes back through either showBookmarks() or showError(), and both
 * finish with bookmarksLoaded().
 */
#include "app/shell/PlaceholderRepoWindow.h"
#include "app/shell/FutureDelivery.h"

#include "feature/session/RepoPreview.h"

#include "ZUVer/base/ReadPool.h"
#include "ZUVer/records/JJError.h"
#include "ZUVer/persistence/RecentReposStore.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace kelvo {

PlaceholderRepoWindow::PlaceholderRepoWindow(const RepoWindowRequest& request, QWidget* parent)
    : QMainWindow(parent)
    , path_(request.path)
{
    const QString name = RecentRepo{request.path, {}}.displayName();
    setWindowTitle(name);
    resize(900, 600);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto* title = new QLabel(name, body);
    // Plain text keeps a folder name that resembles markup from being rendered as such.
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    // Scales with the default font: 10 points become 16.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* path = new QLabel(request.path, body);
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(path);

    auto* note = new QLabel(request.isRepositoryRoot ? boardMissingText : noRepositoryText, body);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addSpacing(12);
    layout->addWidget(note);

    // The status line and the list are created only in this branch. showBookmarks() and
    // showError() use them unchecked, which holds because readBookmarks() is started only here,
    // after both are made.
    if (request.isRepositoryRoot) {
        auto* heading = new QLabel(QStringLiteral("Bookmarks"), body);
        QFont headingFont = heading->font();
        headingFont.setBold(true);
        heading->setFont(headingFont);
        layout->addSpacing(8);
        layout->addWidget(heading);

        status_ = new QLabel(readingText, body);
        status_->setTextFormat(Qt::PlainText);
        status_->setWordWrap(true);
        status_->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(status_);

        bookmarks_ = new QListWidget(body);
        bookmarks_->setAccessibleName(QStringLiteral("Bookmarks"));
        bookmarks_->hide();
        layout->addWidget(bookmarks_, 1);
        readBookmarks();
    } else {
        // Takes up the spare height so that the labels stay at the top.
        layout->addStretch(1);
    }
    setCentralWidget(body);
}

QString PlaceholderRepoWindow::bookmarkStatus() const
{
    // isHidden() is true only after an explicit hide, so the text is reported even before the
    // window itself has been shown.
    return status_ && !status_->isHidden() ? status_->text() : QString();
}

QStringList PlaceholderRepoWindow::bookmarkNames() const
{
    QStringList names;
    if (bookmarks_)
        for (int i = 0; i < bookmarks_->count(); ++i)
            names << bookmarks_->item(i)->text();
    return names;
}

void PlaceholderRepoWindow::readBookmarks()
{
    // The worker captures this copy, so it never touches the window from another thread.
    const QString path = path_;
    // The window may close while jj still lists the bookmarks.
    whenFinished(this, QtConcurrent::run(&ReadPool::pool(), [path] { return RepoPreview::bookmarkNames(path); }),
                 [this](const QFuture<std::set<QString>>& done) {
                     try {
                         // result() rethrows what the worker threw, which is why it sits inside
                         // the try. JJError carries its own message; the last handler covers
                         // everything else.
                         showBookmarks(done.result());
                     } catch (const JJError& error) {
                         showError(error.message());
                     } catch (...) {
                         showError(QStringLiteral("jj could not be run."));
                     }
                 });
}

void PlaceholderRepoWindow::showBookmarks(const std::set<QString>& names)
{
    if (names.empty()) {
        status_->setText(noBookmarksText);
    } else {
        status_->hide();
        // The set yields unique names in code unit order, so "Zed" comes before "apple".
        for (const QString& name : names)
            bookmarks_->addItem(name);
        bookmarks_->show();
    }
    // Comes after the widgets are updated, so a listener can read bookmarkNames() and
    // bookmarkStatus() at once.
    emit bookmarksLoaded();
}

void PlaceholderRepoWindow::showError(const QString& message)
{
    status_->setText(QStringLiteral("Could not read the bookmarks: ") + message);
    // Also sent on failure: the signal means that reading has ended, not that it succeeded.
    emit bookmarksLoaded();
}

} // namespace kelvo
