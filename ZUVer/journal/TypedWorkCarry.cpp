#include "ZUVer/journal/TypedWorkCarry.h"

#include "ZUVer/gateway/ReadPoolJob.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/base/StandardError.h"
#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/OwnOperations.h"
#include "ZUVer/gateway/ProcessExecutor.h"
#include "ZUVer/journal/ActionHistory.h"
#include "ZUVer/persistence/PersistenceError.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <map>
#include <set>

namespace kelvo {

namespace {

// How far back a restore reads the operation log to find the operation it goes back to.
constexpr qint64 restoreHistoryDepth = 1000;

QString newJournalID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Every jj run of a journaled rewrite carries its journal's ID among its arguments: jj keeps them
// with the operation, and a later start tells the rewrite's own operations by it.
QString journalArgument(const CarryJournal& journal)
{
    return QStringLiteral("--config=kelvo.journal=\"") + journal.id + u'"';
}

QString stepArgument(const QString& mark)
{
    return QStringLiteral("--config=kelvo.step=\"") + mark + u'"';
}

// jj describes the one visible operation as the revert of a hidden one; the run's arguments, which
// jj keeps with the operation, say what it did for anyone reading jj's own log. Kelvo itself never
// reads them back (anyone can write such text): it goes by the operations it recorded
// (CarryJournals::shownBy).
QString shownArgument(const CarryJournal& journal)
{
    const QString shown = journal.kind == CarryJournal::Kind::restore
                              ? QStringLiteral("restore to operation ") + journal.restoredTo.value_or(QString())
                              : QStringLiteral("revert operation ") + journal.undid.join(QStringLiteral(", "));
    return QStringLiteral("--config=kelvo.shows=\"") + shown + u'"';
}

// A list of paths as a sentence names them: the first few, and how many more.
QString pathsText(const QStringList& paths)
{
    constexpr qsizetype shown = 5;
    QStringList named = paths.mid(0, shown);
    QString text = named.join(QStringLiteral(", "));
    if (paths.size() > shown)
        text += QStringLiteral(" and %1 more").arg(paths.size() - shown);
    return text;
}

QString workspaceText(const QString& name, const std::optional<QString>& root)
{
    QString text = QStringLiteral("workspace \"") + name + u'"';
    if (root)
        text += QStringLiteral(" (") + *root + u')';
    return text;
}

size_t groupCount(const QStringList& paths)
{
    return std::max<size_t>(1, JJClient::pathArgumentGroups(paths).size());
}

QString updateStepName(size_t index)
{
    return QStringLiteral("update ") + QString::number(index);
}

QStringList namesOf(const CarryJournal& journal)
{
    QStringList names;
    for (const CarryJournal::Workspace& w : journal.workspaces)
        names << w.name;
    return names;
}

bool hasStep(const CarryJournal& journal, const QString& name)
{
    return std::any_of(journal.steps.begin(), journal.steps.end(),
                       [&](const CarryJournal::Step& step) { return step.name == name; });
}

QString reasonOf(const CarryJournal& journal, const QString& what)
{
    return (journal.kind == CarryJournal::Kind::undo      ? QStringLiteral("undo/")
            : journal.kind == CarryJournal::Kind::restore ? QStringLiteral("restore/")
                                                          : QStringLiteral("workspaces/"))
           + what;
}

// The files that keep what was saved, and what did not go as meant, after a start's sentence.
QString withKeptAndProblems(QString text, const TypedWorkCarry::Outcome& outcome)
{
    for (const TypedWorkCarry::KeptSave& kept : outcome.keptSaves)
        text += u' ' + kept.path + QStringLiteral(" in workspace \"") + kept.workspace
                + QStringLiteral("\" keeps what was saved there.");
    for (const QString& problem : outcome.problems)
        text += u' ' + problem;
    return text;
}

// What a start says of an action cut off before the other workspaces were brought onto the
// commits it rewrote, once it did that for `updated`.
QString cutActionText(const std::vector<CarryJournal::Workspace>& updated, const TypedWorkCarry::Outcome& outcome)
{
    QStringList named;
    for (const CarryJournal::Workspace& w : updated)
        named << workspaceText(w.name, w.root);
    QString text = QStringLiteral("An earlier action did not bring the other workspaces onto the commits it rewrote "
                                  "(Kelvo was cut off, or that update failed).");
    if (!named.isEmpty())
        text += QStringLiteral(" Kelvo did that now for ") + named.join(QStringLiteral(", "))
                + QStringLiteral(": the files the action changed are written there, and every file saved there is on "
                                 "disk.");
    else if (outcome.problems.isEmpty())
        text += QStringLiteral(" Their files were up to date already.");
    return withKeptAndProblems(text, outcome);
}

QString inPlaceStepName(size_t index)
{
    return QStringLiteral("in place ") + QString::number(index);
}

constexpr auto doneStepName = "done";

// The operations an Undo or restore done in place runs jj for, in order: each one it reverts, or
// the one it restores.
QStringList inPlaceTargets(const CarryJournal& journal)
{
    return journal.kind == CarryJournal::Kind::restore ? QStringList{journal.restoredTo.value_or(QString())}
                                                       : journal.undid;
}

// What jj says the operation of its own run for `target` did: nothing a command line can set.
QString inPlaceDescription(const CarryJournal& journal, const QString& target)
{
    return (journal.kind == CarryJournal::Kind::restore ? QStringLiteral("restore to operation ")
                                                        : QStringLiteral("revert operation "))
           + target;
}

bool sameOperation(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && (a.startsWith(b) || b.startsWith(a));
}

QString cutBeforeText(const CarryJournal& journal)
{
    return QStringLiteral("The ") + carryName(journal)
           + QStringLiteral(" was cut off before it changed anything: nothing was taken back, and every typed file is on "
                            "disk as it was.");
}

QString doneBeforeCutText(const CarryJournal& journal)
{
    return QStringLiteral("The ") + carryName(journal)
           + QStringLiteral(" was done before Kelvo was cut off: every workspace's files are up to date, and every "
                            "typed file is on disk.");
}

QString finishedAfterCutText(const CarryJournal& journal)
{
    return QStringLiteral("Kelvo finished the ") + carryName(journal)
           + QStringLiteral(" that was cut off: every workspace's files are up to date.");
}

// The refusal of an Undo or restore that found someone else's jj run before it published.
QString movedOnText(const QString& name)
{
    return QStringLiteral("Another jj command changed the repository while the ") + name
           + QStringLiteral(" ran, so nothing was changed. Look at the updated board and try again.");
}

} // namespace

QString carryName(const CarryJournal& journal)
{
    switch (journal.kind) {
    case CarryJournal::Kind::undo:
        return QStringLiteral("Undo");
    case CarryJournal::Kind::restore:
        return QStringLiteral("Restore to ") + journal.restoredTo.value_or(QString()).left(12);
    case CarryJournal::Kind::action:
        return QStringLiteral("Kelvo's update of the other workspaces after an action");
    }
    return QString();
}

TypedWorkCarry::TypedWorkCarry(const JJClient& client, std::optional<QString> actionBegan)
    : client_(client), journals_(client.repositoryPath()), actionBegan_(std::move(actionBegan))
{
}

void TypedWorkCarry::whenPublished(std::function<void()> published)
{
    published_ = std::move(published);
}

void TypedWorkCarry::whenBuilt(std::function<void(const QString& at)> built)
{
    built_ = std::move(built);
}

std::optional<QString> TypedWorkCarry::headOperation() const
{
    return JJRepoDetector::operationHead(journals_.store());
}

// --- Undo and restore ------------------------------------------------------------------------

TypedWorkCarry::Outcome TypedWorkCarry::revert(const QStringList& undid, const QString& before, const QString& head,
                                               const std::vector<Workspace>& workspaces, bool onlyRecordedSince,
                                               const std::map<QString, QStringList>& differing,
                                               const std::optional<QFuture<GivenBack>>& stateBefore) const
{
    CarryJournal journal;
    journal.kind = CarryJournal::Kind::undo;
    journal.undid = undid;
    journal.before = before;
    journal.startedAt = head;
    for (const Workspace& w : workspaces)
        journal.workspaces.push_back(CarryJournal::Workspace{w.name, w.root, w.recorded, w.intended, w.typed, {}, {}});
    return takeBack(std::move(journal), differing, onlyRecordedSince && Revset::isOperationID(before), stateBefore);
}

QFuture<TypedWorkCarry::GivenBack> TypedWorkCarry::startStateBefore(const QString& before, const QString& head,
                                                                     const QStringList& carrying) const
{
    // One argument of its own, but one that starts with "-" would still be an option.
    if (!Revset::isOperationID(before))
        throw JJError::unsafeOperation(QStringLiteral("The operation to go back to is not a jj operation ID; nothing was changed."));
    return startGivenBack(before, head, carrying, QStringLiteral("undo before=") + before,
                          QStringLiteral("undo/carry workspace="));
}

QFuture<TypedWorkCarry::GivenBack> TypedWorkCarry::startGivenBack(const QString& to, const QString& head,
                                                                  const QStringList& carrying, const QString& reason,
                                                                  const QString& carryReason) const
{
    const JJClient* client = &client_;
    return startOnReadPool([client, to, head, carrying, reason, carryReason] {
        GivenBack given;
        given.restored = client->runUnintegrated({QStringLiteral("op"), QStringLiteral("restore"), to}, head, reason);
        given.operation = given.restored;
        if (!Revset::isOperationID(head))
            return given;
        // Each workspace's working copy there gets exactly the files of its recording at the head:
        // by name on both sides, so that a commit an earlier carry rewrote is the one named.
        for (const QString& name : carrying) {
            const QString own = Revset::quoteLiteral(name) + u'@';
            try {
                given.operation = client->runUnintegrated(
                    {QStringLiteral("restore"), QStringLiteral("--from"),
                     QStringLiteral("at_operation(") + head + QStringLiteral(", ") + own + u')', QStringLiteral("--into"), own},
                    given.operation, carryReason + name);
                given.carried << name;
            } catch (const JJError&) {
                // No working copy there: the rewrite, which knows, does without it.
            }
        }
        return given;
    });
}

TypedWorkCarry::Outcome TypedWorkCarry::opRestore(const QString& opID, const QString& expectedOperationID,
                                                  const std::stop_token& stop,
                                                  const std::optional<KnownWorkspaces>& known) const
{
    if (stop.stop_requested())
        throw CancellationError();
    // The ID is one argument of its own, but one that starts with "-" would still be an option.
    if (!Revset::isOperationID(opID))
        throw JJError::unsafeOperation(
            QStringLiteral("The operation to restore is not a jj operation ID. Refresh the operation log and try again."));
    // The one recording of this workspace's files, made by the run that reads the log: every step
    // after it leaves the disk alone until each workspace's one update.
    const std::vector<JJClient::OperationEntry> history = client_.operationHistory(restoreHistoryDepth, true);
    // What came after the review is fine when it only recorded typed files (this recording, the
    // command's of the other workspaces, a terminal's `jj st`): those files are carried.
    bool reviewedIsCurrent = false;
    for (const JJClient::OperationEntry& entry : history) {
        if (entry.opID == expectedOperationID) {
            reviewedIsCurrent = true;
            break;
        }
        if (!entry.snapshot)
            break;
    }
    if (!reviewedIsCurrent)
        throw JJError::unsafeOperation(QStringLiteral(
            "Repository or working copy changed since the operation log was reviewed. Refresh and confirm recovery "
            "again."));
    if (stop.stop_requested())
        throw CancellationError();
    // Typed files are those recorded by snapshots after the operation restored to. When that
    // operation is not found among the ones read, every snapshot read counts: more is carried,
    // nothing typed is lost.
    std::set<QString> since;
    for (const JJClient::OperationEntry& entry : history) {
        if (entry.opID.startsWith(opID) || opID.startsWith(entry.opID))
            break;
        since.insert(entry.opID);
    }
    // Every workspace as it stood where the history was read: the rewrite starts from there, and
    // refuses to publish over anything that came after it (a terminal's recording of a save).
    // Since the window's last read only working copies were recorded: its workspaces (names and
    // folders) are still the repository's, and one log gives their working copies.
    const QString readAt = history.front().opID;
    const bool knownIsCurrent = known && !known->workspaces.empty() && onlyWorkingCopyRecordedSince(history, known->readAt);
    std::vector<JJWorkspace> now = knownIsCurrent ? known->workspaces : client_.workspaces(readAt);
    QStringList names;
    for (const JJWorkspace& workspace : now)
        names << workspace.name;
    const CarryJournals::Published published = journals_.published();
    // Files typed since the window's last read were recorded by the history's own run: then the
    // restored state, each workspace's recording carried into it, and the typed files are read
    // beside the comparisons below, which only tell whether all that is needed.
    const bool typedSinceRead = knownIsCurrent && history.front().snapshot && known->readAt != readAt
                                && Revset::isOperationID(readAt);
    std::optional<QFuture<GivenBack>> restoring;
    std::optional<Awaited<GivenBack>> restoringAwaited;
    std::map<QString, Awaited<std::optional<JJClient::TypedFiles>>> typedAhead;
    const auto typedSince = [since](const QString& op) { return since.contains(op); };
    if (typedSinceRead) {
        restoring = startGivenBack(opID, readAt, names, QStringLiteral("opRestore op=") + opID,
                                   QStringLiteral("restore/carry workspace="));
        restoringAwaited.emplace(*restoring);
        const JJClient* client = &client_;
        const qint64 depth = qint64(since.size());
        for (const QString& name : names)
            typedAhead.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                               std::forward_as_tuple(startOnReadPool(
                                   [client, name, readAt, typedSince, depth,
                                    carried = published.records()]() -> std::optional<JJClient::TypedFiles> {
                                       try {
                                           return client->typedPathsOfWorkingCopy(
                                               name, readAt, typedSince, depth,
                                               QStringLiteral("opRestore/typed workspace=") + name, carried);
                                       } catch (const JJError&) {
                                           return std::nullopt;
                                       }
                                   })));
    }
    // Each workspace's files where the history was read against those at the operation restored
    // to, compared beside the log of working copies: each commit named by the operation that had
    // it, which is the commit that log gives.
    std::map<QString, Awaited<std::optional<QStringList>>> comparing;
    if (Revset::isOperationID(readAt)) {
        const JJClient* client = &client_;
        for (const QString& name : names)
            comparing.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                              std::forward_as_tuple(startOnReadPool([client, name, readAt, opID]() -> std::optional<QStringList> {
                                  try {
                                      return client->differingPathsOfWorkingCopy(
                                          name, readAt, opID, QStringLiteral("restore/changed workspace=") + name);
                                  } catch (const JJError&) {
                                      return std::nullopt;
                                  }
                              })));
    }
    const std::vector<std::map<QString, QString>> copies = client_.workingCopiesAt(
        names, knownIsCurrent ? QStringList{readAt, opID} : QStringList{opID}, QStringLiteral("opRestore/working copies"));
    const std::map<QString, QString>& restored = copies.back();
    if (knownIsCurrent) {
        for (JJWorkspace& workspace : now) {
            const auto recorded = copies.at(1).find(workspace.name);
            workspace.commitID = recorded == copies.at(1).end() ? QString() : recorded->second;
        }
    }
    // Each workspace's recorded files against those its working copy had at the operation
    // restored to. When none differ and jj forgets no workspace, jj's own restore gives every
    // workspace a working copy that holds what its disk does: nothing is carried.
    std::map<QString, QStringList> differing;
    bool onlyRestore = true;
    for (const JJWorkspace& workspace : now) {
        if (!Revset::isCommitID(workspace.commitID))
            continue;
        const auto then = restored.find(workspace.name);
        if (then == restored.end()) {
            onlyRestore = false;
            continue;
        }
        std::optional<QStringList> compared;
        if (const auto ahead = comparing.find(workspace.name); ahead != comparing.end())
            compared = ahead->second.result();
        const QStringList paths = compared ? *compared
                                           : client_.differingPaths(workspace.commitID, then->second,
                                                                    QStringLiteral("restore/changed workspace=") + workspace.name);
        onlyRestore = onlyRestore && paths.isEmpty();
        differing[workspace.name] = paths;
    }
    if (onlyRestore) {
        // Nothing but this command's recordings since everything was read: a terminal's jj that
        // came in since is refused here.
        if (headOperation() != readAt)
            throw JJError::unsafeOperation(movedOnText(QStringLiteral("Restore to ") + opID.left(12)));
        // One run, but a cut before or after it is still told at the next start.
        CarryJournal journal;
        journal.kind = CarryJournal::Kind::restore;
        journal.inPlace = true;
        journal.id = newJournalID();
        journal.store = journals_.store();
        journal.restoredTo = opID;
        journal.startedAt = readAt;
        journals_.save(journal);
        try {
            runInPlace(journal, 0);
        } catch (...) {
            if (!ProcessExecutor::ending())
                journals_.remove(journal.id);
            throw;
        }
        if (published_)
            published_();
        // A terminal's jj that came in after the check went under the restore, which set its
        // commits aside: the restore is taken back at once, giving the other jj's operation back
        // as it was.
        if (const std::optional<QString> restoredAt = restoreWentOntoAnother(opID, readAt)) {
            bool takenBack = false;
            try {
                client_.revertOperation(*restoredAt, QStringLiteral("opRestore/take back"));
                takenBack = true;
            } catch (const JJError&) {
                // Restored as it is.
            }
            if (takenBack) {
                journals_.remove(journal.id);
                throw JJError::unsafeOperation(movedOnText(QStringLiteral("Restore to ") + opID.left(12)));
            }
        }
        Outcome outcome;
        outcome.published = true;
        outcome.restoredOnly = true;
        ended(journal, outcome);
        return outcome;
    }
    CarryJournal journal;
    journal.kind = CarryJournal::Kind::restore;
    journal.restoredTo = opID;
    // The restored state needs nothing of the typed files: it is built out of sight meanwhile.
    if (!restoring) {
        restoring = startGivenBack(opID, readAt, {}, QStringLiteral("opRestore op=") + opID, QString());
        restoringAwaited.emplace(*restoring);
    }
    for (const JJWorkspace& workspace : now) {
        if (!Revset::isCommitID(workspace.commitID))
            continue;
        const auto then = restored.find(workspace.name);
        if (then == restored.end()) {
            journal.dropped.push_back(CarryJournal::Dropped{workspace.name, workspace.root, workspace.commitID});
            continue;
        }
        // What was read ahead holds when it read the commit the log of working copies names.
        std::optional<JJClient::TypedFiles> ahead;
        if (const auto it = typedAhead.find(workspace.name); it != typedAhead.end())
            ahead = it->second.result();
        const QStringList typed = ahead && ahead->commit == workspace.commitID
                                      ? ahead->paths
                                      : client_.typedPaths(workspace.commitID, typedSince, qint64(since.size()),
                                                           QStringLiteral("opRestore/typed workspace=") + workspace.name,
                                                           published.records());
        journal.workspaces.push_back(
            CarryJournal::Workspace{workspace.name, workspace.root, workspace.commitID, then->second, typed, {}, {}});
    }
    journal.startedAt = readAt;
    return takeBack(std::move(journal), differing, false, restoring);
}

