#include "feature/session/RepoSession.h"

#include "feature/commands/CommandRequests.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/base/StandardError.h"

#include "ZUVer/gate/RepositoryCommandGate.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/JJWarnings.h"
#include "ZUVer/journal/CarryJournal.h"
#include "feature/session/ProcessEnd.h"

#include "feature/session/SharedSettingsStores.h"

#include "ZUVer/perf/PerfTrace.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace kelvo {

namespace {

constexpr int poolThreads = 16;

template <typename T, typename Fn>
T readOr(T fallback, const QString& span, const std::optional<quint64>& parent, Fn fn)
{
    Perf::ParentBinding binding(parent);
    try {
        return Perf::measure(span, PerfCategory::snapshot, fn);
    } catch (...) {
        return fallback;
    }
}

// Whether the selected workspace's working-copy commit is conflicted, or the state cannot tell.
bool workingCopyMayHoldConflicts(const RepoState& state)
{
    if (!state.selectedWorkspaceName)
        return true;
    const auto workspace = state.workspaces.find(*state.selectedWorkspaceName);
    if (workspace == state.workspaces.end())
        return true;
    const auto commit = state.commits.find(workspace->second.workspace.commitID);
    return commit == state.commits.end() || commit->second.conflict;
}

} // namespace

std::optional<RepoSession::UpstreamMemo::Key> RepoSession::UpstreamMemo::keyOf(
    const RepoState& state, const std::optional<QString>& trunkCommitID)
{
    if (!trunkCommitID || !Revset::isCommitID(*trunkCommitID) || !state.selectedWorkspaceName)
        return std::nullopt;
    const auto workspace = state.workspaces.find(*state.selectedWorkspaceName);
    if (workspace == state.workspaces.end() || !Revset::isCommitID(workspace->second.workspace.commitID))
        return std::nullopt;
    const QString& workingCopyID = workspace->second.workspace.commitID;
    Key key{*trunkCommitID, workingCopyID, {}, false, std::nullopt};
    const JJCommit* workingCopy = findCommit(state.commits, workingCopyID);
    if (!workingCopy)
        return key;
    key.workingCopyParentIDs = workingCopy->parents;
    key.workingCopyParentIDs.sort();
    // Trunk at the working copy or right below it: none of trunk's commits lies outside.
    if (workingCopyID == *trunkCommitID || workingCopy->parents.contains(*trunkCommitID))
        key.known = 0;
    // Every ancestor of an immutable commit is immutable, so a mutable working copy is never one of
    // trunk's ancestors when trunk is immutable: the count then depends on the working copy's
    // parents alone, and rewording or amending the working copy keeps it.
    const JJCommit* trunk = findCommit(state.commits, *trunkCommitID);
    key.byParents = trunk && trunk->immutable && !workingCopy->immutable;
    return key;
}

bool RepoSession::UpstreamMemo::Key::countsAlike(const Key& other) const
{
    if (trunkCommitID != other.trunkCommitID)
        return false;
    if (byParents && other.byParents)
        return workingCopyParentIDs == other.workingCopyParentIDs;
    return workingCopyCommitID == other.workingCopyCommitID;
}

std::optional<qint64> RepoSession::UpstreamMemo::countAt(const Key& now) const
{
    if (now.known)
        return now.known;
    if (now.countsAlike(key))
        return count;
    // None of trunk's commits was outside the earlier working copy's history; a working copy whose
    // history holds all of that one's (that commit among its parents, or all of its parents when
    // they alone decided) has none outside either.
    if (count == 0 && now.trunkCommitID == key.trunkCommitID) {
        if (now.workingCopyParentIDs.contains(key.workingCopyCommitID))
            return 0;
        if (key.byParents && !key.workingCopyParentIDs.isEmpty()
            && std::all_of(key.workingCopyParentIDs.begin(), key.workingCopyParentIDs.end(),
                           [&](const QString& id) { return now.workingCopyParentIDs.contains(id); }))
            return 0;
    }
    return std::nullopt;
}

RepoSession::RepoSession(QString repoRoot) : RepoSession(std::move(repoRoot), Parts{}) {}

