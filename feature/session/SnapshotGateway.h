#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/model/RepoState.h"

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>

namespace kelvo {

// What a full snapshot read asks of jj, one call per child process (the repository state runs
// several). The session's own gateway runs jj; tests stand in one they script.
// Every call blocks and may run on any thread, several at a time.
class SnapshotGateway {
public:
    virtual ~SnapshotGateway() = default;

    // Throws the gateway's error when jj is missing, unreadable or older than supported.
    virtual void checkVersion() = 0;
    // The repository's one operation head, read from the store without running jj; none when
    // there are several (jj has not merged them yet) or the store cannot be read.
    virtual std::optional<QString> operationHead() = 0;
    // Whether a jj process is recording an operation right now: it holds the lock under which it
    // writes the operation heads, or the one under which it writes a colocated repository's git
    // branches (just before it records the operation that moved them). Read from the store
    // without running jj; false when the store cannot be found.
    virtual bool isRecordingOperation() { return false; }

    struct StateRead {
        RepoState repoState;
        // trunk(); none when it could not be read. The state read asks jj for it anyway.
        std::optional<QString> trunkCommitID;
    };
    virtual StateRead repoState(const std::optional<QString>& apexChangeID,
                                const std::map<QString, QString>& compositionChangeIDs) = 0;
    virtual qint64 upstreamCommitCount() = 0;
    virtual QStringList conflictedFiles() = 0;
    // Lets jj take in what git changed in a colocated repository (branches, HEAD); the reads
    // above leave that out.
    virtual void importGitChanges() {}
    // Whether git moved a colocated repository's branches or HEAD after jj recorded its newest
    // operation (jj writes them before it records an operation): git was used while no watcher
    // looked. Read from the files without running jj; false for a repository without git.
    virtual bool gitChangedSinceLastOperation() { return false; }
};

class JJSnapshotGateway : public SnapshotGateway {
public:
    explicit JJSnapshotGateway(const JJClient& client) : client_(client) {}

    void checkVersion() override;
    std::optional<QString> operationHead() override;
    bool isRecordingOperation() override;
    StateRead repoState(const std::optional<QString>& apexChangeID,
                        const std::map<QString, QString>& compositionChangeIDs) override;
    qint64 upstreamCommitCount() override;
    QStringList conflictedFiles() override;
    void importGitChanges() override;
    bool gitChangedSinceLastOperation() override;

    // The single entry of "<store>/op_heads/heads", or none.
    static std::optional<QString> operationHeadIn(const QString& sharedStorePath);

private:
    // The shared store, found once; none when it cannot be.
    std::optional<QString> storePath();

    const JJClient& client_;
    std::mutex mutex_;
    QString storePath_;
};

} // namespace kelvo