std::vector<JJWorkspace> TypedWorkCarry::workspacesDroppedBy(const QString& opID) const
{
    if (!Revset::isOperationID(opID))
        return {};
    std::vector<JJWorkspace> dropped;
    const std::vector<JJWorkspace> then = client_.workspaces(opID);
    for (const JJWorkspace& workspace : client_.workspaces()) {
        if (std::none_of(then.begin(), then.end(), [&](const JJWorkspace& w) { return w.name == workspace.name; }))
            dropped.push_back(workspace);
    }
    return dropped;
}

TypedWorkCarry::Outcome TypedWorkCarry::takeBack(CarryJournal journal,
                                                 const std::map<QString, QStringList>& differing,
                                                 bool wholeBefore, const std::optional<QFuture<GivenBack>>& begun) const
{
    journal.id = newJournalID();
    journal.store = journals_.store();
    // The state given back whole (a restore's, or an Undo's with only recordings after its
    // action) needs nothing of the comparisons below: it is built out of sight meanwhile.
    const bool stateGivenBack = wholeBefore || journal.kind == CarryJournal::Kind::restore;
    std::optional<QFuture<GivenBack>> givenBack = stateGivenBack ? begun : std::nullopt;
    std::optional<Awaited<GivenBack>> startedHere;
    if (stateGivenBack && !givenBack) {
        const QString to = journal.kind == CarryJournal::Kind::restore ? journal.restoredTo.value_or(QString())
                                                                       : journal.before.value_or(QString());
        if (!Revset::isOperationID(to))
            throw JJError::unsafeOperation(
                QStringLiteral("The operation to go back to is not a jj operation ID; nothing was changed."));
        const QString reason = journal.kind == CarryJournal::Kind::restore ? QStringLiteral("opRestore op=") + to
                                                                           : QStringLiteral("undo before=") + to;
        givenBack = startGivenBack(to, journal.startedAt, {}, reason, QString());
        startedHere.emplace(*givenBack);
    }
    // What the rewrite gives each workspace's disk: the files it changes, less the typed ones.
    // A workspace whose recording has the files of its intended commit needs no step of its own.
    std::set<QString> sameFiles;
    for (CarryJournal::Workspace& w : journal.workspaces) {
        if (w.recorded == w.source) {
            sameFiles.insert(w.name);
            continue;
        }
        const auto compared = differing.find(w.name);
        const QStringList changed =
            compared != differing.end()
                ? compared->second
                : client_.differingPaths(w.recorded, w.source, reasonOf(journal, QStringLiteral("changed workspace=")) + w.name);
        if (changed.isEmpty())
            sameFiles.insert(w.name);
        const std::set<QString> typed(w.typed.begin(), w.typed.end());
        for (const QString& path : changed) {
            if (!typed.count(path))
                w.paths << path;
        }
    }
    Outcome outcome;
    outcome.dropped = journal.dropped;
    journals_.save(journal);
    bool published = false;
    try {
        // Part 1: the new state, in operations no one else sees.
        // Whether a step ran after `places` was read; `moved`: whether one moved a working copy.
        bool stepped = false;
        QString at = journal.startedAt;
        // Whether the state given back holds every workspace's recording already (see below).
        bool carriedAhead = false;
        if (stateGivenBack) {
            // An Undo with only recordings after its action takes everything after the operation
            // before it back, the recordings with it: their commits are out of sight then (no
            // copy of a change beside the one given back, to move off and abandon, and no
            // bookmark a recording moved in conflict), and their files are carried below like
            // any typed files. A restore gives back the operation restored to.
            // The recordings were carried into it meanwhile, by workspace name: that is each
            // step below exactly when it carried this rewrite's workspaces, in order, onto
            // commits of their own (two workspaces on one commit would make the second step
            // write over the first).
            const GivenBack given = givenBack->result();
            std::set<QString> sources;
            for (const CarryJournal::Workspace& w : journal.workspaces)
                sources.insert(w.source);
            carriedAhead = given.carried == namesOf(journal) && sources.size() == journal.workspaces.size();
            at = carriedAhead ? given.operation : given.restored;
            stepped = carriedAhead && given.operation != given.restored;
        } else if (journal.kind == CarryJournal::Kind::undo) {
            for (const QString& op : journal.undid)
                at = client_.runUnintegrated({QStringLiteral("op"), QStringLiteral("revert"), op}, at,
                                             QStringLiteral("undo op=") + op);
            if (journal.before) {
                const JJClient::BookmarkRepair repair =
                    client_.resolveRevertedBookmarks(*journal.before, at, QStringLiteral("undo/bookmarks"));
                at = repair.operation;
                outcome.problems << repair.problems;
            }
        }
        // A restore gives back exactly the state before: each workspace there names the commit
        // it is meant for (what it named then, read when the rewrite was planned), and what is
        // still in sight was the user's before the action (a commit a terminal's `jj edit`
        // left), to keep.
        std::vector<JJClient::CommitPlace> places;
        if (stateGivenBack) {
            for (const CarryJournal::Workspace& w : journal.workspaces) {
                const auto same = std::find_if(places.begin(), places.end(), [&w](const JJClient::CommitPlace& place) {
                    return place.commitID == w.source;
                });
                if (same != places.end())
                    same->workingCopies << w.name;
                else
                    places.push_back(JJClient::CommitPlace{w.source, QString(), true, {w.name}});
            }
        } else {
            // The recordings too: whether jj still shows them tells whether anything is left to abandon.
            QStringList sources;
            for (const CarryJournal::Workspace& w : journal.workspaces)
                sources << w.source << w.recorded;
            sources.removeDuplicates();
            places = client_.commitPlaces(sources, namesOf(journal), at, reasonOf(journal, QStringLiteral("places")));
        }
        const auto placeOf = [&places](const QString& commit) -> const JJClient::CommitPlace* {
            for (const JJClient::CommitPlace& place : places) {
                if (place.commitID == commit)
                    return &place;
            }
            return nullptr;
        };
        const auto workingCopyOf = [&places](const QString& name) -> const JJClient::CommitPlace* {
            for (const JJClient::CommitPlace& place : places) {
                if (place.workingCopies.contains(name))
                    return &place;
            }
            return nullptr;
        };
        std::set<QString> leftBehind;
        std::set<QString> kept;
        bool moved = false;
        for (CarryJournal::Workspace& w : journal.workspaces) {
            const JJClient::CommitPlace* now = workingCopyOf(w.name);
            if (!now)
                continue; // not a workspace of the state taken back to: the restore names it
            const JJClient::CommitPlace* intended = placeOf(w.source);
            const bool folder = w.root && QFileInfo(*w.root).isDir();
            // The commit the workspace will name: the one meant for it when jj kept it visible.
            // Without a folder nothing can move the workspace (jj moves the working copy of the
            // workspace it runs in), so its typed files go where jj left it.
            const JJClient::CommitPlace* target = intended && intended->visible && folder ? intended : now;
            const QString stepReason = reasonOf(journal, QStringLiteral("carry workspace=")) + w.name;
            // It gets exactly the files of the recording: the disk matches it from here on. The
            // commit meant for it may have them already (a describe taken back).
            if (!carriedAhead && target->commitID != w.recorded
                && !(target->commitID == w.source && sameFiles.count(w.name))) {
                at = client_.runUnintegrated({QStringLiteral("restore"), QStringLiteral("--from"),
                                              Revset::commitTerm(w.recorded), QStringLiteral("--into"),
                                              Revset::commitTerm(target->commitID)},
                                             at, stepReason);
                stepped = true;
            }
            if (target != now) {
                // The rewritten target: its change, less the commits jj left beside it.
                QString revset = QStringLiteral("exactly(change_id(") + target->changeID + QStringLiteral(") ~ ")
                                 + Revset::commitTerm(now->commitID);
                if (w.recorded != target->commitID)
                    revset += QStringLiteral(" ~ ") + Revset::commitTerm(w.recorded);
                revset += QStringLiteral(", 1)");
                at = JJClient(*w.root).runUnintegrated({QStringLiteral("edit"), revset}, at,
                                                       stepReason + QStringLiteral("/edit"));
                stepped = moved = true;
                leftBehind.insert(now->commitID);
            }
            if (w.recorded != target->commitID && w.recorded != now->commitID)
                leftBehind.insert(w.recorded);
            kept.insert(target->commitID);
        }
        for (const QString& commit : kept)
            leftBehind.erase(commit);
        // Recordings the rewrite took out of sight already (the state taken back never had them)
        // leave nothing to abandon, as long as no working copy moved off a commit since.
        const bool hiddenAlready = !moved && std::all_of(leftBehind.begin(), leftBehind.end(), [&](const QString& commit) {
            const JJClient::CommitPlace* place = placeOf(commit);
            return place && !place->visible;
        });
        if (!leftBehind.empty() && !hiddenAlready && !stateGivenBack) {
            QStringList terms;
            for (const QString& commit : leftBehind)
                terms << Revset::commitTerm(commit);
            // What jj left behind holds nothing that is not carried; anything a working copy, a
            // bookmark or another head stands on stays, and so does what was in sight before the
            // operations taken back.
            const QString set = QStringLiteral("((") + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads())");
            QString kept = QStringLiteral("working_copies() | bookmarks() | (visible_heads() ~ ") + set + QStringLiteral(")");
            if (journal.before && Revset::isOperationID(*journal.before))
                kept += QStringLiteral(" | at_operation(") + *journal.before + QStringLiteral(", visible_heads())");
            at = client_.runUnintegrated({QStringLiteral("abandon"), set + QStringLiteral(" ~ ::(") + kept + QStringLiteral(")")},
                                         at, reasonOf(journal, QStringLiteral("abandon")));
            stepped = true;
        }
        // What each workspace names in the new state: where `places` found it, when no step ran,
        // else read while the inverse below is built.
        std::optional<Awaited<std::map<QString, QString>>> placesPublished;
        if (stepped) {
            const JJClient* client = &client_;
            placesPublished.emplace(startOnReadPool([client, names = namesOf(journal), at,
                                                     reason = reasonOf(journal, QStringLiteral("published"))] {
                return client->workingCopiesAt(names, {at}, reason).at(1);
            }));
        }
        // Files written after the publish make operations of their own, after which a read begun
        // before them would be read again: the caller hears of the state only when none are.
        const bool writesFiles = std::any_of(journal.workspaces.begin(), journal.workspaces.end(),
                                             [](const CarryJournal::Workspace& w) {
                                                 return !w.paths.isEmpty() && w.root && QFileInfo(*w.root).isDir();
                                             });
        if (built_ && !writesFiles)
            built_(at);
        // Part 2: published in one operation. Its inverse is built first: reverting that
        // applies the new state onto the head as a normal jj operation (which jj also exports
        // to git), where integrating the built operations would not.
        journal.built = client_.runUnintegrated({QStringLiteral("op"), QStringLiteral("restore"), journal.startedAt},
                                                at, reasonOf(journal, QStringLiteral("inverse")));
        std::map<QString, QString> named;
        if (placesPublished) {
            named = placesPublished->result();
        } else {
            for (const JJClient::CommitPlace& place : places) {
                for (const QString& name : place.workingCopies)
                    named[name] = place.commitID;
            }
        }
        std::map<QString, QString> publishedFrom;
        for (CarryJournal::Workspace& w : journal.workspaces) {
            if (const auto found = named.find(w.name); found != named.end()) {
                w.published = found->second;
                if (found->second != w.recorded)
                    publishedFrom[found->second] = w.recorded;
            }
        }
        journals_.recordPublished(publishedFrom, *journal.built, journal.undid,
                                  journal.kind == CarryJournal::Kind::restore ? journal.restoredTo : std::nullopt);
        journals_.save(journal);
        if (headOperation() != journal.startedAt)
            throw JJError::unsafeOperation(movedOnText(carryName(journal)));
        client_.revertOperation(*journal.built, reasonOf(journal, QStringLiteral("publish")),
                                {journalArgument(journal), shownArgument(journal)});
        published = true;
        outcome.published = true;
        if (published_ && !built_ && !writesFiles)
            published_();
        // jj publishes onto whichever operation is newest when it runs: one that another jj made
        // between the check above and the publish (a shell prompt's `jj st` recording a workspace)
        // is merged with it, and the workspace it recorded ends up divergent. Such a publish is
        // taken back at once, leaving the other jj's operation as it was.
        std::optional<Outcome::Made> made;
        if (const std::optional<QString> merged = publishMergedWithAnother(journal, made, outcome.publishedAs)) {
            bool takenBack = false;
            try {
                client_.revertOperation(*merged, reasonOf(journal, QStringLiteral("take back")), {journalArgument(journal)});
                takenBack = true;
            } catch (const JJError&) {
                // Published as it is: the files are written as after any publish.
            }
            if (takenBack) {
                journals_.remove(journal.id);
                throw JJError::unsafeOperation(movedOnText(carryName(journal)));
            }
        }
        outcome.made = made;
        journal.steps.push_back(CarryJournal::Step{QStringLiteral("publish"), headOperation().value_or(*journal.built)});
        try {
            journals_.save(journal);
        } catch (const PersistenceError&) {
            // The journal still names what was built: a start finds the published step by it.
        }
    } catch (...) {
        // A quit that cut the rewrite off leaves its journal: the next start tells from the log
        // whether the publish came through.
        if (!published && !ProcessExecutor::ending())
            journals_.remove(journal.id);
        throw;
    }
    // Part 3: each workspace's files.
    Outcome written = writeFilesOrSay(journal);
    outcome.keptSaves = written.keptSaves;
    outcome.leftUndone = written.leftUndone;
    outcome.journalID = written.journalID;
    outcome.problems << written.problems;
    if (!outcome.leftUndone)
        ended(journal, outcome);
    return outcome;
}

