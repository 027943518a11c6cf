#include "ZUVer/journal/ActionHistory.h"

#include "ZUVer/base/FileWrite.h"
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/persistence/BoundedFileRead.h"
#include "ZUVer/persistence/FileUpdateLock.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/PersistenceError.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <set>

namespace kelvo {

namespace {

const QString revertPrefix = QStringLiteral("revert operation ");
const QString undoPrefix = QStringLiteral("undo: restore to operation ");

// The operation a description names after `prefix`, when it names one in full.
std::optional<QString> namedOperation(const QString& description, const QString& prefix)
{
    if (!description.startsWith(prefix))
        return std::nullopt;
    const QString id = description.mid(prefix.size()).section(u'\n', 0, 0).trimmed();
    if (!Revset::isOperationID(id))
        return std::nullopt;
    return id;
}

bool isRootOperation(const QString& id)
{
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c == u'0'; });
}

const QString addWorkspacePrefix = QStringLiteral("add workspace '");
const QString initialWorkingCopyPrefix = QStringLiteral("create initial working-copy commit in workspace ");

// The operations in `history` that made the repository or one of its workspaces, read from the
// shape jj gives them: the descriptions are jj's own words for what only those commands do, and
// each must stand where that command puts it.
// - The root operation, and its one child: jj's init and clone both begin by adding the default
//   workspace there.
// - A clone goes on from that child with "add git remote <name>", "fetch from git remote into
//   empty repo" (words no other fetch uses) and, when the remote's HEAD names a branch that exists,
//   "check out git remote's branch: <name>", one on the other.
// - An init of an existing Git repository goes on from it with the import of its refs and head.
// - `jj workspace add` adds the workspace ("add workspace '<name>'") and then gives it its first
//   working-copy commit ("create initial working-copy commit in workspace <name>") on top.
std::map<QString, Making> makingOperations(const std::vector<JJClient::OperationEntry>& history)
{
    std::map<QString, const JJClient::OperationEntry*> byID;
    std::multimap<QString, const JJClient::OperationEntry*> childrenOf;
    for (const JJClient::OperationEntry& entry : history) {
        byID[entry.opID] = &entry;
        if (entry.parentIDs.size() == 1)
            childrenOf.emplace(entry.parentIDs.first(), &entry);
    }
    const auto childWith = [&childrenOf](const QString& parent, const auto& matches) -> const JJClient::OperationEntry* {
        const auto [from, to] = childrenOf.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            if (!it->second->snapshot && matches(it->second->description))
                return it->second;
        }
        return nullptr;
    };
    std::map<QString, Making> making;
    const Making repository{};
    for (const JJClient::OperationEntry& entry : history) {
        if (entry.parentIDs.isEmpty()) {
            making[entry.opID] = repository;
            continue;
        }
        if (entry.parentIDs.size() != 1)
            continue;
        if (isRootOperation(entry.parentIDs.first())) {
            making[entry.opID] = repository;
            const auto startsWith = [](const QString& prefix) {
                return [prefix](const QString& description) { return description.startsWith(prefix); };
            };
            if (const JJClient::OperationEntry* remote = childWith(entry.opID, startsWith(QStringLiteral("add git remote ")))) {
                if (const JJClient::OperationEntry* fetch =
                        childWith(remote->opID, startsWith(QStringLiteral("fetch from git remote into empty repo")))) {
                    making[remote->opID] = making[fetch->opID] = repository;
                    if (const JJClient::OperationEntry* checkout =
                            childWith(fetch->opID, startsWith(QStringLiteral("check out git remote's branch: "))))
                        making[checkout->opID] = repository;
                }
            }
            const auto imported = [](const QString& description) {
                return description.startsWith(QStringLiteral("import git refs"))
                       || description.startsWith(QStringLiteral("import git head"));
            };
            for (const JJClient::OperationEntry* import = childWith(entry.opID, imported); import;
                 import = childWith(import->opID, imported))
                making[import->opID] = repository;
            continue;
        }
        if (entry.description.startsWith(addWorkspacePrefix)) {
            const QString line = entry.description.section(u'\n', 0, 0);
            QString name = line.mid(addWorkspacePrefix.size());
            if (name.endsWith(u'\''))
                name.chop(1);
            making.emplace(entry.opID, Making{name});
            continue;
        }
        if (entry.description.startsWith(initialWorkingCopyPrefix)) {
            const auto parent = byID.find(entry.parentIDs.first());
            if (parent != byID.end() && parent->second->description.startsWith(addWorkspacePrefix))
                making[entry.opID] = Making{entry.description.section(u'\n', 0, 0).mid(initialWorkingCopyPrefix.size())};
        }
    }
    return making;
}

