#include "feature/session/RepoSession.h"
#include "feature/session/ProcessEnd.h"
#include "feature/session/WorkflowSupport.h"

#include "ZUVer/gateway/ReadPoolJob.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/RepositoryCommandGate.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/OwnOperations.h"
#include "ZUVer/journal/ActionHistory.h"
#include "ZUVer/journal/CarryJournal.h"
#include "ZUVer/journal/TypedWorkCarry.h"
#include "ZUVer/base/StandardError.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/perf/PerfTrace.h"
#include "feature/session/SnapshotGateway.h"
#include "ZUVer/persistence/PersistenceError.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <set>

namespace kelvo {

RepoCommandResult RepoSession::execute(const RepoCommand& command)
{
    return execute(command, {});
}

RepoCommandResult RepoSession::execute(const RepoCommand& command, std::stop_token stop)
{
    // Resolved before the wait: a repository that cannot be identified is refused at once.
    const QString storePath = JJRepoDetector::sharedRepositoryPath(repoRoot_);
    std::stop_source combined;
    std::stop_callback byCaller(stop, [&combined] { combined.request_stop(); });
    std::stop_callback byShutdown(shutdown_.get_token(), [&combined] { combined.request_stop(); });
    return RepositoryCommandGate::shared().withAccess(
        storePath,
        [&] {
            {
                const std::lock_guard lock(mutex_);
                ++commandsRunning_;
            }
            const auto ended = qScopeGuard([this] { commandEnded(); });
            // Whatever the command ends with goes to the window now: an Undo's or restore's
            // journal is no longer needed to tell what it did.
            const auto told = qScopeGuard([this] {
                QStringList unsaid;
                {
                    const std::lock_guard lock(mutex_);
                    unsaid.swap(unsaid_);
                }
                // Nothing may leave a scope guard: a journal that cannot be removed now (the
                // repository went away meanwhile) stays, and the next start reads it as done.
                try {
                    for (const QString& id : unsaid)
                        TypedWorkCarry(client_).said(id);
                } catch (...) {
                }
            });
            return executeSerialized(command);
        },
        combined.get_token());
}

namespace {

enum class CommandKind { leavesHistory, action };

// Plans, settings, pull requests and a plain refresh make no jj operation. Undo's operations are
// recorded as well, under their own name, so that a later Undo steps over them and is never a redo.
CommandKind kindOf(const RepoCommand& command)
{
    return std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // An empty selection is answered at once, without jj.
            if constexpr (std::is_same_v<C, RepoCommand::StageFiles> || std::is_same_v<C, RepoCommand::UnstageFiles>)
                return c.paths.isEmpty() ? CommandKind::leavesHistory : CommandKind::action;
            else if constexpr (std::is_same_v<C, RepoCommand::SplitCommit>)
                return c.stayingPaths.isEmpty() ? CommandKind::leavesHistory : CommandKind::action;
            else if constexpr (std::is_same_v<C, RepoCommand::StageHunks>)
                return c.hunkOrdinals.empty() ? CommandKind::leavesHistory : CommandKind::action;
            else if constexpr (std::is_same_v<C, RepoCommand::PlanLocalStackUpdate>
                               || std::is_same_v<C, RepoCommand::PlanCoordinatedRouting>
                               || std::is_same_v<C, RepoCommand::PlanCompositionAttachment>
                               || std::is_same_v<C, RepoCommand::PlanFeatureInsertion>
                               || std::is_same_v<C, RepoCommand::PlanFeatureAppend>
                               || std::is_same_v<C, RepoCommand::SetUpdateStrategy>
                               || std::is_same_v<C, RepoCommand::TogglePinned>
                               || std::is_same_v<C, RepoCommand::ToggleBookmarkColumnVisibility>
                               || std::is_same_v<C, RepoCommand::CloseBookmarkColumn>
                               || std::is_same_v<C, RepoCommand::SetTags> || std::is_same_v<C, RepoCommand::ToggleTag>
                               || std::is_same_v<C, RepoCommand::SetRoutingRules>
                               || std::is_same_v<C, RepoCommand::SetRoutingRulesForBookmark>
                               || std::is_same_v<C, RepoCommand::RefreshPullRequestStatuses>
                               || std::is_same_v<C, RepoCommand::CreatePullRequest>
                               || std::is_same_v<C, RepoCommand::Refresh>)
                return CommandKind::leavesHistory;
            else
                return CommandKind::action;
        },
        command.value());
}

// How many operations back the recording of one action and an Undo look.
constexpr qint64 historyDepth = 256;

} // namespace

struct RepoSession::RunningAction {
    std::optional<workflow::OtherWorkspaces> others;
    bool othersUpdated = false;
    // An Undo's: the operations it took back, recorded with its own.
    QStringList undid;
    // An Undo or restore brought every workspace onto its new commit itself.
    bool othersCarried = false;
    // The newest operation before the action recorded anything.
    std::optional<QString> before;
    // Set by an action whose operations up to this one need no record: each names the operation
    // it takes back in its description (jj's reverts), and Undo's walk reads that, or is one
    // operation that Undo takes back as an action of its own (jj's restore).
    std::optional<QString> selfDescribingUpTo;
    // Set by an Undo or restore that carried typed files: the operations it made, as the carry's
    // own read of the log after its publish listed them.
    std::optional<TypedWorkCarry::Outcome::Made> made;
    // The read that ends the action, started while its last jj runs went on.
    std::future<RepoSnapshotPtr> readAhead;
    // The operation built out of sight that read reads at, and the operation that published its
    // state (TypedWorkCarry::Outcome::publishedAs).
    std::optional<QString> readAheadAt;
    std::optional<QString> publishedAs;
};

RepoCommandResult RepoSession::executeSerialized(const RepoCommand& command)
{
    return Perf::measure(QStringLiteral("session.execute(") + command.perfName() + u')', PerfCategory::session, [&] {
        const CommandKind kind = kindOf(command);
        try {
            if (kind == CommandKind::leavesHistory)
                return executeInner(command);
            return executeAsAction(command, kind == CommandKind::action);
        } catch (const JJError& error) {
            const auto* failed = error.as<JJError::CommandFailed>();
            if (!failed || !failed->standardError.contains(QStringLiteral("working copy is stale")))
                throw;
            // The window offers bringing it up to date the careful way.
            noteStaleWorkspaces(readStaleWorkspaces());
            throw JJError::unsafeOperation(staleWorkspaceNotice(repoRoot_));
        }
    });
}

QString RepoSession::staleWorkspaceNotice(const QString& root)
{
    return QStringLiteral("The files of the workspace at ") + root
           + QStringLiteral(" are out of date: a command run in another workspace rewrote its commit. Nothing was "
                            "changed. Bring it up to date with Kelvo's Bring Up to Date, which keeps every file typed "
                            "there, then try again.");
}

QStringList RepoSession::staleWorkspaces() const
{
    const std::lock_guard lock(mutex_);
    return stale_;
}

QStringList RepoSession::readStaleWorkspaces() const
{
    QStringList names;
    try {
        for (const TypedWorkCarry::Stale& stale : TypedWorkCarry(client_).staleWorkspaces(client_.workspaces()))
            names << stale.workspace.name;
    } catch (const std::exception& error) {
        // Unread, none is offered; jj's own refusal there still says it.
        writeStandardError((QStringLiteral("[RepoSession] stale workspaces not looked at: ") + userMessage(error) + u'\n')
                               .toUtf8());
    }
    return names;
}

void RepoSession::noteStaleWorkspaces(const QStringList& names)
{
    {
        const std::lock_guard lock(mutex_);
        stale_ = names;
    }
    emit notices_->staleWorkspacesFound(names);
}