void TypedWorkCarry::ended(CarryJournal& journal, Outcome& outcome) const
{
    if (!keepUntilSaid_ && !ProcessExecutor::ending()) {
        journals_.remove(journal.id);
        return;
    }
    journal.steps.push_back(CarryJournal::Step{QString::fromLatin1(doneStepName), headOperation().value_or(journal.startedAt)});
    try {
        journals_.save(journal);
    } catch (const PersistenceError&) {
        // The next start finds its steps in the log instead.
    }
    outcome.unsaid = journal.id;
}

void TypedWorkCarry::said(const QString& journalID) const
{
    if (!ProcessExecutor::ending())
        journals_.remove(journalID);
}

TypedWorkCarry::Outcome TypedWorkCarry::revertInPlace(const QStringList& undid, const QString& before,
                                                      const QString& head) const
{
    CarryJournal journal;
    journal.kind = CarryJournal::Kind::undo;
    journal.inPlace = true;
    journal.id = newJournalID();
    journal.store = journals_.store();
    journal.startedAt = head;
    journal.undid = undid;
    journal.before = before;
    journals_.save(journal);
    Outcome outcome;
    try {
        runInPlace(journal, 0);
    } catch (...) {
        const size_t done = size_t(std::count_if(journal.steps.begin(), journal.steps.end(), [](const CarryJournal::Step& step) {
            return step.name.startsWith(QStringLiteral("in place "));
        }));
        // Cut off by a quit: the next start says how far it came.
        if (ProcessExecutor::ending())
            throw;
        if (done == 0) {
            journals_.remove(journal.id);
            throw;
        }
        // Part of the action is taken back: what is left is said, and kept for Finish.
        outcome.published = true;
        outcome.leftUndone = inPlaceLeftText(journal, done, false);
        outcome.journalID = journal.id;
        return outcome;
    }
    outcome.published = true;
    ended(journal, outcome);
    return outcome;
}

void TypedWorkCarry::runInPlace(CarryJournal& journal, size_t from) const
{
    const QStringList targets = inPlaceTargets(journal);
    for (size_t i = from; i < size_t(targets.size()); ++i) {
        const QString& target = targets[qsizetype(i)];
        if (journal.kind == CarryJournal::Kind::restore)
            client_.restoreOperation(target, QStringLiteral("opRestore op=") + target);
        else
            client_.revertOperation(target, QStringLiteral("undo op=") + target);
        journal.steps.push_back(CarryJournal::Step{inPlaceStepName(i), headOperation().value_or(journal.startedAt)});
        try {
            journals_.save(journal);
        } catch (const PersistenceError&) {
            // The next start finds the run in the log: jj's own revert or restore, right after the last one.
        }
    }
}

size_t TypedWorkCarry::inPlaceDone(CarryJournal& journal, const std::vector<JJClient::MarkedOperation>& since,
                                   QString* lastOut) const
{
    const QStringList targets = inPlaceTargets(journal);
    size_t done = 0;
    QString last = journal.startedAt;
    // The runs recorded, by the operations they made.
    for (; done < size_t(targets.size()); ++done) {
        const auto step = std::find_if(journal.steps.begin(), journal.steps.end(), [&](const CarryJournal::Step& s) {
            return s.name == inPlaceStepName(done);
        });
        if (step == journal.steps.end())
            break;
        last = step->operation;
    }
    // A run the cut came between it and its record: the next operation after the last one
    // recorded that did more than record typed files, when it did what that run was to do (jj
    // names its own revert or restore; no command line can).
    qsizetype position = qsizetype(since.size());
    if (!sameOperation(last, journal.startedAt)) {
        const auto found = std::find_if(since.begin(), since.end(),
                                        [&](const JJClient::MarkedOperation& op) { return sameOperation(op.opID, last); });
        position = found == since.end() ? -1 : qsizetype(found - since.begin());
    }
    for (qsizetype i = position - 1; i >= 0 && done < size_t(targets.size()); --i) {
        const JJClient::MarkedOperation& op = since[size_t(i)];
        if (op.snapshot)
            continue;
        if (op.description != inPlaceDescription(journal, targets[qsizetype(done)]))
            break;
        journal.steps.push_back(CarryJournal::Step{inPlaceStepName(done), op.opID});
        last = op.opID;
        ++done;
    }
    if (lastOut)
        *lastOut = last;
    return done;
}

QString TypedWorkCarry::inPlaceLeftText(const CarryJournal& journal, size_t done, bool movedOn) const
{
    const QStringList targets = inPlaceTargets(journal);
    QStringList left;
    for (qsizetype i = qsizetype(done); i < targets.size(); ++i)
        left << targets[i].left(12);
    QString text = QStringLiteral("The ") + carryName(journal) + QStringLiteral(" was cut off after taking back %1 of the %2 operations of its action")
                                                                  .arg(done)
                                                                  .arg(targets.size());
    if (movedOn)
        text += QStringLiteral(", and another jj command changed the repository since, so Kelvo left it as it is");
    text += QStringLiteral(". Still to take back: ") + left.join(QStringLiteral(", "))
            + QStringLiteral(". Every typed file is on disk as it was. Finish it to take those back too, or take it back "
                             "by restoring operation ")
            + journal.startedAt.left(12) + QStringLiteral(" in the operation log.");
    return text;
}

void TypedWorkCarry::rereadPaths(CarryJournal& journal) const
{
    for (CarryJournal::Workspace& w : journal.workspaces)
        w.paths = pathsToWrite(journal, w);
}

QStringList TypedWorkCarry::pathsToWrite(const CarryJournal& journal, const CarryJournal::Workspace& w) const
{
    if (!Revset::isCommitID(w.recorded) || !Revset::isCommitID(w.source))
        return {};
    const QString reason = reasonOf(journal, QStringLiteral("reread workspace=")) + w.name;
    QStringList changed = client_.differingPaths(w.recorded, w.source, reason + QStringLiteral("/changed"));
    if (changed.isEmpty())
        return changed;
    std::set<QString> typed(w.typed.begin(), w.typed.end());
    bool compared = false;
    if (journal.kind == CarryJournal::Kind::undo && !journal.undid.isEmpty() && journal.before
        && Revset::isOperationID(*journal.before) && Revset::isOperationID(journal.undid.first())) {
        // An Undo writes only what the operations it takes back changed in this working copy, and
        // none of what changed there after them.
        try {
            const QStringList taken = client_.differingPathsOfWorkingCopy(w.name, *journal.before, journal.undid.first(),
                                                                          reason + QStringLiteral("/taken back"));
            const QStringList since = client_.differingPathsSinceWorkingCopy(w.name, journal.undid.first(), w.recorded,
                                                                             reason + QStringLiteral("/since"));
            const std::set<QString> byAction(taken.begin(), taken.end());
            changed.erase(std::remove_if(changed.begin(), changed.end(),
                                         [&](const QString& path) { return !byAction.count(path); }),
                          changed.end());
            typed.insert(since.begin(), since.end());
            compared = true;
        } catch (const JJError&) {
            // The workspace had no working copy at one of them: its recordings tell what was typed.
        }
    }
    const std::optional<QString> from = journal.kind == CarryJournal::Kind::restore ? journal.restoredTo
                                        : journal.kind == CarryJournal::Kind::undo  ? journal.before
                                                                                    : std::nullopt;
    if (!compared && from && Revset::isOperationID(*from)) {
        std::optional<std::vector<JJClient::MarkedOperation>> after =
            client_.operationsSince(*from, {}, resumeDepth, reason + QStringLiteral("/operations"));
        std::set<QString> recent;
        if (after) {
            for (const JJClient::MarkedOperation& op : *after)
                recent.insert(op.opID);
        }
        // Not found that far back: every recording read counts, so that more stays on disk.
        const auto counts = [&](const QString& op) { return !after || recent.count(op) > 0; };
        const QStringList recorded =
            client_.typedPaths(w.recorded, counts, after ? std::max<qint64>(1, qint64(recent.size())) : resumeDepth,
                               reason + QStringLiteral("/typed"), journals_.published().records());
        typed.insert(recorded.begin(), recorded.end());
    }
    QStringList paths;
    for (const QString& path : changed) {
        if (!typed.count(path))
            paths << path;
    }
    return paths;
}

std::optional<QString> TypedWorkCarry::restoreWentOntoAnother(const QString& opID, const QString& readAt) const
{
    std::optional<std::vector<JJClient::MarkedOperation>> since;
    try {
        since = client_.operationsSince(readAt, {}, resumeDepth, QStringLiteral("opRestore/joined"));
    } catch (const JJError&) {
        return std::nullopt;
    }
    if (!since)
        return std::nullopt;
    // Newest first: anything older than the restore came in before it.
    const QString ours = QStringLiteral("restore to operation ") + opID;
    for (size_t i = 0; i < since->size(); ++i) {
        if (since->at(i).description.startsWith(ours))
            return i + 1 < since->size() ? std::optional<QString>(since->at(i).opID) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> TypedWorkCarry::publishMergedWithAnother(const CarryJournal& journal,
                                                                std::optional<Outcome::Made>& made,
                                                                std::optional<QString>& publishedAs) const
{
    // One log, read from where the caller's action began when it said so, tells both whether the
    // publish went onto the rewrite's own start and which operations this process made.
    const QStringList marks{journal.id, ownRunMark()};
    const QString from = actionBegan_ && Revset::isOperationID(*actionBegan_) ? *actionBegan_ : journal.startedAt;
    std::optional<std::vector<JJClient::MarkedOperation>> read;
    try {
        read = client_.operationsSince(from, marks, resumeDepth, reasonOf(journal, QStringLiteral("published onto")));
    } catch (const JJError&) {
        return std::nullopt;
    }
    if (!read || !journal.built)
        return std::nullopt;
    // The operations after the rewrite's start: the read stops there, or lists it.
    std::optional<std::vector<JJClient::MarkedOperation>> since;
    if (from == journal.startedAt) {
        since = read;
    } else {
        const auto start = std::find_if(read->begin(), read->end(), [&](const JJClient::MarkedOperation& op) {
            return op.opID.startsWith(journal.startedAt) || journal.startedAt.startsWith(op.opID);
        });
        if (start != read->end()) {
            since.emplace(read->begin(), start);
        } else {
            // Not after where the action began: read from the start itself, and name nothing.
            read.reset();
            try {
                since = client_.operationsSince(journal.startedAt, marks, resumeDepth,
                                                reasonOf(journal, QStringLiteral("published onto")));
            } catch (const JJError&) {
                return std::nullopt;
            }
            if (!since)
                return std::nullopt;
        }
    }
    // Newest first: anything older than the publish that is not this rewrite's came in before it.
    for (size_t i = 0; i < since->size(); ++i) {
        const JJClient::MarkedOperation& op = since->at(i);
        if (!op.marked.at(0) || !op.description.startsWith(QStringLiteral("revert operation ") + *journal.built))
            continue;
        const bool another = std::any_of(since->begin() + qsizetype(i) + 1, since->end(),
                                         [](const JJClient::MarkedOperation& older) { return !older.marked.at(0); });
        if (another)
            return op.opID;
        publishedAs = op.opID;
        break;
    }
    if (actionBegan_ && read && !read->empty()) {
        made.emplace();
        made->upTo = read->front().opID;
        for (const JJClient::MarkedOperation& op : *read) {
            if (op.marked.at(1) && !op.snapshot)
                made->operations << op.opID;
        }
    }
    return std::nullopt;
}

TypedWorkCarry::Outcome TypedWorkCarry::writeFilesOrSay(CarryJournal& journal) const
{
    try {
        return writeFiles(journal, false);
    } catch (const std::exception& error) {
        // The rewrite is in the log already: what is left is said, and kept for Finish.
        Outcome outcome;
        outcome.published = true;
        outcome.leftUndone = leftUndoneText(journal, false);
        outcome.journalID = journal.id;
        if (const auto* failed = dynamic_cast<const JJError*>(&error))
            writeStandardError((QStringLiteral("[TypedWorkCarry] ") + failed->message() + u'\n').toUtf8());
        return outcome;
    }
}

// --- The files of each workspace ------------------------------------------------------------------

QString TypedWorkCarry::recordedSince(const CarryJournal& journal, const CarryJournal::Workspace& w,
                                      const QString& publishedID, const QString& currentID, bool currentWritten,
                                      const QString& reason, QStringList* unaccounted) const
{
    // A jj command run in the workspace since the cut (a `jj commit`, a `jj describe`) recorded its
    // disk as the cut left it: files the rewrite was still to write went into that command's
    // commits. Name each such commit, and how to give those files the rewrite's versions there.
    QString text;
    try {
        QString range = QStringLiteral("commit_id(") + publishedID + QStringLiteral(")..commit_id(") + currentID + u')';
        if (currentWritten)
            range = u'(' + range + QStringLiteral(") ~ commit_id(") + currentID + u')';
        const std::map<QString, QStringList> changed =
            client_.changedPathsByCommit(range, std::nullopt, reason + QStringLiteral("/recordedSince"));
        for (const JJCommit& commit : client_.log(range, reason + QStringLiteral("/recordedSinceNames"))) {
            const auto paths = changed.find(commit.commitID);
            if (paths == changed.end())
                continue;
            QStringList into;
            for (const QString& path : paths->second)
                if (w.paths.contains(path) && !into.contains(path))
                    into << path;
            if (into.isEmpty())
                continue;
            if (unaccounted)
                for (const QString& path : into)
                    unaccounted->removeAll(path);
            const QString summary = commit.summary();
            const QString change = commit.shortChangeID();
            text += u' ' + pathsText(into) + (into.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are"))
                    + QStringLiteral(" in commit ")
                    + (summary.isEmpty() ? QStringLiteral("(no description set)")
                                         : QStringLiteral("\u201c") + summary + QStringLiteral("\u201d"))
                    + QStringLiteral(" (") + change + QStringLiteral("), recorded there by a jj command after the ")
                    + carryName(journal) + QStringLiteral(" was cut off; ");
            if (currentWritten)
                text += QStringLiteral("the working copy of ") + workspaceText(w.name, w.root)
                        + QStringLiteral(" on it holds what the ") + carryName(journal)
                        + QStringLiteral(" was to write, and jj squash --into ") + change + u' ' + into.join(u' ')
                        + QStringLiteral(" there puts that into the commit too.");
            else
                text += QStringLiteral("jj restore --from ") + publishedID.left(12) + QStringLiteral(" --into ") + change
                        + u' ' + into.join(u' ') + QStringLiteral(" gives ")
                        + (into.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" there what the ")
                        + carryName(journal) + QStringLiteral(" was to write.");
        }
    } catch (const JJError&) {
        // The commits are not named; the rest is said all the same.
    }
    return text;
}

QString TypedWorkCarry::leftAsTheyAre(const CarryJournal& journal, const CarryJournal::Workspace& w,
                                      const JJClient::CommitPlace* current, const JJClient::CommitPlace* published,
                                      const QString& reason) const
{
    QString text = QStringLiteral("The working copy of ") + workspaceText(w.name, w.root)
                   + QStringLiteral(" is no longer the one the ") + carryName(journal)
                   + QStringLiteral(" gave it, so its files were left as they are.");
    QStringList unaccounted = w.paths;
    if (current && published)
        text += recordedSince(journal, w, published->commitID, current->commitID, false, reason, &unaccounted);
    if (!unaccounted.isEmpty())
        text += u' ' + pathsText(unaccounted)
                + (unaccounted.size() == 1 ? QStringLiteral(" still holds what it held before.")
                                           : QStringLiteral(" still hold what they held before."));
    return text;
}

TypedWorkCarry::Outcome TypedWorkCarry::writeFiles(CarryJournal& journal, bool finishing) const
{
    Outcome outcome;
    outcome.published = true;
    QString last = journal.steps.empty() ? journal.startedAt : journal.steps.back().operation;
    for (size_t i = 0; i < journal.workspaces.size(); ++i) {
        const CarryJournal::Workspace& w = journal.workspaces[i];
        if (w.paths.isEmpty() || !w.root || !QFileInfo(*w.root).isDir() || !w.published
            || hasStep(journal, updateStepName(i)))
            continue;
        const QString stepReason = reasonOf(journal, QStringLiteral("files workspace=")) + w.name;
        QStringList paths = w.paths;
        if (headOperation() != last) {
            // Only recordings of typed files may have come in since the last step.
            if (!finishing) {
                const std::optional<std::vector<JJClient::MarkedOperation>> since =
                    client_.operationsSince(last, {journal.id}, resumeDepth, stepReason + QStringLiteral("/since"));
                const std::set<QString> givenBack = journals_.published().givenBack;
                const bool foreign =
                    !since || std::any_of(since->begin(), since->end(), [&](const JJClient::MarkedOperation& op) {
                        return journal.kind == CarryJournal::Kind::action ? !op.snapshot && !op.marked.at(0)
                                                                          : !ownOperation(journal, op, givenBack);
                    });
                if (foreign) {
                    outcome.leftUndone = leftUndoneText(journal, true);
                    outcome.journalID = journal.id;
                    return outcome;
                }
            }
            // A recording made since (a terminal's `jj st` there) may hold files saved over ones
            // to write: those keep what was saved.
            const std::vector<JJClient::CommitPlace> places =
                client_.commitPlaces({*w.published}, {w.name}, std::nullopt, stepReason + QStringLiteral("/where"));
            const JJClient::CommitPlace* current = nullptr;
            const JJClient::CommitPlace* published = nullptr;
            for (const JJClient::CommitPlace& place : places) {
                if (place.workingCopies.contains(w.name))
                    current = &place;
                if (place.commitID == *w.published)
                    published = &place;
            }
            // Still the working copy the rewrite gave it (a recording of typed files on top is
            // fine), not one someone made or rewrote otherwise, or took back.
            bool same = current && published
                        && client_.evolvedByRecordingFrom(current->commitID, published->commitID,
                                                          stepReason + QStringLiteral("/same"),
                                                          journals_.published().givenBack);
            // Finishing, a rewrite of it by someone's jj that left its files as its disk has them
            // (a describe, a commit put under it) is that working copy still: jj does not call
            // it stale, and its files are written all the same.
            if (!same && finishing && current && published && current->changeID == published->changeID) {
                const std::optional<QString> disk = diskCommitOf(w, stepReason + QStringLiteral("/disk"));
                same = disk
                       && client_.differingPaths(*disk, current->commitID, stepReason + QStringLiteral("/rewritten"))
                              .isEmpty();
            }
            if (!same && finishing && current && published
                && writeUnderNewWorkingCopy(journal, i, *current, *published, outcome)) {
                const QString said = recordedSince(journal, w, published->commitID, current->commitID, true, stepReason);
                if (!said.isEmpty())
                    outcome.problems << said.trimmed();
                outcome.updated.push_back(w);
                journal.steps.push_back(CarryJournal::Step{updateStepName(i), headOperation().value_or(last)});
                continue;
            }
            if (!same) {
                outcome.problems << leftAsTheyAre(journal, w, current, published, stepReason);
                journal.steps.push_back(CarryJournal::Step{updateStepName(i), last});
                continue;
            }
            if (current->commitID != *w.published) {
                std::set<QString> saved;
                for (const QString& path : client_.differingPaths(*w.published, current->commitID,
                                                                  stepReason + QStringLiteral("/saved")))
                    saved.insert(path);
                QStringList written;
                for (const QString& path : paths) {
                    if (saved.count(path))
                        outcome.keptSaves.push_back(KeptSave{w.name, path});
                    else
                        written << path;
                }
                paths = written;
            }
        }
        // Finishing after someone's `jj commit` there: the files go to the new working copy, and
        // what the rewrite was still to write is also in the commit made under it, which says so.
        if (finishing && !paths.isEmpty()) {
            try {
                for (const JJClient::CommitPlace& place :
                     client_.commitPlaces({}, {w.name}, std::nullopt, stepReason + QStringLiteral("/whereNow")))
                    if (place.workingCopies.contains(w.name) && place.commitID != *w.published) {
                        const QString said = recordedSince(journal, w, *w.published, place.commitID, true, stepReason);
                        if (!said.isEmpty())
                            outcome.problems << said.trimmed();
                    }
            } catch (const JJError&) {
                // Where the files went is not said; they are written all the same.
            }
        }
        if (!paths.isEmpty()) {
            const JJClient::FilesUpdate update =
                JJClient(*w.root).updateWorkingCopyFiles(w.source, paths, journal.updateMark(i), stepReason);
            try {
                journals_.recordGivenBack(update.givenBack);
            } catch (const PersistenceError&) {
                // Unkept, a later Undo does not count those bytes as typed: they stay in the
                // working copy's history all the same.
            }
            for (const QString& path : update.keptSaves)
                outcome.keptSaves.push_back(KeptSave{w.name, path});
        }
        outcome.updated.push_back(w);
        last = headOperation().value_or(last);
        journal.steps.push_back(CarryJournal::Step{updateStepName(i), last});
        try {
            journals_.save(journal);
        } catch (const PersistenceError&) {
            // The run's own mark tells a later start that this workspace is done.
        }
    }
    return outcome;
}

bool TypedWorkCarry::writeUnderNewWorkingCopy(const CarryJournal& journal, size_t index,
                                              const JJClient::CommitPlace& current,
                                              const JJClient::CommitPlace& published, Outcome& outcome) const
{
    const CarryJournal::Workspace& w = journal.workspaces[index];
    const QString reason = reasonOf(journal, QStringLiteral("files under workspace=")) + w.name;
    // The commit the rewrite gave the workspace, now below a working copy someone made on it.
    const QStringList holders = client_.commitIDsOfChange(published.changeID, reason);
    if (holders.size() != 1 || !Revset::isCommitID(holders.first()))
        return false;
    const QString holder = holders.first();
    if (!client_.evolvedByRecordingFrom(holder, published.commitID, reason + QStringLiteral("/same"),
                                        journals_.published().givenBack))
        return false;
    if (client_.log(Revset::commitTerm(holder) + QStringLiteral(" & ::") + Revset::commitTerm(current.commitID), reason)
            .empty())
        return false;
    // A file saved over since (the terminal's recording took it in) keeps what was saved.
    std::set<QString> saved;
    if (holder != published.commitID) {
        for (const QString& path : client_.differingPaths(published.commitID, holder, reason + QStringLiteral("/saved")))
            saved.insert(path);
    }
    QStringList paths;
    for (const QString& path : w.paths) {
        if (saved.count(path))
            outcome.keptSaves.push_back(KeptSave{w.name, path});
        else
            paths << path;
    }
    if (paths.isEmpty())
        return true;
    client_.restoreCommitFiles(w.source, holder, reason, {journalArgument(journal)}, paths);
    // That rewrote the working copy standing on it: the workspace is brought onto it the careful way.
    std::map<QString, QString> now;
    for (const JJClient::CommitPlace& place : client_.commitPlaces({}, {w.name}, std::nullopt, reason))
        now[w.name] = place.commitID;
    const std::optional<QString> head = headOperation();
    const Outcome moved = updateRewrittenWorkspaces({JJWorkspace{w.name, w.root, current.commitID, current.changeID}},
                                                    now, head ? *head : client_.currentOperationID());
    outcome.keptSaves.insert(outcome.keptSaves.end(), moved.keptSaves.begin(), moved.keptSaves.end());
    outcome.problems << moved.problems;
    if (moved.leftUndone)
        outcome.problems << *moved.leftUndone;
    return true;
}

QString TypedWorkCarry::leftUndoneText(const CarryJournal& journal, bool movedOn) const
{
    QString text = QStringLiteral("The ") + carryName(journal) + QStringLiteral(" was cut off before every workspace's files were brought up to date");
    if (movedOn)
        text += QStringLiteral(", and another jj command changed the repository since, so Kelvo left it as it is");
    text += QStringLiteral(".");
    for (size_t i = 0; i < journal.workspaces.size(); ++i) {
        const CarryJournal::Workspace& w = journal.workspaces[i];
        if (w.paths.isEmpty() || hasStep(journal, updateStepName(i)))
            continue;
        text += QStringLiteral(" In ") + workspaceText(w.name, w.root) + QStringLiteral(", ") + pathsText(w.paths)
                + QStringLiteral(" still hold what they held before");
        if (!w.typed.isEmpty())
            text += QStringLiteral("; the files typed there (") + pathsText(w.typed)
                    + QStringLiteral(") are on disk and in commit ") + w.published.value_or(w.recorded).left(12);
        text += u'.';
    }
    text += QStringLiteral(" Finish it to bring those files up to date");
    if (journal.kind != CarryJournal::Kind::action)
        text += QStringLiteral(", or take it back by restoring operation ") + journal.startedAt.left(12)
                + QStringLiteral(" in the operation log");
    text += u'.';
    return text;
}

// --- Other workspaces after an action ------------------------------------------------------------

QString TypedWorkCarry::noteAction(const std::vector<JJWorkspace>& recorded, const QString& recordedAt) const
{
    CarryJournal journal;
    journal.kind = CarryJournal::Kind::action;
    journal.id = newJournalID();
    journal.store = journals_.store();
    journal.startedAt = recordedAt;
    for (const JJWorkspace& w : recorded)
        journal.workspaces.push_back(CarryJournal::Workspace{w.name, w.root, {}, {}, {}, {}, {}});
    journals_.save(journal);
    return journal.id;
}

void TypedWorkCarry::endAction(const QString& journalID) const
{
    journals_.remove(journalID);
}

TypedWorkCarry::Outcome TypedWorkCarry::updateRewrittenWorkspaces(const std::vector<JJWorkspace>& recorded,
                                                                  const std::map<QString, QString>& now,
                                                                  const QString& head,
                                                                  const std::optional<QString>& journalID,
                                                                  const std::map<QString, QStringList>& typed) const
{
    Outcome outcome;
    if (recorded.empty())
        return outcome;
    CarryJournal journal;
    journal.kind = CarryJournal::Kind::action;
    journal.id = journalID.value_or(newJournalID());
    journal.store = journals_.store();
    journal.startedAt = head;
    for (const JJWorkspace& w : recorded) {
        const auto current = now.find(w.name);
        if (!w.root || !QFileInfo(*w.root).isDir() || !Revset::isCommitID(w.commitID) || current == now.end()
            || current->second == w.commitID || !Revset::isCommitID(current->second))
            continue;
        // A recording of its own disk since (a terminal's `jj st` there) moved it, not a rewrite:
        // its working copy already holds what its disk does.
        if (client_.evolvedByRecordingFrom(current->second, w.commitID,
                                           QStringLiteral("workspaces/recorded since workspace=") + w.name,
                                           journals_.published().givenBack))
            continue;
        // The same files under a new commit: jj takes the disk as it is at its next run there.
        const QStringList changed =
            client_.differingPaths(w.commitID, current->second, QStringLiteral("workspaces/changed workspace=") + w.name);
        if (changed.isEmpty())
            continue;
        // Typed files are held in the commit, not written: the journal names them, so that a
        // start after a kill does not write them either.
        const auto kept = typed.find(w.name);
        QStringList keptHere;
        QStringList paths;
        for (const QString& path : changed) {
            if (kept != typed.end() && kept->second.contains(path))
                keptHere << path;
            else
                paths << path;
        }
        journal.workspaces.push_back(CarryJournal::Workspace{w.name, w.root, w.commitID, current->second, keptHere, paths, {}});
    }
    if (journal.workspaces.empty())
        return outcome;
    journals_.save(journal);
    outcome.published = true;
    outcome.updated = journal.workspaces;
    // Each workspace first names a commit with the files its disk holds, in the change the action
    // rewrote: from here on jj never calls it stale.
    for (size_t i = 0; i < journal.workspaces.size(); ++i) {
        const CarryJournal::Workspace& w = journal.workspaces[i];
        const std::optional<QString> at = headOperation();
        if (at != (journal.steps.empty() ? journal.startedAt : journal.steps.back().operation)) {
            const std::optional<std::vector<JJClient::MarkedOperation>> since = client_.operationsSince(
                journal.startedAt, {journal.id}, resumeDepth, QStringLiteral("workspaces/since"));
            if (!since || std::any_of(since->begin(), since->end(), [](const JJClient::MarkedOperation& op) {
                    return !op.snapshot && !op.marked.at(0);
                })) {
                outcome.leftUndone = leftUndoneText(journal, true);
                outcome.journalID = journal.id;
                return outcome;
            }
        }
        client_.restoreCommitFiles(w.recorded, w.source, QStringLiteral("workspaces/hold workspace=") + w.name,
                                   {journalArgument(journal), stepArgument(journal.holdMark(i))});
        journal.steps.push_back(CarryJournal::Step{QStringLiteral("hold ") + QString::number(i),
                                                   headOperation().value_or(journal.startedAt)});
    }
    for (const JJClient::CommitPlace& place :
         client_.commitPlaces({}, namesOf(journal), std::nullopt, QStringLiteral("workspaces/held"))) {
        for (CarryJournal::Workspace& w : journal.workspaces) {
            if (place.workingCopies.contains(w.name))
                w.published = place.commitID;
        }
    }
    try {
        journals_.save(journal);
    } catch (const PersistenceError&) {
    }
    Outcome written = writeFilesOrSay(journal);
    outcome.keptSaves = written.keptSaves;
    outcome.leftUndone = written.leftUndone;
    outcome.journalID = written.journalID;
    outcome.problems << written.problems;
    if (!outcome.leftUndone)
        journals_.remove(journal.id);
    return outcome;
}

std::vector<TypedWorkCarry::Stale> TypedWorkCarry::staleWorkspaces(const std::vector<JJWorkspace>& workspaces) const
{
    // What each disk holds: the working copy of the operation jj last wrote or recorded its files
    // at. A workspace written or recorded at the head names what its disk holds.
    const std::optional<QString> head = headOperation();
    QStringList names;
    QStringList operations;
    std::vector<std::pair<const JJWorkspace*, qsizetype>> candidates;
    for (const JJWorkspace& w : workspaces) {
        const std::optional<QString> own =
            w.root && QFileInfo(*w.root).isDir() ? JJRepoDetector::workingCopyOperation(*w.root) : std::nullopt;
        if (!own || !Revset::isOperationID(*own) || own == head)
            continue;
        qsizetype index = operations.indexOf(*own);
        if (index < 0) {
            operations << *own;
            index = operations.size() - 1;
        }
        names << w.name;
        candidates.emplace_back(&w, index);
    }
    if (candidates.empty())
        return {};
    std::vector<std::map<QString, QString>> copies;
    try {
        copies = client_.workingCopiesAt(names, operations, QStringLiteral("stale/working copies"));
    } catch (const JJError&) {
        // An operation jj no longer has: jj cannot tell what those disks hold either.
        return {};
    }
    std::vector<Stale> stale;
    for (const auto& [w, index] : candidates) {
        const auto now = copies.at(0).find(w->name);
        const auto disk = copies.at(size_t(1 + index)).find(w->name);
        if (now == copies.at(0).end() || disk == copies.at(size_t(1 + index)).end() || now->second == disk->second
            || !Revset::isCommitID(now->second) || !Revset::isCommitID(disk->second))
            continue;
        // jj calls a workspace stale only when the files differ: a describe elsewhere does not.
        if (client_.differingPaths(disk->second, now->second, QStringLiteral("stale/differ workspace=") + w->name)
                .isEmpty())
            continue;
        stale.push_back(Stale{*w, disk->second, now->second});
    }
    return stale;
}

TypedWorkCarry::Outcome TypedWorkCarry::updateStaleWorkspaces(const std::vector<Stale>& stale) const
{
    std::vector<JJWorkspace> held;
    std::map<QString, QString> now;
    std::map<QString, QStringList> typed;
    const CarryJournals::Published published = journals_.published();
    for (const Stale& s : stale) {
        const QString reason = QStringLiteral("stale/typed workspace=") + s.workspace.name;
        held.push_back(JJWorkspace{s.workspace.name, s.workspace.root, s.disk, {}});
        now[s.workspace.name] = s.now;
        // The commit named now is the one on disk before recordings that were taken back since
        // (`jj op restore`, `jj op revert`): every file those recordings hold was typed there.
        if (client_.evolvedByRecordingFrom(s.disk, s.now, reason, published.givenBack)) {
            typed[s.workspace.name] = client_.differingPaths(s.disk, s.now, reason);
            continue;
        }
        typed[s.workspace.name] =
            client_.typedPaths(s.disk, [](const QString&) { return true; }, resumeDepth, reason, published.records());
    }
    const std::optional<QString> head = headOperation();
    return updateRewrittenWorkspaces(held, now, head ? *head : client_.currentOperationID(), std::nullopt, typed);
}

// --- A start after a kill, and Finish ----------------------------------------------------------------

bool TypedWorkCarry::ownOperation(const CarryJournal& journal, const JJClient::MarkedOperation& op,
                                  const std::set<QString>& givenBack) const
{
    if (op.snapshot || givenBack.count(op.opID))
        return true;
    if (journal.built && op.description.startsWith(QStringLiteral("revert operation ") + *journal.built))
        return true;
    return std::any_of(journal.steps.begin(), journal.steps.end(),
                       [&](const CarryJournal::Step& step) { return sameOperation(step.operation, op.opID); });
}

bool TypedWorkCarry::updatedAt(const CarryJournal& journal, size_t index, const QString& opID) const
{
    const CarryJournal::Workspace& w = journal.workspaces[index];
    if (!Revset::isOperationID(opID) || !w.published || !Revset::isCommitID(w.source))
        return false;
    const QString reason = reasonOf(journal, QStringLiteral("updated at workspace=")) + w.name;
    try {
        const std::vector<std::map<QString, QString>> copies = client_.workingCopiesAt({w.name}, {opID}, reason);
        if (copies.size() < 2)
            return false;
        const auto then = copies.at(1).find(w.name);
        if (then == copies.at(1).end() || !Revset::isCommitID(then->second) || then->second == *w.published)
            return false;
        const QStringList differing = client_.differingPaths(then->second, w.source, reason);
        return std::none_of(w.paths.begin(), w.paths.end(), [&](const QString& path) { return differing.contains(path); });
    } catch (const JJError&) {
        return false;
    }
}

TypedWorkCarry::StartReport TypedWorkCarry::resumeInterrupted() const
{
    StartReport report;
    CarryJournals::Listing listing = journals_.load();
    report.ignored = listing.ignored;
    for (CarryJournal& journal : listing.journals) {
        // Done, but cut off before its window said so.
        if (hasStep(journal, QString::fromLatin1(doneStepName))) {
            journals_.remove(journal.id);
            report.done << doneBeforeCutText(journal);
            continue;
        }
        // The journal's own operations, and the marks of each workspace's steps.
        QStringList marks{journal.id};
        for (size_t i = 0; i < journal.workspaces.size(); ++i)
            marks << journal.groupMark(i, groupCount(journal.workspaces[i].paths) - 1) << journal.holdMark(i);
        std::optional<std::vector<JJClient::MarkedOperation>> since;
        try {
            since = client_.operationsSince(journal.startedAt, marks, resumeDepth, QStringLiteral("resume/since"));
        } catch (const JJError&) {
        }
        if (!since) {
            report.ignored << QStringLiteral("Kelvo ignored ") + journals_.pathOf(journal.id)
                                  + QStringLiteral(": the operation it began at (") + journal.startedAt.left(12)
                                  + QStringLiteral(") is not among this repository's last %1 operations.").arg(resumeDepth);
            continue;
        }
        if (journal.inPlace) {
            QString last;
            const size_t done = inPlaceDone(journal, *since, &last);
            const size_t all = size_t(inPlaceTargets(journal).size());
            if (done == 0 || done == all) {
                journals_.remove(journal.id);
                report.done << (done == 0 ? cutBeforeText(journal) : doneBeforeCutText(journal));
                continue;
            }
            // Taken back in part: the rest is taken back now when only recordings of typed files
            // came after its last run.
            const auto lastAt = std::find_if(since->begin(), since->end(),
                                             [&](const JJClient::MarkedOperation& op) { return sameOperation(op.opID, last); });
            if (lastAt == since->end()
                || !std::all_of(since->begin(), lastAt, [](const JJClient::MarkedOperation& op) { return op.snapshot; })) {
                report.interrupted.push_back(Interrupted{journal.id, inPlaceLeftText(journal, done, true)});
                continue;
            }
            try {
                runInPlace(journal, done);
                journals_.remove(journal.id);
                report.done << finishedAfterCutText(journal);
            } catch (const JJError& error) {
                report.interrupted.push_back(Interrupted{
                    journal.id, inPlaceLeftText(journal, inPlaceDone(journal, {}, nullptr), false) + QStringLiteral(" (")
                                    + error.message() + u')'});
            }
            continue;
        }
        if (journal.awaitsRewrite()) {
            // Only the action's own recordings came after the journal: it was cut off before it
            // changed anything.
            if (std::all_of(since->begin(), since->end(), [](const JJClient::MarkedOperation& op) { return op.snapshot; })) {
                journals_.remove(journal.id);
                report.done << QStringLiteral("An earlier action ended before it changed anything: nothing was "
                                              "changed, and every file is on disk as it was.");
                continue;
            }
            try {
                const Outcome outcome = updateAfterCutAction(journal);
                if (outcome.leftUndone) {
                    report.interrupted.push_back(Interrupted{journal.id, *outcome.leftUndone});
                    continue;
                }
                journals_.remove(journal.id);
                // A workspace someone brought up to date since is left as it is, and not named.
                if (!outcome.updated.empty() || !outcome.problems.isEmpty())
                    report.done << cutActionText(outcome.updated, outcome);
            } catch (const JJError& error) {
                report.interrupted.push_back(Interrupted{
                    journal.id, QStringLiteral("An earlier action did not bring the other workspaces ")
                                    + namesOf(journal).join(QStringLiteral(", "))
                                    + QStringLiteral(" onto the commits it rewrote, and Kelvo could not do it now (")
                                    + error.message()
                                    + QStringLiteral("). Their files are on disk as they were. Finish it to bring them "
                                                     "up to date.")});
            }
            continue;
        }
        // Published: an Undo or restore once its one visible operation is there.
        if (journal.kind != CarryJournal::Kind::action) {
            std::optional<QString> publishedAt;
            for (const JJClient::MarkedOperation& op : *since) {
                if (journal.built && op.description.startsWith(QStringLiteral("revert operation ") + *journal.built))
                    publishedAt = op.opID;
            }
            if (!publishedAt) {
                journals_.remove(journal.id);
                report.done << cutBeforeText(journal);
                continue;
            }
            if (!hasStep(journal, QStringLiteral("publish")))
                journal.steps.insert(journal.steps.begin(), CarryJournal::Step{QStringLiteral("publish"), *publishedAt});
        }
        bool ours = true;
        if (journal.kind == CarryJournal::Kind::action) {
            for (size_t i = 0; i < journal.workspaces.size(); ++i) {
                const bool written = std::any_of(since->begin(), since->end(), [&](const JJClient::MarkedOperation& op) {
                    return op.marked.at(1 + 2 * i);
                });
                if (written && !hasStep(journal, updateStepName(i)))
                    journal.steps.push_back(CarryJournal::Step{updateStepName(i), since->front().opID});
            }
            ours = std::all_of(since->begin(), since->end(), [](const JJClient::MarkedOperation& op) {
                return op.snapshot || op.marked.at(0);
            });
        } else {
            // Oldest first: each operation the journal does not name is a workspace's file update
            // whose record the cut came before (the workspaces are written in order), when it did
            // what that update does; anything else is someone else's.
            const std::set<QString> givenBack = journals_.published().givenBack;
            for (auto op = since->rbegin(); ours && op != since->rend(); ++op) {
                if (ownOperation(journal, *op, givenBack))
                    continue;
                std::optional<size_t> next;
                for (size_t i = 0; i < journal.workspaces.size() && !next; ++i) {
                    const CarryJournal::Workspace& w = journal.workspaces[i];
                    if (!w.paths.isEmpty() && w.root && QFileInfo(*w.root).isDir() && w.published
                        && !hasStep(journal, updateStepName(i)))
                        next = i;
                }
                if (next && updatedAt(journal, *next, op->opID))
                    journal.steps.push_back(CarryJournal::Step{updateStepName(*next), op->opID});
                else
                    ours = false;
            }
        }
        // An Undo or restore replays its steps on the state its last step left. The update after
        // an action only moves each workspace that still names the commit the action gave it, as
        // Finish does: someone's jj run since (one that could not touch the stale workspace) does
        // not stop it, and leaving the workspace stale would leave it to jj's hint.
        if (!ours && journal.kind != CarryJournal::Kind::action) {
            report.interrupted.push_back(Interrupted{journal.id, leftUndoneText(journal, true)});
            continue;
        }
        try {
            if (!since->empty())
                journal.steps.push_back(CarryJournal::Step{QStringLiteral("resume"), since->front().opID});
            Outcome outcome;
            if (journal.kind == CarryJournal::Kind::action) {
                outcome = finish(journal.id);
            } else {
                rereadPaths(journal);
                outcome = writeFiles(journal, false);
                if (!outcome.leftUndone)
                    journals_.remove(journal.id);
            }
            if (outcome.leftUndone) {
                report.interrupted.push_back(Interrupted{journal.id, *outcome.leftUndone});
                continue;
            }
            if (journal.kind == CarryJournal::Kind::action)
                report.done << cutActionText(outcome.updated, outcome);
            else
                report.done << withKeptAndProblems(finishedAfterCutText(journal), outcome);
        } catch (const JJError& error) {
            report.interrupted.push_back(Interrupted{journal.id, leftUndoneText(journal, false) + QStringLiteral(" (") + error.message() + u')'});
        }
    }
    return report;
}

TypedWorkCarry::Outcome TypedWorkCarry::finish(const QString& journalID) const
{
    Outcome outcome;
    std::optional<CarryJournal> found;
    for (CarryJournal& journal : journals_.load().journals) {
        if (journal.id == journalID)
            found = std::move(journal);
    }
    if (!found)
        return outcome;
    CarryJournal& journal = *found;
    if (hasStep(journal, QString::fromLatin1(doneStepName))) {
        journals_.remove(journal.id);
        outcome.published = true;
        return outcome;
    }
    if (journal.inPlace) {
        // The user asked: what is left is taken back on whatever came since.
        const std::optional<std::vector<JJClient::MarkedOperation>> since =
            client_.operationsSince(journal.startedAt, {}, resumeDepth, QStringLiteral("finish/since"));
        QString last;
        const size_t done = since ? inPlaceDone(journal, *since, &last) : 0;
        if (!since)
            outcome.problems << QStringLiteral("The operation the ") + carryName(journal)
                                    + QStringLiteral(" began at is no longer among this repository's last %1 operations, "
                                                     "so Kelvo left it as it is.")
                                          .arg(resumeDepth);
        if (since && done > 0) {
            outcome.published = true;
            runInPlace(journal, done);
        }
        journals_.remove(journal.id);
        return outcome;
    }
    if (journal.awaitsRewrite()) {
        outcome = updateAfterCutAction(journal);
        if (!outcome.leftUndone)
            journals_.remove(journal.id);
        return outcome;
    }
    QStringList marks{journal.id};
    for (size_t i = 0; i < journal.workspaces.size(); ++i)
        marks << journal.groupMark(i, groupCount(journal.workspaces[i].paths) - 1) << journal.holdMark(i);
    const std::optional<std::vector<JJClient::MarkedOperation>> since =
        client_.operationsSince(journal.startedAt, marks, resumeDepth, QStringLiteral("finish/since"));
    const auto marked = [&](size_t position) {
        return since && std::any_of(since->begin(), since->end(), [&](const JJClient::MarkedOperation& op) {
                   return op.marked.at(position);
               });
    };
    if (journal.kind != CarryJournal::Kind::action) {
        const bool publishedThere =
            since && journal.built && std::any_of(since->begin(), since->end(), [&](const JJClient::MarkedOperation& op) {
                return op.description.startsWith(QStringLiteral("revert operation ") + *journal.built);
            });
        if (!publishedThere && !hasStep(journal, QStringLiteral("publish"))) {
            journals_.remove(journal.id);
            return outcome;
        }
    }
    outcome.published = true;
    rereadPaths(journal);
    // An Undo's or restore's workspaces are written unless the journal names their update done:
    // writing one again gives the same files, and keeps what was saved since.
    for (size_t i = 0; journal.kind == CarryJournal::Kind::action && i < journal.workspaces.size(); ++i) {
        if (marked(1 + 2 * i) && !hasStep(journal, updateStepName(i)))
            journal.steps.push_back(CarryJournal::Step{updateStepName(i), journal.startedAt});
    }
    if (journal.kind == CarryJournal::Kind::action) {
        // A workspace the action left on its rewritten commit is first given the files of its
        // recording, as the update after the action does, when it names that commit still.
        QStringList sources;
        for (const CarryJournal::Workspace& w : journal.workspaces)
            sources << w.source;
        sources.removeDuplicates();
        const std::vector<JJClient::CommitPlace> places =
            client_.commitPlaces(sources, namesOf(journal), std::nullopt, QStringLiteral("finish/where"));
        for (size_t i = 0; i < journal.workspaces.size(); ++i) {
            CarryJournal::Workspace& w = journal.workspaces[i];
            const JJClient::CommitPlace* current = nullptr;
            const JJClient::CommitPlace* source = nullptr;
            for (const JJClient::CommitPlace& place : places) {
                if (place.workingCopies.contains(w.name))
                    current = &place;
                if (place.commitID == w.source)
                    source = &place;
            }
            if (!marked(2 + 2 * i) && current && source && current->commitID != w.source
                && current->changeID == source->changeID) {
                // Someone's jj rewrote the working copy the action gave the workspace (a describe,
                // a commit put under it) before it was held: the workspace is brought onto what it
                // names now, from what its disk holds. Leaving it would leave it stale, for jj's
                // hint to write that commit over files saved since.
                const QString reason = QStringLiteral("finish/rewritten since workspace=") + w.name;
                if (const std::optional<QString> disk = diskCommitOf(w, reason)) {
                    w.recorded = *disk;
                    w.source = current->commitID;
                    w.paths = client_.differingPaths(*disk, current->commitID, reason);
                    if (w.paths.isEmpty()) {
                        // Its disk already holds those files: jj takes it as it is.
                        journal.steps.push_back(CarryJournal::Step{updateStepName(i), journal.startedAt});
                        continue;
                    }
                    try {
                        journals_.save(journal);
                    } catch (const PersistenceError&) {
                        // A start after a kill still finds the hold's mark, and the files to write.
                    }
                }
            }
            if (!marked(2 + 2 * i)) {
                if (current && current->commitID == w.source) {
                    client_.restoreCommitFiles(w.recorded, w.source, QStringLiteral("finish/hold workspace=") + w.name,
                                               {journalArgument(journal), stepArgument(journal.holdMark(i))});
                    w.published.reset();
                } else {
                    outcome.problems << QStringLiteral("The working copy of ") + workspaceText(w.name, w.root)
                                            + QStringLiteral(" was changed since, so Kelvo left it as it is.");
                    journal.steps.push_back(CarryJournal::Step{updateStepName(i), journal.startedAt});
                    continue;
                }
            }
            if (!w.published) {
                for (const JJClient::CommitPlace& place :
                     client_.commitPlaces({}, {w.name}, std::nullopt, QStringLiteral("finish/held"))) {
                    if (place.workingCopies.contains(w.name))
                        w.published = place.commitID;
                }
            }
        }
    }
    const Outcome written = writeFiles(journal, true);
    outcome.updated = written.updated;
    outcome.keptSaves = written.keptSaves;
    outcome.problems << written.problems;
    journals_.remove(journal.id);
    return outcome;
}

std::optional<QString> TypedWorkCarry::diskCommitOf(const CarryJournal::Workspace& w, const QString& reason) const
{
    const std::optional<QString> own =
        w.root && QFileInfo(*w.root).isDir() ? JJRepoDetector::workingCopyOperation(*w.root) : std::nullopt;
    if (!own || !Revset::isOperationID(*own))
        return std::nullopt;
    const std::vector<std::map<QString, QString>> copies = client_.workingCopiesAt({w.name}, {*own}, reason);
    if (copies.size() < 2)
        return std::nullopt;
    const auto then = copies.at(1).find(w.name);
    if (then == copies.at(1).end() || !Revset::isCommitID(then->second))
        return std::nullopt;
    return then->second;
}

TypedWorkCarry::Outcome TypedWorkCarry::updateAfterCutAction(const CarryJournal& journal) const
{
    // What each disk holds: the working copy of the operation jj last wrote or recorded its files
    // at. A workspace someone brought up to date since (jj's hint, a jj run there) holds what it
    // names, and is left as it is.
    QStringList names;
    QStringList operations;
    std::vector<qsizetype> writtenAt;
    for (const CarryJournal::Workspace& w : journal.workspaces) {
        names << w.name;
        const std::optional<QString> own =
            w.root && QFileInfo(*w.root).isDir() ? JJRepoDetector::workingCopyOperation(*w.root) : std::nullopt;
        if (!own || !Revset::isOperationID(*own)) {
            writtenAt.push_back(-1);
            continue;
        }
        qsizetype index = operations.indexOf(*own);
        if (index < 0) {
            operations << *own;
            index = operations.size() - 1;
        }
        writtenAt.push_back(index);
    }
    if (operations.isEmpty())
        return {};
    const std::vector<std::map<QString, QString>> copies =
        client_.workingCopiesAt(names, operations, QStringLiteral("resume/working copies"));
    std::vector<JJWorkspace> held;
    for (size_t i = 0; i < journal.workspaces.size(); ++i) {
        if (writtenAt[i] < 0)
            continue;
        const CarryJournal::Workspace& w = journal.workspaces[i];
        const auto now = copies.at(0).find(w.name);
        const auto disk = copies.at(size_t(1 + writtenAt[i])).find(w.name);
        // Forgotten since, or not stale.
        if (now == copies.at(0).end() || disk == copies.at(size_t(1 + writtenAt[i])).end() || now->second == disk->second)
            continue;
        held.push_back(JJWorkspace{w.name, w.root, disk->second, {}});
    }
    const std::optional<QString> head = headOperation();
    return updateRewrittenWorkspaces(held, copies.at(0), head ? *head : client_.currentOperationID(), journal.id);
}

} // namespace kelvo