// The operations a description names after `prefix`, separated by commas, when it names each in
// full; none otherwise.
QStringList namedOperations(const QString& description, const QString& prefix)
{
    if (!description.startsWith(prefix))
        return {};
    QStringList ids;
    for (const QString& part : description.mid(prefix.size()).section(u'\n', 0, 0).split(u','))
        ids << part.trimmed();
    if (!std::all_of(ids.begin(), ids.end(), [](const QString& id) { return Revset::isOperationID(id); }))
        return {};
    return ids;
}

std::vector<RecordedAction> decode(const QByteArray& bytes)
{
    QString problem;
    const std::optional<QJsonValue> document = parseJsonDocument(bytes, &problem);
    if (!document)
        throw JsonDecodeFailure(problem);
    const QJsonObject root = json::asObject(*document, QStringLiteral("history"));
    std::vector<RecordedAction> actions;
    const QJsonValue list = json::requiredValue(root, QStringLiteral("actions"));
    if (!list.isArray())
        throw JsonDecodeFailure(QStringLiteral("key \"actions\" is not a list"));
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject object = json::asObject(value, QStringLiteral("actions"));
        RecordedAction action{json::requiredString(object, QStringLiteral("command")),
                              json::stringArray(json::requiredValue(object, QStringLiteral("operations")),
                                                QStringLiteral("operations"))};
        if (object.contains(QStringLiteral("undid")))
            action.undid = json::stringArray(object.value(QStringLiteral("undid")), QStringLiteral("undid"));
        actions.push_back(action);
    }
    return actions;
}

} // namespace

ActionHistory::ActionHistory(const QString& repositoryPath)
    : storePath_(JJRepoDetector::sharedRepositoryPath(repositoryPath))
    , filePath_(QDir(storePath_).filePath(QStringLiteral("Kelvo-action-history.json")))
{
}

std::vector<RecordedAction> ActionHistory::load() const
{
    try {
        const std::optional<QByteArray> bytes =
            readBoundedRegularFile(filePath_, maxFileBytes, QStringLiteral("the action history's limit"));
        return bytes ? decode(*bytes) : std::vector<RecordedAction>{};
    } catch (const PersistenceError& error) {
        throw PersistenceError(QStringLiteral("Could not read ") + filePath_ + QStringLiteral(": ") + error.message());
    } catch (const JsonDecodeFailure& error) {
        throw PersistenceError(QStringLiteral("Could not read ") + filePath_ + QStringLiteral(": ") + error.message());
    }
}

void ActionHistory::record(const RecordedAction& action) const
{
    if (action.operationIDs.isEmpty())
        return;
    const FileUpdateLock lock(filePath_);
    if (!lock.refusal().isEmpty())
        throw PersistenceError(lock.refusal());
    // A history that is a link is refused as it is, not started again in its place.
    if (const std::optional<QString> link = symbolicLinkOnTheWay(filePath_, storePath_))
        throw PersistenceError(symbolicLinkRefusal(*link));
    std::vector<RecordedAction> actions;
    try {
        actions = load();
    } catch (const PersistenceError&) {
        // A history that cannot be read is started again: it only groups operations for Undo, and
        // without it each operation counts as an action of its own.
    }
    actions.push_back(action);
    if (actions.size() > size_t(capacity))
        actions.erase(actions.begin(), actions.end() - capacity);
    QJsonArray list;
    for (const RecordedAction& a : actions) {
        QJsonObject entry{{QStringLiteral("command"), a.command}, {QStringLiteral("operations"), json::toArray(a.operationIDs)}};
        if (!a.undid.isEmpty())
            entry.insert(QStringLiteral("undid"), json::toArray(a.undid));
        list.append(entry);
    }
    if (const QString error =
            writeFileAtomically(filePath_, prettyJson(QJsonObject{{QStringLiteral("actions"), list}}), storePath_);
        !error.isEmpty())
        throw PersistenceError(error);
}