RepoSession::RepoSession(QString repoRoot, Parts parts)
    : repoRoot_(std::move(repoRoot)), client_(repoRoot_), gateway_(std::move(parts.snapshotGateway)),
      githubClient_(std::move(parts.githubClient)), settingsStore_(std::move(parts.settingsStore)),
      clock_(std::move(parts.clock)), stream_(std::make_unique<SnapshotStream>()),
      notices_(std::make_unique<RepoSessionNotices>())
{
    if (!gateway_)
        gateway_ = std::make_unique<JJSnapshotGateway>(client_);
    if (!githubClient_)
        githubClient_ = std::make_unique<GitHubClient>(repoRoot_);
    if (!settingsStore_)
        settingsStore_ = SharedSettingsStores::forWorkspace(repoRoot_);
    if (!clock_)
        clock_ = std::make_unique<SteadySessionClock>();
    // Reads wait on their own children, never on jobs queued behind them in the same pool.
    readPool_.setMaxThreadCount(poolThreads);
    taskPool_.setMaxThreadCount(poolThreads);
    warningListener_ = JJWarnings::listen(repoRoot_, [this](const QString& notice) { noteJJWarning(notice); });
}

void RepoSession::noteJJWarning(const QString& notice)
{
    // jj repeats a warning on every run that meets its condition (each read evaluates trunk()):
    // the window hears of each once.
    {
        const std::lock_guard lock(mutex_);
        if (shownWarnings_.contains(notice))
            return;
        shownWarnings_.append(notice);
    }
    emit notices_->jjWarning(notice);
}

QStringList RepoSession::jjWarnings() const
{
    const std::lock_guard lock(mutex_);
    return shownWarnings_;
}

RepoSession::~RepoSession()
{
    JJWarnings::stopListening(warningListener_);
    stopWatchingHere();
    finishTasks();
    stream_->finish();
}

void RepoSession::finishTasks()
{
    shutdown_.request_stop();
    taskPool_.waitForDone();
    readPool_.waitForDone();
}

PRCacheStore* RepoSession::prCacheStore()
{
    const std::lock_guard lock(mutex_);
    if (!prCacheTried_) {
        prCacheTried_ = true;
        try {
            prCache_.emplace(repoRoot_);
        } catch (...) {
            // The session works without a pull-request cache.
        }
    }
    return prCache_ ? &*prCache_ : nullptr;
}

// --- Snapshot reads ----------------------------------------------------------------------------

RepoSnapshotPtr RepoSession::bootstrap()
{
    // jj's version is asked beside the first read, not before it: the check costs as much as a
    // small read, and a window waits for both. A version Kelvo cannot work with still decides
    // what the window says, whatever the read made of that jj's output.
    SnapshotGateway& gateway = *gateway_;
    const std::optional<quint64> parent = Perf::currentSpanID();
    QFuture<void> version = QtConcurrent::run(&readPool_, [&gateway, parent] {
        Perf::ParentBinding binding(parent);
        gateway.checkVersion();
    });
    RepoSnapshotPtr snapshot;
    std::exception_ptr failure;
    try {
        // An Undo, restore or workspace update that a killed Kelvo left halfway is finished
        // first, in the command gate (another window's command would meet it half done), when
        // the repository is still where it left it; otherwise the window says what is left.
        resumeInterruptedRewrites();
        // Workspaces someone's jj left stale are looked for beside the first read.
        QFuture<QStringList> stale = QtConcurrent::run(&readPool_, [this, parent] {
            Perf::ParentBinding binding(parent);
            return readStaleWorkspaces();
        });
        // What git did to a colocated repository while no window watched it (a commit, a
        // checkout) is taken in before the first read, as the watcher takes in what it sees later.
        if (gateway.gitChangedSinceLastOperation()) {
            try {
                importGitChanges();
            } catch (const std::exception& error) {
                writeStandardError(
                    (QStringLiteral("[RepoSession] git import failed: ") + userMessage(error) + u'\n').toUtf8());
            }
        }
        snapshot = readSnapshot();
        noteStaleWorkspaces(stale.result());
    } catch (...) {
        failure = std::current_exception();
    }
    version.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
    return snapshot;
}

