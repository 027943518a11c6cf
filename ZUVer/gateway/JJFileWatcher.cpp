#include "ZUVer/gateway/JJFileWatcher.h"

#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/records/JJError.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace kelvo {

JJFileWatcher::JJFileWatcher(QString repositoryPath, QObject* parent)
    : QObject(parent), repositoryPath_(std::move(repositoryPath))
{
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &JJFileWatcher::noteDirectory);
}

bool JJFileWatcher::start()
{
    if (isActive())
        return true;
    QString heads;
    try {
        heads = JJRepoDetector::sharedRepositoryPath(repositoryPath_) + QStringLiteral("/op_heads/heads");
    } catch (const JJError&) {
        return false;
    }
    if (!QFileInfo(heads).isDir() || !watcher_.addPath(heads))
        return false;
    path_ = heads;
    const QString git = repositoryPath_ + QStringLiteral("/.git");
    if (QFileInfo(git).isDir() && QFileInfo(git + QStringLiteral("/refs")).isDir() && watcher_.addPath(git)) {
        gitDir_ = git;
        gitTop_ = gitTopState();
        watchRefFolders();
    }
    return true;
}

void JJFileWatcher::stop()
{
    const QStringList watched = watcher_.directories() + watcher_.files();
    if (!watched.isEmpty())
        watcher_.removePaths(watched);
    path_.clear();
    gitDir_.clear();
}

void JJFileWatcher::noteDirectory(const QString& directory)
{
    if (directory == path_) {
        emit changed();
        return;
    }
    if (gitDir_.isEmpty())
        return;
    if (directory == gitDir_) {
        const QByteArray top = gitTopState();
        if (top == gitTop_)
            return;
        gitTop_ = top;
    } else {
        // A new branch folder ("feat/x") appears as a change of its parent.
        watchRefFolders();
    }
    emit gitChanged();
}

void JJFileWatcher::watchRefFolders()
{
    const QString refs = gitDir_ + QStringLiteral("/refs");
    const QString keep = refs + QStringLiteral("/jj");
    QStringList folders{refs};
    QDirIterator it(refs, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        if (folder != keep && !folder.startsWith(keep + u'/'))
            folders << folder;
    }
    const QStringList watched = watcher_.directories();
    QStringList added;
    for (const QString& folder : folders) {
        if (!watched.contains(folder))
            added << folder;
    }
    if (!added.isEmpty())
        watcher_.addPaths(added);
}

QByteArray JJFileWatcher::gitTopState() const
{
    QByteArray state;
    QFile head(gitDir_ + QStringLiteral("/HEAD"));
    if (head.open(QIODevice::ReadOnly))
        state = head.readAll();
    const QFileInfo packed(gitDir_ + QStringLiteral("/packed-refs"));
    state += '\n' + QByteArray::number(packed.exists() ? packed.lastModified().toMSecsSinceEpoch() : -1) + ' '
             + QByteArray::number(packed.size());
    return state;
}

} // namespace kelvo
