#pragma once

#include "ZUVer/gateway/JJClient.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kelvo {

// One user action as jj saw it: the operations it made, newest first. A single action can make
// several operations (abandoning a bookmark detaches it, abandons its commit and deletes it); Undo
// takes them back together, never one of them alone.
struct RecordedAction {
    QString command;
    QStringList operationIDs;
    // An Undo's: the operations it took back. Its own operation may not name them (one that
    // publishes a rewrite built out of sight names only what it reverted to get there).
    QStringList undid = {};
    bool operator==(const RecordedAction&) const = default;
};

// The actions Kelvo ran in one repository, kept in "Kelvo-action-history.json" in the shared store
// (every workspace and window of the repository shares it), newest last, at most `capacity`.
class ActionHistory {
public:
    static constexpr int capacity = 200;
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

    // `repositoryPath`: any workspace root of the repository. Touches nothing on disk.
    explicit ActionHistory(const QString& repositoryPath);
    QString filePath() const { return filePath_; }

    // Appends one action (nothing when it made no operation). Throws PersistenceError when the
    // file cannot be written: another process holds its lock past FileUpdateLock's limit, it is a
    // symbolic link, the disk refuses.
    void record(const RecordedAction& action) const;
    // The actions, oldest first; none when there is no file. Throws PersistenceError naming the
    // file when it cannot be read or decoded.
    std::vector<RecordedAction> load() const;

private:
    QString storePath_;
    QString filePath_;
};

// The command name an Undo's own operations are recorded under: the reverts, and the fold that keeps
// the typed edits when a revert brings back an earlier copy of the working copy.
inline const QString undoActionName = QStringLiteral("undo");

// What Undo reverts: the operations of the newest action not undone yet, newest first.
struct UndoTarget {
    QStringList operationIDs;
    bool operator==(const UndoTarget&) const = default;
};

// Operations that made the repository (jj's init or clone) or one of its workspaces (`jj workspace
// add`): Undo never takes them back.
struct Making {
    // The workspace they made; none when they made the repository itself.
    std::optional<QString> workspace = std::nullopt;
    bool operator==(const Making&) const = default;
};

// Walks `history` (newest first) the way repeated Undo goes back: operations that only recorded a
// working copy are skipped (they hold what the user typed, and Kelvo's own refusals leave nothing
// else), an operation that reverted another one (Kelvo's Undo, or `jj op revert`) takes that one
// out as well, the other operations an earlier Undo recorded as its own are skipped, and `jj undo`
// takes out everything back to the operation it restored, and an operation by which jj joined two
// that ran at once is passed over (it holds nothing of its own). The first
// operation left is the newest action: with every other operation of the recorded action it belongs
// to. Nothing when the listed history holds no action left to undo.
// `undidByBuilt`: the operations each Undo that carried typed files took back, by the operation
// it built them in (see CarryJournals::undidByBuilt); `restoredByBuilt` the same of each restore
// that carried typed files: Kelvo's own records of its publishes, never what a run's arguments say.
// The walk ends without a target at the operations that made the repository or a workspace;
// `reachedMaking`, when given, then says which.
std::optional<UndoTarget> findUndoTarget(const std::vector<JJClient::OperationEntry>& history,
                                         const std::vector<RecordedAction>& actions,
                                         const std::map<QString, QStringList>& undidByBuilt = {},
                                         const std::map<QString, QString>& restoredByBuilt = {},
                                         std::optional<Making>* reachedMaking = nullptr);

// Whether every operation newer than `shown` in `history` only recorded a working copy, so the
// newest action is still the one a window showed. False when `shown` is not listed.
bool onlyWorkingCopyRecordedSince(const std::vector<JJClient::OperationEntry>& history, const QString& shown);

} // namespace kelvo
