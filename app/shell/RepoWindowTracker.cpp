/*
 * Keeps the open windows sorted by last activation. add() puts a window in front, the event filter
 * moves it there again on activation, and the lookups read the list in that order. The tracker
 * owns no window: it holds guarded pointers and drops an entry when the window's destroyed signal
 * arrives.
 */
#include "app/shell/RepoWindowTracker.h"

#include <QEvent>

namespace kelvo {

RepoWindowTracker::RepoWindowTracker(QObject* parent)
    : QObject(parent)
{
}

void RepoWindowTracker::add(const QString& path, QWidget* window)
{
    entries_.prepend(Entry{path, window});
    window->installEventFilter(this);
    // The path is captured because the entry is removed before windowGone is emitted; so the count
    // passed on no longer includes this window, and 0 means that the last one went.
    connect(window, &QObject::destroyed, this, [this, path](QObject* gone) {
        entries_.removeIf([&](const Entry& entry) { return entry.window.isNull() || entry.window == gone; });
        emit windowGone(gone, path, entries_.size());
    });
}

QWidget* RepoWindowTracker::window(const QString& path) const
{
    for (const Entry& entry : entries_)
        if (entry.path == path && entry.window)
            return entry.window;
    return nullptr;
}

QString RepoWindowTracker::path(const QWidget* window) const
{
    for (const Entry& entry : entries_)
        if (entry.window == window)
            return entry.path;
    return {};
}

QList<QWidget*> RepoWindowTracker::windows() const
{
    QList<QWidget*> open;
    for (const Entry& entry : entries_)
        if (entry.window)
            open << entry.window;
    return open;
}

QWidget* RepoWindowTracker::mostRecentlyActive() const
{
    const QList<QWidget*> open = windows();
    return open.isEmpty() ? nullptr : open.first();
}

bool RepoWindowTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        const qsizetype at = [&] {
            for (qsizetype i = 0; i < entries_.size(); ++i)
                if (entries_[i].window == watched)
                    return i;
            return qsizetype(-1);
        }();
        // 0 is already in front and -1 is not in the list; neither needs a move.
        if (at > 0)
            entries_.move(at, 0);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvo
