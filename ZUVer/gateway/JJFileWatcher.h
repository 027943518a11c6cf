#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kelvo {

// Reports that a jj operation completed in a repository. jj records every operation by
// rewriting the entries of "<shared store>/op_heads/heads", whichever workspace ran it, so
// watching that directory serves the main and every secondary workspace alike. Changes that
// arrive while a report is pending are merged into it. Lives in a thread with an event loop.
class JJFileWatcher : public QObject {
    Q_OBJECT
public:
    explicit JJFileWatcher(QString repositoryPath, QObject* parent = nullptr);

    const QString& repositoryPath() const { return repositoryPath_; }
    // The watched directory, once start() succeeded.
    const QString& path() const { return path_; }

    // Starts watching. False (and no report ever) when the shared store or its operation heads
    // cannot be found or watched.
    bool start();
    void stop();
    bool isActive() const { return !path_.isEmpty(); }

    // How long changes are gathered into one report.
    static constexpr int mergeWindowMs = 100;

signals:
    void changed();

private:
    void noteChange();

    QString repositoryPath_;
    QString path_;
    QFileSystemWatcher watcher_;
    QTimer merge_;
};

} // namespace kelvo