void RepoSession::resumeInterruptedRewrites()
{
    TypedWorkCarry::StartReport report;
    try {
        report = RepositoryCommandGate::shared().withAccess(
            JJRepoDetector::sharedRepositoryPath(repoRoot_),
            [this] {
                // A quit waits for a rewrite under way here as it waits for an Undo.
                const ProcessEnd::CriticalWork critical;
                return TypedWorkCarry(client_).resumeInterrupted();
            },
            shutdown_.get_token());
    } catch (const std::exception& error) {
        // The first read says what is wrong with the repository.
        writeStandardError((QStringLiteral("[RepoSession] interrupted rewrites not looked at: ") + userMessage(error)
                            + u'\n')
                               .toUtf8());
        return;
    }
    const std::lock_guard lock(mutex_);
    startNotices_ = report.done + report.ignored;
    interrupted_ = report.interrupted;
}

RepoSnapshotPtr RepoSession::refreshSnapshot()
{
    return readSnapshot();
}

std::vector<JJOp> RepoSession::loadRecentOps(qint64 limit) const
{
    std::vector<JJOp> ops = client_.opLog(limit);
    // A publish is jj's revert of a state Kelvo built out of sight, which no log shows: the row
    // says what it did, by what Kelvo recorded of its own publishes.
    const CarryJournals::Published published = CarryJournals(repoRoot_).published();
    for (JJOp& op : ops) {
        if (const std::optional<QString> shown = CarryJournals::shownBy(published, op.description))
            op.description = *shown;
    }
    return ops;
}

RepoSnapshotPtr RepoSession::loadSnapshot()
{
    return readSnapshot();
}

RepoSnapshotPtr RepoSession::currentSnapshot()
{
    const RepoSnapshotPtr last = lastSnapshot();
    if (last && last->operationID && gateway_->operationHead() == last->operationID)
        return last;
    return readSnapshot();
}

RepoSnapshotPtr RepoSession::lastSnapshot() const
{
    const std::lock_guard lock(mutex_);
    return last_;
}

quint64 RepoSession::snapshotReadGeneration() const
{
    const std::lock_guard lock(mutex_);
    return generation_;
}

void RepoSession::replaceLastSnapshot(RepoSnapshotPtr snapshot)
{
    const std::lock_guard lock(mutex_);
    last_ = std::move(snapshot);
}

void RepoSession::requireRepositoryPresent() const
{
    // jj started in a folder that no longer exists fails as if jj itself were missing; say what
    // really happened instead.
    const QFileInfo root(repoRoot_);
    if (!root.isDir() || !QFileInfo::exists(repoRoot_ + QStringLiteral("/.jj")))
        throw JJError::unsafeOperation(QStringLiteral("The repository at ") + repoRoot_
                                       + QStringLiteral(" no longer exists: its folder was moved or removed."));
}

RepoSnapshotPtr RepoSession::readSnapshot()
{
    return Perf::measure(QStringLiteral("snapshot.read"), PerfCategory::snapshot, [this] { return readSnapshotInner(); });
}

RepoSnapshotPtr RepoSession::readSnapshotInner(const std::optional<QString>& at)
{
    requireRepositoryPresent();
    std::optional<JJClient> pinned;
    std::optional<JJSnapshotGateway> pinnedGateway;
    if (at) {
        pinned = client_.readingAt(*at);
        if (!pinned || !dynamic_cast<JJSnapshotGateway*>(gateway_.get()))
            throw JJError::unsafeOperation(QStringLiteral("This repository cannot be read at an operation of its own."));
        pinnedGateway.emplace(*pinned);
    }
    quint64 generation = 0;
    {
        const std::lock_guard lock(mutex_);
        generation = ++generation_;
    }
    try {
        RepoSnapshotPtr result = readSnapshotAs(generation, pinnedGateway ? static_cast<SnapshotGateway&>(*pinnedGateway) : *gateway_);
        const std::lock_guard lock(mutex_);
        // A later read that has already ended (answered or failed) knows a newer repository than
        // this one; one still reading does not, and must not hide this answer meanwhile (an undo
        // compares against the last snapshot).
        if (generation > finishedGeneration_)
            last_ = result;
        finishedGeneration_ = std::max(finishedGeneration_, generation);
        return result;
    } catch (...) {
        const std::lock_guard lock(mutex_);
        finishedGeneration_ = std::max(finishedGeneration_, generation);
        throw;
    }
}

