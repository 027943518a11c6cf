#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kelvo {

// The open repository windows, one per canonical repository path, and the order in which they were
// last active, so that a second start without a path can bring back the one the user used last.
class RepoWindowTracker : public QObject {
    Q_OBJECT

public:
    explicit RepoWindowTracker(QObject* parent = nullptr);

    // Takes note of the window until it is destroyed; it counts as the most recently active one.
    void add(const QString& path, QWidget* window);

    QWidget* window(const QString& path) const;
    QString path(const QWidget* window) const;
    bool isEmpty() const { return entries_.isEmpty(); }
    // Most recently active first.
    QList<QWidget*> windows() const;
    QWidget* mostRecentlyActive() const;

signals:
    // The window is gone; `remaining` is how many are still open.
    void windowGone(QObject* window, const QString& path, qsizetype remaining);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString path;
        QPointer<QWidget> window;
    };
    // Most recently active first.
    QList<Entry> entries_;
};

} // namespace kelvo
