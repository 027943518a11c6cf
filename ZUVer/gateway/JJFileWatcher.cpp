#include "ZUVer/gateway/JJFileWatcher.h"

#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/records/JJError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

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

namespace {

// Appends every folder below `folder` (not into folders reached through a link, nor into `skipped`).
// readdir's entry type answers for all but the odd file system without a stat per entry: a
// repository with thousands of branches has thousands of ref files beside a handful of folders,
// and the thread of the window's session walks them whenever a ref folder changes.
void appendFoldersBelow(const QByteArray& folder, const QByteArray& skipped, QList<QByteArray>& folders)
{
    DIR* handle = ::opendir(folder.constData());
    if (!handle)
        return;
    QList<QByteArray> below;
    while (const dirent* item = ::readdir(handle)) {
        const char* name = item->d_name;
        // ".", ".." and hidden names, which no ref folder has.
        if (name[0] == '.')
            continue;
        const unsigned char type = item->d_type;
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        const QByteArray path = folder + '/' + name;
        bool isFolder = type == DT_DIR;
        bool isLink = type == DT_LNK;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::lstat(path.constData(), &status) != 0)
                continue;
            isFolder = S_ISDIR(status.st_mode);
            isLink = S_ISLNK(status.st_mode);
        }
        if (isLink) {
            // A link to a folder is watched as a folder, and not walked.
            struct stat status {};
            if (path != skipped && ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode))
                folders.append(path);
            continue;
        }
        if (isFolder && path != skipped)
            below.append(path);
    }
    ::closedir(handle);
    for (const QByteArray& path : below) {
        folders.append(path);
        appendFoldersBelow(path, skipped, folders);
    }
}

} // namespace

void JJFileWatcher::watchRefFolders()
{
    const QString refs = gitDir_ + QStringLiteral("/refs");
    QList<QByteArray> found;
    appendFoldersBelow(QFile::encodeName(refs), QFile::encodeName(refs + QStringLiteral("/jj")), found);
    QStringList folders{refs};
    for (const QByteArray& path : found)
        folders << QFile::decodeName(path);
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