RepoCommandResult RepoSession::executeAsAction(const RepoCommand& command, bool recordAction)
{
    RepoCommandResult result = RepoCommandResult::Toast{};
    QString unrecorded;
    const RepoSnapshotPtr before = lastSnapshot();
    // These bring every workspace onto its new commit under a journal of their own.
    const bool carries = command.is<RepoCommand::Undo>() || command.is<RepoCommand::RestoreToOp>()
                         || command.is<RepoCommand::FinishInterruptedUndo>()
                         || command.is<RepoCommand::BringUpStaleWorkspaces>();
    // Bringing workspaces up to date is no action to take back: a later Undo steps over it, as
    // over an Undo's own operations, where taking it back would leave them stale again.
    const bool undoSkips = command.is<RepoCommand::Undo>() || command.is<RepoCommand::FinishInterruptedUndo>()
                           || command.is<RepoCommand::BringUpStaleWorkspaces>();
    try {
        runAsAction(recordAction ? std::optional<QString>(undoSkips ? undoActionName
                                                                                          : command.perfName())
                                 : std::nullopt,
                    [&] { result = executeInner(command); }, &unrecorded, !carries);
    } catch (...) {
        if (!unrecorded.isEmpty())
            emit notices_->actionNotRecorded(unrecorded);
        throw;
    }
    // A rewrite under a working copy (its tip dragged away, its bookmark rebased) can leave that
    // working copy conflicted, in this workspace or another: its files then hold conflicts the
    // user did not make, so the result says where. Receipts and plans report for themselves.
    // A drop says what jj did beyond the commits dragged (working copies that stood on them move
    // with them or are reattached below). Both kinds of news stay until the user has read them.
    if (result.is<RepoCommandResult::Refreshed>() || result.is<RepoCommandResult::Toast>()) {
        QStringList news = dropAftermath(command, before, lastSnapshot());
        if (const std::optional<QString> conflicts = newWorkingCopyConflicts(before, lastSnapshot()))
            news << *conflicts;
        if (!news.isEmpty()) {
            const auto* toast = result.as<RepoCommandResult::Toast>();
            const QString text = toast ? toast->text : QString();
            const QString joined = news.join(u' ');
            result = RepoCommandResult::Toast{
                text.isEmpty() ? joined
                               : text + (text.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + joined,
                true};
        }
    }
    if (unrecorded.isEmpty())
        return result;
    // The command's own notice would replace a separate one at once: both go in one line.
    if (const auto* toast = result.as<RepoCommandResult::Toast>(); toast && !toast->text.isEmpty())
        return RepoCommandResult::Toast{toast->text + (toast->text.endsWith(u'.') ? QStringLiteral(" ")
                                                                                  : QStringLiteral(". "))
                                            + unrecorded,
                                        toast->partial};
    emit notices_->actionNotRecorded(unrecorded);
    return result;
}

std::optional<QString> RepoSession::newWorkingCopyConflicts(const RepoSnapshotPtr& before,
                                                           const RepoSnapshotPtr& after) const
{
    if (!before || !after || before == after)
        return std::nullopt;
    QStringList sentences;
    for (const auto& [name, workspace] : after->repoState.workspaces) {
        const auto earlier = before->repoState.workspaces.find(name);
        if (!workspace.hasConflict || earlier == before->repoState.workspaces.end() || earlier->second.hasConflict)
            continue;
        QStringList paths;
        try {
            paths = client_.conflictedPaths(workspace.workspace.commitID,
                                            QStringLiteral("newConflicts workspace=") + name);
        } catch (const JJError&) {
            // The workspace is named all the same.
        }
        sentences << CommandNotices::workingCopyConflicted(name, paths);
    }
    if (sentences.isEmpty())
        return std::nullopt;
    return sentences.join(u' ');
}

namespace {

// The change IDs of a commit's parents (a parent the read did not load stands for itself): what
// stays the same when jj only rewrites what is under a working copy.
std::set<QString> parentChanges(const RepoState& state, const QString& commitID)
{
    std::set<QString> changes;
    if (const JJCommit* commit = findCommit(state.commits, commitID))
        for (const QString& parent : commit->parents) {
            const JJCommit* loaded = findCommit(state.commits, parent);
            changes.insert(loaded ? loaded->changeID : parent);
        }
    return changes;
}

// Sentences keyed by what they say, each with the workspaces it is said of, in name order.
using Grouped = std::map<QString, QStringList>;

} // namespace

QStringList RepoSession::dropAftermath(const RepoCommand& command, const RepoSnapshotPtr& before,
                                       const RepoSnapshotPtr& after) const
{
    QStringList dragged;
    if (const auto* c = command.as<RepoCommand::RebaseCommits>())
        dragged = c->commitIDs;
    else if (const auto* c = command.as<RepoCommand::RebaseCommitsIntoBookmark>())
        dragged = c->commitIDs;
    else if (!command.is<RepoCommand::AbsorbBookmark>())
        return {};
    if (!before || !after || before == after)
        return {};
    const RepoState& was = before->repoState;
    const RepoState& now = after->repoState;
    // A bookmark dropped whole into another moves all of its commits.
    if (const auto* c = command.as<RepoCommand::AbsorbBookmark>())
        if (const auto source = was.bookmarks.find(c->source); source != was.bookmarks.end())
            dragged = source->second.commitIDs;
    std::set<QString> draggedChanges;
    for (const QString& id : dragged)
        if (const JJCommit* commit = findCommit(was.commits, id))
            draggedChanges.insert(commit->changeID);

    Grouped moved;
    Grouped gone;
    Grouped left;
    // Working copies on one commit that went to one place lost the same files: ask jj once.
    std::map<std::pair<QString, QString>, std::optional<QStringList>> removedBetween;
    for (const auto& [name, workspace] : now.workspaces) {
        const auto earlier = was.workspaces.find(name);
        if (earlier == was.workspaces.end())
            continue;
        const QString from = earlier->second.workspace.commitID;
        const QString to = workspace.workspace.commitID;
        if (from.isEmpty() || to.isEmpty() || from == to)
            continue;
        const std::set<QString> wasOn = parentChanges(was, from);
        const std::set<QString> isOn = parentChanges(now, to);
        // Bookmarks that were inputs of a composition and are no longer. A working copy on one
        // bookmark that moves is said to move.
        const bool composed = !earlier->second.composition.kind.as<WorkspaceComposition::Kind::Direct>() || wasOn.size() > 1;
        bool lostInput = false;
        if (composed) {
            const QStringList still = CommandNotices::compositionInputs(now, workspace);
            for (const QString& bookmark : CommandNotices::compositionInputs(was, earlier->second))
                if (!still.contains(bookmark)) {
                    left[bookmark] << name;
                    lostInput = true;
                }
        }
        // A working copy dragged itself went where the user put it; one that stood on what was
        // dragged went where jj reattached it. A composition that lost an input says so above.
        if (!lostInput && !draggedChanges.contains(earlier->second.workspace.changeID) && wasOn != isOn) {
            QStringList onto;
            if (const JJCommit* commit = findCommit(now.commits, to))
                for (const QString& parent : commit->parents)
                    onto << CommandNotices::namedCommit(now, parent);
            if (!onto.isEmpty())
                moved[CommandNotices::listed(onto)] << name;
        }
        auto [known, isNew] = removedBetween.try_emplace({from, to});
        if (isNew) {
            try {
                known->second = client_.pathsRemovedBetween(from, to, QStringLiteral("dropAftermath workspace=") + name);
            } catch (const JJError&) {
                // The files are not named; the rest is said all the same.
            }
        }
        if (known->second && !known->second->isEmpty())
            gone[known->second->join(u'\n')] << name;
    }
    QStringList sentences;
    for (const auto& [onto, workspaces] : moved)
        sentences << CommandNotices::workingCopiesMoved(workspaces, onto);
    for (const auto& [paths, workspaces] : gone)
        sentences << CommandNotices::filesLeftWorkingCopies(workspaces, paths.split(u'\n'));
    for (const auto& [bookmark, workspaces] : left)
        sentences << CommandNotices::leftComposition(bookmark, workspaces);
    return sentences;
}

std::optional<QString> RepoSession::storeOperationHead() const
{
    try {
        return JJRepoDetector::operationHead(JJRepoDetector::sharedRepositoryPath(repoRoot_));
    } catch (const JJError&) {
        return std::nullopt;
    }
}

std::optional<QString> RepoSession::takeUnrecordedNotice(const QString& reason)
{
    {
        const std::lock_guard lock(mutex_);
        if (std::exchange(unrecordedSaid_, true))
            return std::nullopt;
    }
    return QStringLiteral("Kelvo could not add this action to its Undo history: ") + reason
           + QStringLiteral(" Until it can, Undo takes back one jj operation at a time.");
}

void RepoSession::runAsAction(const std::optional<QString>& actionName, const std::function<void()>& body,
                              QString* unrecordedNotice, bool journalOthers)
{
    RunningAction running;
    // Read before the other workspaces are recorded: what a restore compares with the operation
    // the user reviewed (the recording's operations are Kelvo's own, and the action's record
    // leaves operations that only recorded a working copy out anyway).
    std::optional<QString>& before = running.before;
    if (actionName) {
        // The store's one operation head is the operation jj would name, without a jj run; with
        // several heads (operations that ran at once) jj itself decides.
        before = storeOperationHead();
        if (!before) {
            try {
                before = client_.currentOperationID();
            } catch (const JJError&) {
            }
        }
    }
    // The last read tells whether there are other workspaces at all: a repository of one
    // workspace costs no extra jj run here.
    const RepoSnapshotPtr last = lastSnapshot();
    if (!last || last->repoState.workspaces.size() > 1) {
        try {
            running.others.emplace(*this, client_.workspaces(), journalOthers);
        } catch (const JJError&) {
            // Not listed: the command's own first jj run reports what is wrong with the repository.
        }
    }
    action_ = &running;
    const auto finish = [&] {
        action_ = nullptr;
        if (!running.othersUpdated && running.others)
            running.others->bringUpToDate(*this);
        const QStringList leftStale = running.others ? running.others->leftStale() : QStringList();
        emit notices_->workspacesLeftStale(leftStale);
        // A workspace the command found stale, or one the window offers to bring up to date:
        // what jj calls stale now is looked at again.
        if (!leftStale.isEmpty() || !staleWorkspaces().isEmpty())
            noteStaleWorkspaces(readStaleWorkspaces());
        if (!before)
            return;
        // What the command made, however it ended, is one action: Undo takes all of it back. An
        // operation a terminal made meanwhile is not part of it: Undo meets it as one of its own.
        try {
            // A command that made no operation (it was refused, or found nothing to do) leaves the
            // head where it was: no history to read.
            const std::optional<QString> head = storeOperationHead();
            const QStringList made = head == before || (head && head == running.selfDescribingUpTo)
                                         ? QStringList()
                                     : running.made && head == running.made->upTo
                                         ? running.made->operations
                                         : ownOperationsSince(repoRoot_, *before, historyDepth);
            ActionHistory(repoRoot_).record(RecordedAction{*actionName, made, running.undid});
        } catch (const PersistenceError& error) {
            // The history's file is locked by a process that stopped, or refused: the command has
            // done its work all the same, and the user hears once why Undo goes step by step.
            if (const std::optional<QString> notice = takeUnrecordedNotice(error.message())) {
                if (unrecordedNotice)
                    *unrecordedNotice = *notice;
                else
                    emit notices_->actionNotRecorded(*notice);
            }
        } catch (const std::exception&) {
            // Without the record each of its operations is undone as an action of its own.
        }
    };
    try {
        body();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void RepoSession::updateOtherWorkspaces()
{
    if (!action_ || action_->othersCarried)
        return;
    action_->othersUpdated = true;
    if (action_->others)
        action_->others->bringUpToDate(*this);
}

void RepoSession::otherWorkspacesCarried()
{
    if (action_)
        action_->othersUpdated = action_->othersCarried = true;
}

// --- Tails ---------------------------------------------------------------------------------------

void RepoSession::yieldSnapshot(const RepoSnapshotPtr& snapshot)
{
    stream_->yield(snapshot);
}

RepoCommandResult RepoSession::refreshTail()
{
    updateOtherWorkspaces();
    RepoSnapshotPtr snapshot = readAtCommandEnd();
    yieldSnapshot(snapshot);
    return RepoCommandResult::Refreshed{std::move(snapshot)};
}

RepoCommandResult RepoSession::noticeTail(const QString& text, bool partial)
{
    updateOtherWorkspaces();
    yieldSnapshot(readAtCommandEnd());
    return RepoCommandResult::Toast{text, partial};
}

void RepoSession::startReadingAhead(const std::optional<QString>& at)
{
    // A read at an operation of its own needs jj's gateway, which can be pinned to one.
    if (!action_ || action_->readAhead.valid() || (at && !dynamic_cast<JJSnapshotGateway*>(gateway_.get())))
        return;
    try {
        action_->readAheadAt = at;
        action_->readAhead = std::async(std::launch::async, [this, at] {
            return Perf::measure(QStringLiteral("snapshot.read"), PerfCategory::snapshot,
                                 [this, &at] { return readSnapshotInner(at); });
        });
    } catch (const std::system_error&) {
        // No thread to read on: the command reads when it ends.
        action_->readAheadAt.reset();
    }
}

void RepoSession::readAheadOf(TypedWorkCarry& carry)
{
    carry.whenPublished([this] { startReadingAhead(); });
    carry.whenBuilt([this](const QString& at) { startReadingAhead(at); });
}

RepoSnapshotPtr RepoSession::readAtCommandEnd()
{
    if (!action_ || !action_->readAhead.valid())
        return readSnapshot();
    std::future<RepoSnapshotPtr> ahead = std::move(action_->readAhead);
    const std::optional<QString> at = std::exchange(action_->readAheadAt, std::nullopt);
    try {
        const RepoSnapshotPtr snapshot = ahead.get();
        if (!at) {
            // Read at the operation that is still the newest, and no later read answered since.
            if (snapshot && snapshot->operationID && snapshot->operationID == storeOperationHead()
                && lastSnapshot() == snapshot)
                return snapshot;
        } else if (const std::optional<QString> head = storeOperationHead();
                   snapshot && snapshot->operationID == at && action_->publishedAs && head
                   && *head == *action_->publishedAs) {
            // Read at the state the publish gave the repository, which nothing changed since, and
            // no later read answered since: it is the read of the publish.
            auto relabelled = std::make_shared<RepoSnapshot>(*snapshot);
            relabelled->operationID = head;
            const std::lock_guard lock(mutex_);
            if (last_ == snapshot) {
                last_ = relabelled;
                return relabelled;
            }
        }
    } catch (...) {
        // Read again below, and that read's failure is the one reported.
    }
    return readSnapshot();
}

RepoCommandResult RepoSession::cachedStateTail()
{
    const RepoSnapshotPtr last = lastSnapshot();
    if (!last)
        return refreshTail();
    auto next = std::make_shared<RepoSnapshot>(*last);
    Perf::measure(QStringLiteral("snapshot.settingsReads"), PerfCategory::store, [&] {
        next->settingsByName = settingsStore_->all();
        next->routingRules = settingsStore_->routingRules();
        next->storeProblem = settingsStore_->readProblem();
    });
    next->lanesByBookmark = Perf::measure(QStringLiteral("snapshot.laneProjection"), PerfCategory::snapshot, [&] {
        return BookmarkLaneProjection::build(next->repoState, next->settingsByName, next->routingRules,
                                             next->trunkBookmarkName);
    });
    next->listBoard();
    RepoSnapshotPtr snapshot = std::move(next);
    replaceLastSnapshot(snapshot);
    yieldSnapshot(snapshot);
    return RepoCommandResult::Refreshed{std::move(snapshot)};
}

// --- Support of the workflows --------------------------------------------------------------------

BookmarkOrigin RepoSession::currentOrigin(const QString& bookmarkName) const
{
    const RepoSnapshotPtr last = lastSnapshot();
    if (!last)
        return BookmarkOrigin::local();
    const auto it = last->repoState.bookmarks.find(bookmarkName);
    return it == last->repoState.bookmarks.end() ? BookmarkOrigin::local() : it->second.origin;
}

void RepoSession::recordWorkingCopies(const QString& reason) const
{
    // The gateway records this workspace before every mutation; only other workspaces need it,
    // and a repository the last read found with one workspace has none.
    const RepoSnapshotPtr last = lastSnapshot();
    if (last && last->repoState.workspaces.size() <= 1)
        return;
    ::kelvo::recordWorkingCopies(client_, reason, std::nullopt);
}

QStringList RepoSession::currentCommitIDs(const QStringList& commitIDs) const
{
    const RepoSnapshotPtr last = lastSnapshot();
    if (!last)
        return commitIDs;
    // Every workspace's working copy, not only this one's: typing in another workspace gives its
    // card a new commit too once the command records it.
    std::set<QString> workingCopies;
    for (const auto& [name, workspace] : last->repoState.workspaces)
        workingCopies.insert(workspace.workspace.commitID);
    std::map<QString, QString> changeByWorkingCopyCommit;
    for (const QString& id : commitIDs) {
        const auto it = last->repoState.commits.find(id);
        if (it != last->repoState.commits.end() && (it->second.workingCopy || workingCopies.count(id))
            && Revset::isFullChangeID(it->second.changeID))
            changeByWorkingCopyCommit[id] = it->second.changeID;
    }
    if (changeByWorkingCopyCommit.empty())
        return commitIDs;
    // Typed edits become a new working-copy commit only once jj records them (in whichever
    // workspace they were typed).
    if (last->repoState.workspaces.size() > 1)
        ::kelvo::recordWorkingCopies(client_, QStringLiteral("currentCommitIDs/snapshot"), std::nullopt);
    else
        client_.snapshotWorkingCopy(QStringLiteral("currentCommitIDs/snapshot"));

    std::map<QString, QString> current;
    for (const auto& [commitID, changeID] : changeByWorkingCopyCommit) {
        // A change with several visible commits (divergent) is left as it was: the gateway then
        // refuses the hidden commit instead of guessing.
        const QStringList ids =
            client_.commitIDsOfChange(changeID, QStringLiteral("currentCommitIDs change=") + changeID);
        if (ids.size() == 1 && Revset::isCommitID(ids.first()))
            current[commitID] = ids.first();
    }
    QStringList mapped;
    for (const QString& id : commitIDs) {
        const auto it = current.find(id);
        mapped << (it == current.end() ? id : it->second);
    }
    return mapped;
}

// --- Undo and restore ----------------------------------------------------------------------------

namespace {

// The sentences after what an Undo, restore or finish did: files that kept what was saved, what
// jj forgot, what is left undone.
QStringList outcomeSentences(const TypedWorkCarry::Outcome& outcome, const QString& what)
{
    QStringList said;
    for (const TypedWorkCarry::KeptSave& kept : outcome.keptSaves)
        said << kept.path + QStringLiteral(" in workspace \"") + kept.workspace + QStringLiteral("\" was saved while ")
                    + what + QStringLiteral(" ran, so it keeps what was saved.");
    for (const CarryJournal::Dropped& dropped : outcome.dropped)
        said << QStringLiteral("Workspace \"") + dropped.name + u'"'
                    + (dropped.root ? QStringLiteral(" (") + *dropped.root + u')' : QString())
                    + QStringLiteral(" did not exist at that operation, so jj no longer knows it: its work is in commit ")
                    + dropped.recorded.left(12) + QStringLiteral(", and its folder is left as it was.");
    if (outcome.leftUndone)
        said << *outcome.leftUndone;
    return said;
}

// jj's own words stay out of the notice: they name its internals, not what the user did.
[[noreturn]] void refuseStep(const JJError& error, const QString& what)
{
    if (error.as<JJError::CommandFailed>()) {
        writeStandardError((QStringLiteral("[RepoSession] ") + what + QStringLiteral(" stopped: ") + error.message() + u'\n').toUtf8());
        throw JJError::unsafeOperation(what + QStringLiteral(" could not be done: jj refused one of its steps, so nothing "
                                                             "was changed and every typed file is on disk as it was."));
    }
    throw error;
}

} // namespace

void RepoSession::noteInterrupted(const TypedWorkCarry::Outcome& outcome)
{
    if (outcome.unsaid) {
        const std::lock_guard lock(mutex_);
        unsaid_ << *outcome.unsaid;
    }
    if (!outcome.journalID || !outcome.leftUndone)
        return;
    {
        const std::lock_guard lock(mutex_);
        interrupted_.push_back(TypedWorkCarry::Interrupted{*outcome.journalID, *outcome.leftUndone});
    }
    emit notices_->rewriteInterrupted(*outcome.journalID, *outcome.leftUndone);
}

std::vector<TypedWorkCarry::Interrupted> RepoSession::interruptedRewrites() const
{
    const std::lock_guard lock(mutex_);
    return interrupted_;
}

QStringList RepoSession::startNotices() const
{
    const std::lock_guard lock(mutex_);
    return startNotices_;
}

RepoCommandResult RepoSession::performUndo()
{
    // From its first jj run to the working copy's update, a quit waits for the Undo to finish.
    const ProcessEnd::CriticalWork critical;
    // jj's own `jj undo` restores the parent of the newest operation: with typed edits not yet
    // recorded that is the operation recording them, so the edits leave the disk and the user's
    // action stays. Here the edits are recorded first (this workspace by the operation log's own
    // run, the others by the command's shared step), and Undo steps over every operation that
    // only recorded a working copy to the newest action, whose operations it takes back on top
    // of those edits.
    const std::vector<JJClient::OperationEntry> history = client_.operationHistory(historyDepth, true);
    const RepoSnapshotPtr last = lastSnapshot();
    const bool lastReadIsCurrent = last && last->operationID && onlyWorkingCopyRecordedSince(history, *last->operationID);
    if (last && last->operationID && !lastReadIsCurrent)
        throw JJError::unsafeOperation(QStringLiteral(
            "The repository changed since this window last read it, so Undo would not undo what the window shows. "
            "Nothing was undone: look at the updated board and undo again."));
    std::vector<RecordedAction> actions;
    try {
        actions = ActionHistory(repoRoot_).load();
    } catch (const PersistenceError&) {
        // Without the history each operation is undone as an action of its own.
    }
    const CarryJournals::Published published = CarryJournals(repoRoot_).published();
    std::optional<Making> making;
    const std::optional<UndoTarget> target =
        findUndoTarget(history, actions, published.undidByBuilt, published.restoredByBuilt, &making);
    if (!target)
        return RepoCommandResult::Toast{making ? CommandNotices::nothingToUndoBeforeMaking(making->workspace)
                                               : CommandNotices::nothingToUndo()};

    std::map<QString, const JJClient::OperationEntry*> entries;
    for (const JJClient::OperationEntry& entry : history)
        entries[entry.opID] = &entry;
    const auto oldest = entries.find(target->operationIDs.last());
    if (oldest == entries.end() || oldest->second->parentIDs.isEmpty())
        throw JJError::unsafeOperation(QStringLiteral(
            "Undo cannot find the operation before this action: it lies too far back in the operation log. Nothing "
            "was undone."));
    const QString start = oldest->second->parentIDs.first();
    // Each workspace's working copy now and right before the action. Since the last read only
    // working copies were recorded: its workspaces (names and folders) are still the repository's.
    std::vector<JJWorkspace> named;
    if (lastReadIsCurrent) {
        for (const auto& [name, state] : last->repoState.workspaces)
            named.push_back(state.workspace);
    }
    if (named.empty())
        named = client_.workspaces();
    QStringList names;
    for (const JJWorkspace& workspace : named)
        names << workspace.name;
    // "Now" is the operation the history was read at, where every workspace was just recorded:
    // the rewrite starts from there, and refuses to publish over anything that came after it.
    const QString readAt = history.front().opID;
    // The action is the newest thing in the log (nothing was typed since, in any workspace: each
    // was recorded just now), so its reverts give back exactly the state before it.
    const qsizetype count = target->operationIDs.size();
    bool actionIsNewest = qsizetype(history.size()) >= count;
    for (qsizetype i = 0; actionIsNewest && i < count; ++i)
        actionIsNewest = history[size_t(i)].opID == target->operationIDs[i];
    // Whether everything after the action only recorded working copies, the action's
    // operations one after another in the log.
    const auto first = std::find_if(history.begin(), history.end(), [&](const JJClient::OperationEntry& entry) {
        return entry.opID == target->operationIDs.first();
    });
    bool onlyRecordedSince = first != history.end() && std::all_of(history.begin(), first, [](const JJClient::OperationEntry& entry) {
                                 return entry.snapshot;
                             });
    for (qsizetype i = 0; onlyRecordedSince && i < count; ++i)
        onlyRecordedSince = std::distance(first, history.end()) > i && (first + i)->opID == target->operationIDs[i];
    // Typed files were recorded after the action: they are carried, onto the state before the
    // action given back whole, which needs nothing of the reads below and is built meanwhile.
    TypedWorkCarry carry(client_, action_ ? action_->before : std::nullopt);
    readAheadOf(carry);
    // Its journal stays until the window has its words: a cut before then is told at the next start.
    carry.keepJournalUntilSaid();
    std::optional<QFuture<TypedWorkCarry::GivenBack>> stateBefore;
    std::optional<Awaited<TypedWorkCarry::GivenBack>> stateBeforeAwaited;
    if (!actionIsNewest && onlyRecordedSince && Revset::isOperationID(start)) {
        stateBefore = carry.startStateBefore(start, readAt, names);
        stateBeforeAwaited.emplace(*stateBefore);
    }
    // What was typed since the action began: the recordings after the operation before it
    // (one made while the action ran too).
    std::set<QString> since;
    for (const JJClient::OperationEntry& entry : history) {
        if (entry.opID == start)
            break;
        since.insert(entry.opID);
    }
    const auto typedSince = [&since](const QString& op) { return since.contains(op); };
    // Typed files are carried: where this window's workspace was recorded, its typed files and
    // the files it differs in from its working copy before the action are read beside the log of
    // working copies, each commit named by the operation that had it. The log's commits confirm
    // them below.
    struct Ahead {
        QString name;
        std::optional<Awaited<std::optional<JJClient::TypedFiles>>> typed;
        std::optional<Awaited<std::optional<QStringList>>> changed;
    };
    std::optional<Ahead> ahead;
    auto thisWindows = named.end();
    if (!actionIsNewest && Revset::isOperationID(start) && Revset::isOperationID(readAt)) {
        const QString here = QFileInfo(repoRoot_).canonicalFilePath();
        thisWindows = std::find_if(named.begin(), named.end(), [&here](const JJWorkspace& workspace) {
            return workspace.root && QFileInfo(*workspace.root).canonicalFilePath() == here;
        });
    }
    if (thisWindows != named.end()) {
        const JJWorkspace& workspace = *thisWindows;
        ahead.emplace();
        ahead->name = workspace.name;
        const JJClient* client = &client_;
        const qint64 depth = qint64(since.size());
        ahead->typed.emplace(startOnReadPool(
            [client, typedSince, depth, name = workspace.name, readAt, carried = published.records()]()
                -> std::optional<JJClient::TypedFiles> {
                try {
                    return client->typedPathsOfWorkingCopy(name, readAt, typedSince, depth,
                                                           QStringLiteral("undo/typed workspace=") + name, carried);
                } catch (const JJError&) {
                    return std::nullopt;
                }
            }));
        ahead->changed.emplace(
            startOnReadPool([client, name = workspace.name, readAt, start]() -> std::optional<QStringList> {
                try {
                    return client->differingPathsOfWorkingCopy(name, readAt, start,
                                                               QStringLiteral("undo/changed workspace=") + name);
                } catch (const JJError&) {
                    return std::nullopt;
                }
            }));
    }
    const std::vector<std::map<QString, QString>> copies =
        client_.workingCopiesAt(names, {start, readAt}, QStringLiteral("undo/working copies"));
    const auto commitIn = [&copies](size_t slot, const QString& name) -> std::optional<QString> {
        const auto it = copies.at(slot).find(name);
        return it == copies.at(slot).end() ? std::nullopt : std::optional<QString>(it->second);
    };
    // A push reached the remote: its revert takes back only this repository's record of it.
    const bool pushed = std::any_of(target->operationIDs.begin(), target->operationIDs.end(), [&](const QString& id) {
        const auto it = entries.find(id);
        return it != entries.end() && it->second->description.startsWith(QStringLiteral("push "));
    });
    // When the reverts leave every working copy on the files its disk holds, they are all there
    // is to do.
    bool onlyReverts = actionIsNewest;
    // The files compared here, by workspace: the carry below needs the same comparison.
    std::map<QString, QStringList> differing;
    for (const JJWorkspace& workspace : named) {
        if (!onlyReverts)
            break;
        const std::optional<QString> now = commitIn(2, workspace.name);
        const std::optional<QString> then = commitIn(1, workspace.name);
        if (now && then && *now != *then) {
            differing[workspace.name] =
                client_.differingPaths(*then, *now, QStringLiteral("undo/files workspace=") + workspace.name);
            onlyReverts = differing[workspace.name].isEmpty();
        }
    }
    if (action_)
        action_->undid = target->operationIDs;
    QStringList problems;
    QStringList said;
    if (onlyReverts) {
        const TypedWorkCarry::Outcome outcome = carry.revertInPlace(target->operationIDs, start, readAt);
        // Reverts name what they take back: when nothing follows them, there is nothing to record.
        if (action_ && !outcome.leftUndone)
            action_->selfDescribingUpTo = storeOperationHead();
        said << outcomeSentences(outcome, QStringLiteral("Undo"));
        noteInterrupted(outcome);
    } else {
        // What was read ahead holds when it started from the commit the log names.
        std::optional<JJClient::TypedFiles> typedAhead;
        std::optional<QStringList> changedAhead;
        if (ahead) {
            typedAhead = ahead->typed->result();
            changedAhead = ahead->changed->result();
            const std::optional<QString> now = commitIn(2, ahead->name);
            const std::optional<QString> then = commitIn(1, ahead->name);
            if (!typedAhead || !now || !then || *now == *then || typedAhead->commit != *now) {
                typedAhead.reset();
                changedAhead.reset();
            }
        }
        const auto readAhead = [&](const QString& name) { return ahead && ahead->name == name && typedAhead; };
        // Which files differ between each recording and the commit meant for it, compared while
        // the evolution log finds the typed ones.
        std::vector<TypedWorkCarry::Workspace> workspaces;
        std::deque<std::pair<QString, Awaited<QStringList>>> comparing;
        for (const JJWorkspace& workspace : named) {
            const std::optional<QString> now = commitIn(2, workspace.name);
            const std::optional<QString> then = commitIn(1, workspace.name);
            if (!now || !then || *now == *then || differing.count(workspace.name))
                continue;
            if (readAhead(workspace.name) && changedAhead) {
                differing[workspace.name] = *changedAhead;
                continue;
            }
            const JJClient* client = &client_;
            comparing.emplace_back(std::piecewise_construct, std::forward_as_tuple(workspace.name),
                                   std::forward_as_tuple(startOnReadPool([client, from = *now, to = *then,
                                                                          name = workspace.name] {
                                       return client->differingPaths(from, to,
                                                                     QStringLiteral("undo/changed workspace=") + name);
                                   })));
        }
        for (const JJWorkspace& workspace : named) {
            const std::optional<QString> now = commitIn(2, workspace.name);
            const std::optional<QString> then = commitIn(1, workspace.name);
            if (!now || !then)
                continue;
            QStringList typed;
            if (*now != *then)
                typed = readAhead(workspace.name)
                            ? typedAhead->paths
                            : client_.typedPaths(*now, typedSince, qint64(since.size()),
                                                 QStringLiteral("undo/typed workspace=") + workspace.name,
                                                 published.records());
            workspaces.push_back(TypedWorkCarry::Workspace{workspace.name, workspace.root, *now, *then, typed});
        }
        for (auto& [name, paths] : comparing)
            differing[name] = paths.result();
        TypedWorkCarry::Outcome outcome;
        try {
            outcome = carry.revert(target->operationIDs, start, readAt, workspaces, onlyRecordedSince, differing,
                                   stateBefore);
        } catch (const JJError& error) {
            refuseStep(error, QStringLiteral("Undo"));
        }
        if (action_) {
            action_->made = outcome.made;
            action_->publishedAs = outcome.publishedAs;
        }
        problems << outcome.problems;
        said << outcomeSentences(outcome, QStringLiteral("Undo"));
        noteInterrupted(outcome);
    }
    // Every workspace is where the Undo put it.
    otherWorkspacesCarried();
    // What the push created on the remote stays there: its bookmarks stay tracked, so that the
    // next fetch gives them their remote copies back (as the notice below says). Not while a
    // rewrite is left half done: its journal expects the repository at its own last step.
    if (pushed && interruptedRewrites().empty())
        problems << client_.keepPushedBookmarksTracked(target->operationIDs.first(), QStringLiteral("undo/tracking"));
    if (pushed)
        problems << QStringLiteral("the remote keeps what was pushed. Only this repository's record of the push was taken "
                                   "back, and a fetch brings that back too.");
    // Never "Undid" alone when something stayed: the user reads what stayed.
    QString text = problems.isEmpty()
                       ? CommandNotices::undidLastOperation()
                       : QStringLiteral("Undo could not take everything back: ") + problems.join(QStringLiteral(" "));
    if (!said.isEmpty())
        text += (text.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + said.join(u' ');
    return noticeTail(text, !problems.isEmpty() || !said.isEmpty());
}

RepoCommandResult RepoSession::performRestore(const RepoCommand::RestoreToOp& command)
{
    // A quit waits for the restore and its carry to finish.
    const ProcessEnd::CriticalWork critical;
    TypedWorkCarry::Outcome outcome;
    std::optional<TypedWorkCarry::KnownWorkspaces> known;
    if (const RepoSnapshotPtr last = lastSnapshot(); last && last->operationID) {
        known.emplace();
        known->readAt = *last->operationID;
        for (const auto& [name, state] : last->repoState.workspaces)
            known->workspaces.push_back(state.workspace);
    }
    try {
        // The recordings this command made are jj's snapshot operations, which the restore's own
        // check lets through; anything else that came in since the review refuses it.
        TypedWorkCarry carry(client_, action_ ? action_->before : std::nullopt);
        readAheadOf(carry);
        carry.keepJournalUntilSaid();
        outcome = carry.opRestore(command.op.opID, command.expectedOperationID, {}, known);
    } catch (const JJError& error) {
        refuseStep(error, QStringLiteral("The restore"));
    }
    // jj's restore alone names what it did; Undo takes it back as an action of its own.
    if (outcome.restoredOnly && action_)
        action_->selfDescribingUpTo = storeOperationHead();
    if (action_) {
        action_->made = outcome.made;
        action_->publishedAs = outcome.publishedAs;
    }
    otherWorkspacesCarried();
    noteInterrupted(outcome);
    QStringList said = outcome.problems;
    said << outcomeSentences(outcome, QStringLiteral("the restore"));
    QString text = CommandNotices::restoredTo(command.op);
    if (!said.isEmpty())
        text += QStringLiteral(". ") + said.join(u' ');
    return noticeTail(text, !said.isEmpty());
}

RepoCommandResult RepoSession::performFinishInterrupted(const QString& journalID)
{
    const ProcessEnd::CriticalWork critical;
    TypedWorkCarry::Outcome outcome;
    try {
        outcome = TypedWorkCarry(client_).finish(journalID);
    } catch (const JJError& error) {
        refuseStep(error, QStringLiteral("Finishing"));
    }
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(interrupted_, [&](const TypedWorkCarry::Interrupted& i) { return i.journalID == journalID; });
    }
    otherWorkspacesCarried();
    QStringList said = outcome.problems;
    said << outcomeSentences(outcome, QStringLiteral("Kelvo"));
    // Only a finish that left no workspace as it was says it brought every one up to date.
    QStringList broughtUp;
    for (const CarryJournal::Workspace& w : outcome.updated)
        if (!broughtUp.contains(w.name))
            broughtUp << w.name;
    QString text;
    if (!outcome.published)
        text = QStringLiteral("There was nothing left to finish.");
    else if (outcome.problems.isEmpty())
        text = QStringLiteral("Finished bringing every workspace's files up to date.");
    else if (broughtUp.isEmpty())
        text = QStringLiteral("Finished without bringing any workspace's files up to date.");
    else
        text = QStringLiteral("Finished bringing the files of ")
               + (broughtUp.size() == 1 ? QStringLiteral("workspace ") : QStringLiteral("workspaces "))
               + CommandNotices::listed(broughtUp) + QStringLiteral(" up to date.");
    if (!said.isEmpty())
        text += u' ' + said.join(u' ');
    return noticeTail(text, !said.isEmpty());
}

RepoCommandResult RepoSession::performBringUpStaleWorkspaces(const QStringList& names)
{
    // From the first hold to the last file written, a quit waits, as for an Undo.
    const ProcessEnd::CriticalWork critical;
    TypedWorkCarry carry(client_);
    std::vector<JJWorkspace> chosen;
    for (const JJWorkspace& workspace : client_.workspaces())
        if (names.contains(workspace.name))
            chosen.push_back(workspace);
    TypedWorkCarry::Outcome outcome;
    std::vector<TypedWorkCarry::Stale> stale;
    try {
        // Looked at again under the gate: someone may have brought one up to date meanwhile.
        stale = carry.staleWorkspaces(chosen);
        outcome = carry.updateStaleWorkspaces(stale);
    } catch (const JJError& error) {
        refuseStep(error, QStringLiteral("Bringing the stale workspaces up to date"));
    }
    otherWorkspacesCarried();
    noteInterrupted(outcome);
    QStringList broughtUp;
    for (const TypedWorkCarry::Stale& s : stale)
        broughtUp << s.workspace.name;
    QStringList said = outcome.problems;
    said << outcomeSentences(outcome, QStringLiteral("Kelvo"));
    QString text;
    if (broughtUp.isEmpty())
        text = QStringLiteral("No workspace was stale any more.");
    else
        text = (broughtUp.size() == 1 ? QStringLiteral("Workspace ") : QStringLiteral("Workspaces "))
               + CommandNotices::listed(broughtUp)
               + QStringLiteral(" brought up to date: every file typed there is on disk as it was.");
    if (!said.isEmpty())
        text += u' ' + said.join(u' ');
    return noticeTail(text, !said.isEmpty());
}

} // namespace kelvo