RepoSnapshotPtr RepoSession::readSnapshotAs(quint64 generation, SnapshotGateway& gateway)
{
    const std::optional<QString> apexChangeID = settingsStore_->apexChangeID();
    const std::map<QString, QString> compositions = settingsStore_->compositionPointsByWorkspace();
    // Listed before jj reads: should an operation land in between, the snapshot names the older
    // one, and that operation's change report reads again instead of being taken as read.
    const std::optional<QString> operationID = gateway.operationHead();

    const std::optional<quint64> parent = Perf::currentSpanID();
    // The count of trunk's commits outside the working copy's history depends only on those two
    // commits (a commit's ancestors never change): once known, it is asked again only when one of
    // them moved. The first read asks beside the state, as it knows neither yet.
    std::optional<UpstreamMemo> upstreamMemo;
    {
        const std::lock_guard lock(mutex_);
        upstreamMemo = upstreamMemo_;
    }
    const auto countUpstream = [&gateway, parent] {
        return readOr<std::optional<qint64>>(std::nullopt, QStringLiteral("snapshot.upstreamCount"), parent,
                                             [&] { return std::optional<qint64>(gateway.upstreamCommitCount()); });
    };
    QFuture<std::optional<qint64>> upstream;
    if (!upstreamMemo)
        upstream = QtConcurrent::run(&readPool_, countUpstream);
    SnapshotGateway::StateRead state;
    std::exception_ptr failure;
    try {
        state = Perf::measure(QStringLiteral("snapshot.repoState"), PerfCategory::snapshot,
                              [&] { return gateway.repoState(apexChangeID, compositions); });
    } catch (...) {
        failure = std::current_exception();
    }
    // Every read has ended before anything is reported.
    if (upstream.isValid())
        upstream.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);

    // jj lists conflicted files only of a conflicted working-copy commit, and the state says
    // whether it is one.
    const QStringList conflictedFiles =
        workingCopyMayHoldConflicts(state.repoState)
            ? readOr<QStringList>({}, QStringLiteral("snapshot.conflictedFiles"), parent,
                                  [&] { return gateway.conflictedFiles(); })
            : QStringList();

    const std::optional<UpstreamMemo::Key> upstreamKey = UpstreamMemo::keyOf(state.repoState, state.trunkCommitID);
    std::optional<qint64> upstreamCount;
    if (upstream.isValid())
        upstreamCount = upstream.result();
    else if (const std::optional<qint64> known = upstreamKey ? upstreamMemo->countAt(*upstreamKey) : std::nullopt)
        upstreamCount = known;
    else
        upstreamCount = countUpstream();
    {
        const std::lock_guard lock(mutex_);
        if (upstreamKey && upstreamCount)
            upstreamMemo_ = UpstreamMemo{*upstreamKey, *upstreamCount};
        else
            upstreamMemo_.reset();
    }

    auto snapshot = std::make_shared<RepoSnapshot>();
    snapshot->generation = generation;
    snapshot->operationID = operationID;
    snapshot->apexChangeID = apexChangeID;
    snapshot->trunkCommitID = state.trunkCommitID;
    snapshot->upstreamCount = upstreamCount.value_or(0);
    snapshot->conflictedFiles = conflictedFiles;
    snapshot->repoState = std::move(state.repoState);
    // Here, on the read's worker, before anything else holds the state: the window asks for the
    // owners below every lane it shows.
    Perf::measure(QStringLiteral("snapshot.commitOwners"), PerfCategory::snapshot,
                  [&] { snapshot->repoState.indexOwners(); });

    // Settings are read once jj has answered: a read that started before a settings change and
    // ends after it must not deliver the old value with its newer generation.
    Perf::measure(QStringLiteral("snapshot.settingsReads"), PerfCategory::store, [&] {
        snapshot->settingsByName = settingsStore_->all();
        snapshot->routingRules = settingsStore_->routingRules();
        snapshot->storeProblem = settingsStore_->readProblem();
    });

    snapshot->trunkBookmarkName =
        BookmarkLaneProjection::resolveTrunkName(snapshot->repoState, snapshot->trunkCommitID);
    snapshot->lanesByBookmark = Perf::measure(QStringLiteral("snapshot.laneProjection"), PerfCategory::snapshot, [&] {
        return BookmarkLaneProjection::build(snapshot->repoState, snapshot->settingsByName, snapshot->routingRules,
                                             snapshot->trunkBookmarkName);
    });
    const RepoSnapshotPtr previous = lastSnapshot();
    snapshot->listBoard(previous ? previous->boardLists.get() : nullptr);

    return snapshot;
}

} // namespace kelvo