std::optional<UndoTarget> findUndoTarget(const std::vector<JJClient::OperationEntry>& history,
                                         const std::vector<RecordedAction>& actions,
                                         const std::map<QString, QStringList>& undidByBuilt,
                                         const std::map<QString, QString>& restoredByBuilt,
                                         std::optional<Making>* reachedMaking)
{
    if (reachedMaking)
        reachedMaking->reset();
    const std::map<QString, Making> making = makingOperations(history);
    std::map<QString, const RecordedAction*> actionOf;
    for (const RecordedAction& action : actions) {
        for (const QString& id : action.operationIDs)
            actionOf[id] = &action;
    }
    std::set<QString> undone;
    std::optional<QString> restoredTo;
    for (const JJClient::OperationEntry& entry : history) {
        if (restoredTo) {
            if (entry.opID != *restoredTo)
                continue;
            restoredTo.reset();
        }
        if (entry.snapshot || undone.count(entry.opID))
            continue;
        // jj joins two operations that ran at once into a merge operation, which it cannot revert
        // and which made nothing of its own: Undo goes on to the operations it joined.
        if (entry.parentIDs.size() > 1)
            continue;
        const auto it = actionOf.find(entry.opID);
        const bool ofUndo = it != actionOf.end() && it->second->command == undoActionName;
        // What an earlier Undo did is part of going back, not an action; what it took back is
        // taken out as well.
        if (ofUndo) {
            for (const QString& id : it->second->undid)
                undone.insert(id);
        }
        // An Undo that carried typed files reverts the inverse of the state it built, an
        // operation of its own outside the log: what that Undo took back is on record.
        const std::optional<QString> reverted = namedOperation(entry.description, revertPrefix);
        if (reverted) {
            const auto built = std::find_if(undidByBuilt.begin(), undidByBuilt.end(), [&](const auto& b) {
                return !b.first.isEmpty() && reverted->startsWith(b.first);
            });
            if (built != undidByBuilt.end()) {
                undone.insert(*reverted);
                for (const QString& id : built->second)
                    undone.insert(id);
                continue;
            }
        }
        // A restore that carried typed files is published the same way, as the revert of the
        // state it built: the operation Kelvo recorded tells it, and a restore is an action of
        // its own. Any other revert takes out what it names.
        const bool publishedRestore = reverted && std::any_of(restoredByBuilt.begin(), restoredByBuilt.end(), [&](const auto& b) {
            return !b.first.isEmpty() && reverted->startsWith(b.first);
        });
        if (!publishedRestore) {
            if (const QStringList named = namedOperations(entry.description, revertPrefix); !named.isEmpty()) {
                for (const QString& id : named)
                    undone.insert(id);
                continue;
            }
            if (const std::optional<QString> restored = namedOperation(entry.description, undoPrefix)) {
                restoredTo = restored;
                continue;
            }
        }
        if (ofUndo)
            continue;
        // The making of the repository or of a workspace is where going back ends: taking back
        // jj's init or clone, or a workspace's first working copy, would take the checked-out
        // files off the disk and leave a window without its own working copy.
        if (const auto made = making.find(entry.opID); made != making.end()) {
            if (reachedMaking)
                *reachedMaking = made->second;
            return std::nullopt;
        }
        UndoTarget target;
        if (it == actionOf.end()) {
            target.operationIDs << entry.opID;
            return target;
        }
        for (const QString& id : it->second->operationIDs) {
            if (!undone.count(id))
                target.operationIDs << id;
        }
        return target;
    }
    return std::nullopt;
}

bool onlyWorkingCopyRecordedSince(const std::vector<JJClient::OperationEntry>& history, const QString& shown)
{
    for (const JJClient::OperationEntry& entry : history) {
        if (entry.opID == shown)
            return true;
        if (!entry.snapshot)
            return false;
    }
    return false;
}

} // namespace kelvo
