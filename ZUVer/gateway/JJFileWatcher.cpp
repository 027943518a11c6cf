#include "ZUVer/gateway/JJFileWatcher.h"

#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/records/JJError.h"

#include <QFileInfo>

namespace kelvo {

JJFileWatcher::JJFileWatcher(QString repositoryPath, QObject* parent)
    : QObject(parent), repositoryPath_(std::move(repositoryPath))
{
    merge_.setSingleShot(true);
    merge_.setInterval(mergeWindowMs);
    connect(&merge_, &QTimer::timeout, this, &JJFileWatcher::changed);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &JJFileWatcher::noteChange);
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
    return true;
}

void JJFileWatcher::stop()
{
    if (!path_.isEmpty())
        watcher_.removePath(path_);
    path_.clear();
    merge_.stop();
}

void JJFileWatcher::noteChange()
{
    // jj adds the new head and removes the old one in separate steps: one report for both.
    if (!merge_.isActive())
        merge_.start();
}

} // namespace kelvo
