#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace kelvo {

// Reports that a repository changed. jj records every operation by rewriting the entries of
// "<shared store>/op_heads/heads", whichever workspace ran it, so watching that directory
// serves the main and every secondary workspace alike. A colocated workspace (a git working
// tree at its root) also changes through git, which jj learns of only when it imports: its
// branches, tags, remote branches and HEAD are watched too and reported apart. Each change is
// reported at once; the reader decides what to gather. Lives in a thread with an event loop.
class JJFileWatcher : public QObject {
    Q_OBJECT
public:
    explicit JJFileWatcher(QString repositoryPath, QObject* parent = nullptr);

    const QString& repositoryPath() const { return repositoryPath_; }
    // The watched operation-heads directory, once start() succeeded.
    const QString& path() const { return path_; }
    // The git directory watched beside it; empty when the workspace is not colocated.
    const QString& gitDirectory() const { return gitDir_; }

    // Starts watching. False (and no report ever) when the shared store or its operation heads
    // cannot be found or watched.
    bool start();
    void stop();
    bool isActive() const { return !path_.isEmpty(); }

signals:
    // A jj operation completed.
    void changed();
    // git moved a branch, tag, remote branch or HEAD: jj has not seen it yet.
    void gitChanged();

private:
    void noteDirectory(const QString& directory);
    // Adds every folder under the git directory's refs (except jj's own keep refs, which every
    // jj operation writes) that is not watched yet.
    void watchRefFolders();
    // HEAD and packed-refs as they are now: the git directory itself also changes with the
    // index and git's other files, which move nothing jj reads.
    QByteArray gitTopState() const;

    QString repositoryPath_;
    QString path_;
    QString gitDir_;
    QByteArray gitTop_;
    QFileSystemWatcher watcher_;
};

} // namespace kelvo
