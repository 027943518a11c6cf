#include "feature/session/SnapshotGateway.h"

#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/model/BookmarkGraphBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace kelvo {

void JJSnapshotGateway::checkVersion()
{
    client_.version();
}

std::optional<QString> JJSnapshotGateway::operationHeadIn(const QString& sharedStorePath)
{
    return JJRepoDetector::operationHead(sharedStorePath);
}

std::optional<QString> JJSnapshotGateway::storePath()
{
    const std::lock_guard lock(mutex_);
    if (storePath_.isEmpty()) {
        try {
            storePath_ = JJRepoDetector::sharedRepositoryPath(client_.repositoryPath());
        } catch (const JJError&) {
            return std::nullopt;
        }
    }
    return storePath_;
}

std::optional<QString> JJSnapshotGateway::operationHead()
{
    if (client_.readsAt())
        return client_.readsAt();
    const std::optional<QString> store = storePath();
    return store ? operationHeadIn(*store) : std::nullopt;
}

bool JJSnapshotGateway::isRecordingOperation()
{
    const std::optional<QString> store = storePath();
    // jj creates these lock files when it takes the locks and removes them when it lets go.
    return store
        && (QFileInfo::exists(*store + QStringLiteral("/op_heads/heads/lock"))
            || QFileInfo::exists(*store + QStringLiteral("/git_import_export.lock")));
}

SnapshotGateway::StateRead JJSnapshotGateway::repoState(const std::optional<QString>& apexChangeID,
                                                        const std::map<QString, QString>& compositionChangeIDs)
{
    // The state read already asks jj for trunk(): its answer serves the snapshot too, instead of a
    // second child with the same arguments.
    // A user alias that replaces a jj function the read names would make it read something else
    // without a word.
    const JJClient::UserConfig config = client_.userConfig();
    JJClient::requireOwnFunctions(config);
    JJClient::RepoStateInputs inputs = client_.readRepoStateInputs(
        JJClient::defaultRevset, config.mineAlias ? JJClient::MineRule::usersAlias : JJClient::MineRule::usersEmail);
    StateRead read;
    read.repoState = BookmarkGraphBuilder::build(std::move(inputs.commits), std::move(inputs.mineChangeIDs),
                                                 apexChangeID, std::move(inputs.behindTrunkCommitIDs),
                                                 inputs.workspaces, inputs.selectedWorkspaceName,
                                                 compositionChangeIDs, inputs.trunkCommitID,
                                                 inputs.behindTrunkOfCommits);
    if (inputs.trunkCommitID && !inputs.trunkCommitID->isEmpty())
        read.trunkCommitID = inputs.trunkCommitID;
    return read;
}

qint64 JJSnapshotGateway::upstreamCommitCount()
{
    return client_.upstreamCommitCount();
}

QStringList JJSnapshotGateway::conflictedFiles()
{
    return client_.conflictedFiles();
}

void JJSnapshotGateway::importGitChanges()
{
    client_.importGitRefs();
}

namespace {

// Nanoseconds since the epoch of the last change of `path`; none when it cannot be read.
std::optional<qint64> changedAt(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

} // namespace

bool JJSnapshotGateway::gitChangedSinceLastOperation()
{
    const QString git = client_.repositoryPath() + QStringLiteral("/.git");
    const std::optional<QString> store = storePath();
    if (!store || !QFileInfo(git + QStringLiteral("/refs")).isDir())
        return false;
    std::optional<qint64> recorded;
    const QString heads = *store + QStringLiteral("/op_heads/heads");
    for (const QString& head : QDir(heads).entryList(QDir::Files)) {
        if (const std::optional<qint64> at = changedAt(heads + u'/' + head); at && (!recorded || *at > *recorded))
            recorded = at;
    }
    if (!recorded)
        return false;
    const auto newer = [&](const QString& path) {
        const std::optional<qint64> at = changedAt(path);
        return at && *at > *recorded;
    };
    if (newer(git + QStringLiteral("/HEAD")) || newer(git + QStringLiteral("/packed-refs")))
        return true;
    // git writes a branch as a new file renamed into its folder, which changes the folder. jj's
    // own keep-alive refs are not git's changes.
    const QString refs = git + QStringLiteral("/refs");
    const QString jjOwn = refs + QStringLiteral("/jj");
    if (newer(refs))
        return true;
    QDirIterator folders(refs, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        if (folder == jjOwn || folder.startsWith(jjOwn + u'/'))
            continue;
        if (newer(folder))
            return true;
    }
    return false;
}

} // namespace kelvo
