#include "app/viewmodel/RepoViewModel.h"

#include "app/viewmodel/BackgroundJoiner.h"
#include "app/viewmodel/EarlyLoads.h"
#include "app/viewmodel/WindowSession.h"
#include "app/viewmodel/WindowWork.h"

#include "feature/commands/CommandRequests.h"
#include "feature/session/RepoPreview.h"
#include "feature/session/RepoSession.h"
#include "feature/session/WorkspaceLaneProjection.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <tuple>

namespace kelvo {

namespace {

// "%.0f" of the milliseconds since `startNs`.
QString millisecondsSince(quint64 startNs)
{
    return QString::asprintf("%.0f", double(Perf::nowNs() - startNs) / 1'000'000.0);
}

void writeTiming(const char* prefix, quint64 startNs)
{
    writeStandardError((QLatin1String(prefix) + millisecondsSince(startNs) + QStringLiteral("ms\n")).toUtf8());
}

} // namespace

RepoViewModel::~RepoViewModel()
{
    close();
}

void RepoViewModel::load(const QString& directory)
{
    const quint64 loadStartNs = Perf::nowNs();
    setLoading(true);
    setExpandedOneOffLaneIDs({});
    const std::optional<QString> root = RepoPreview::findRepoRoot(directory);
    if (!root) {
        // The repository shown so far (if any) stays, with its session and subscription.
        setErrorMessage(QStringLiteral("No jj repository found at ") + directory);
        setLoading(false);
        emit loadFinished();
        return;
    }
    // Cleared only once a repository was found, so that the same refusal twice in a row is one
    // message, not a message, a clear and the message again.
    setErrorMessage(std::nullopt);
    setRepoRoot(root);
    releaseSession();
    const quint64 epoch = epoch_;
    // A read started before the window existed is this load's first read, not one more.
    std::optional<QFuture<RepoSnapshotPtr>> firstRead;
    if (std::optional<EarlyLoads::Load> early = EarlyLoads::take(*root)) {
        session_ = std::move(early->session);
        // Its future ends on the session's thread; the continuation below must be decided here.
        firstRead = work_->adopt(std::move(early->read));
    } else {
        session_ = std::make_shared<RepoSession>(*root);
    }
    windowSession_ = repoSessionLink(session_);
    installSessionReaders();
    const quint64 sessionStartNs = Perf::nowNs();
    if (!firstRead)
        firstRead = work_->read([session = session_](std::stop_token) { return session->bootstrap(); });
    firstRead->then(this, [this, epoch, loadStartNs, sessionStartNs](QFuture<RepoSnapshotPtr> read) {
        if (epoch != epoch_)
            return; // closed or loaded again meanwhile
        try {
            const RepoSnapshotPtr snapshot = read.result();
            finishLoad(epoch, snapshot, loadStartNs, sessionStartNs);
        } catch (...) {
            // The session stays (a later load replaces it), but nothing of an earlier
            // repository may stay on the board as if it belonged to this one.
            clearRepositoryState();
            setErrorMessage(userMessage(std::current_exception()));
            setLoading(false);
            emit loadFinished();
        }
    });
}

void RepoViewModel::finishLoad(quint64 epoch, const RepoSnapshotPtr& snapshot, quint64 loadStartNs,
                               quint64 sessionStartNs)
{
    // A reload shows the new repository's reads only, whatever their numbers.
    forgetAppliedGeneration();
    applySnapshot(snapshot);
    writeTiming("[Kelvo] load critical path: ", sessionStartNs);
    setLoading(false);
    writeTiming("[Kelvo] UI visible after ", loadStartNs);

    RepoSession* session = session_.get();
    // A refresh that could not read says so until a later read comes through.
    const auto refreshFailure = std::make_shared<std::optional<QString>>();
    subscription_ = connect(&session->snapshots(), &SnapshotStream::delivered, this,
                            [this, epoch, refreshFailure](const RepoSnapshotPtr& later) {
                                if (epoch != epoch_)
                                    return;
                                applyDelivered(later, [this, refreshFailure] {
                                    if (*refreshFailure && errorMessage() == *refreshFailure)
                                        setErrorMessage(std::nullopt);
                                    refreshFailure->reset();
                                });
                            });
    // What the session notices on its own (files a routing pass left in place, a workspace it could
    // not bring up to date, the repository gone, a jj warning that changes what the board means)
    // reaches the window as a notice.
    const auto notice = [this, epoch](const QString& text) {
        if (epoch == epoch_)
            setToastMessage(text);
    };
    const auto shownWarnings = std::make_shared<QSet<QString>>();
    const auto jjWarning = [notice, shownWarnings](const QString& text) {
        if (!shownWarnings->contains(text)) {
            shownWarnings->insert(text);
            notice(text);
        }
    };
    noticeSubscriptions_ = {
        connect(&session->notices(), &RepoSessionNotices::routingSkipped, this, notice),
        connect(&session->notices(), &RepoSessionNotices::workspaceNotUpdated, this, notice),
        connect(&session->notices(), &RepoSessionNotices::actionNotRecorded, this, notice),
        // A folder that vanished is no passing notice: the window says so until the folder
        // comes back (then it reads again and watches again) or the window closes.
        connect(&session->notices(), &RepoSessionNotices::repositoryLost, this,
                [this, epoch, session](const QString& text) {
                    if (epoch != epoch_)
                        return;
                    setErrorMessage(text);
                    const QString jjFolder = session->repoRoot() + QStringLiteral("/.jj");
                    auto* poll = new QTimer(this);
                    poll->setInterval(1000);
                    connect(poll, &QTimer::timeout, this, [this, epoch, session, poll, jjFolder] {
                        if (epoch != epoch_) {
                            poll->deleteLater();
                            return;
                        }
                        if (!QFileInfo(jjFolder).isDir())
                            return;
                        poll->deleteLater();
                        setErrorMessage(std::nullopt);
                        session->resumeAfterLoss();
                    });
                    poll->start();
                }),
        connect(&session->notices(), &RepoSessionNotices::jjWarning, this, jjWarning),
        // A rewrite a command of this session stopped (someone else's jj came in): what is left
        // stays in view with its Finish.
        connect(&session->notices(), &RepoSessionNotices::rewriteInterrupted, this,
                [this, epoch](const QString& journalID, const QString& text) {
                    if (epoch != epoch_)
                        return;
                    setInterruptedRewrite(InterruptedRewrite{journalID, text});
                }),
        connect(&session->notices(), &RepoSessionNotices::staleWorkspacesFound, this,
                [this, epoch](const QStringList& names) {
                    if (epoch == epoch_)
                        setStaleWorkspaces(names);
                }),
        connect(&session->notices(), &RepoSessionNotices::workspacesLeftStale, this,
                [this, epoch](const QStringList& names) {
                    if (epoch == epoch_)
                        workspacesLeftStale_ = names;
                }),
        connect(&session->notices(), &RepoSessionNotices::refreshFailed, this,
                [this, epoch, refreshFailure](const QString& text) {
                    if (epoch != epoch_)
                        return;
                    // Another error already shown (a lost folder, a failed command) is not hidden.
                    if (errorMessage() && errorMessage() != *refreshFailure)
                        return;
                    *refreshFailure = text;
                    setErrorMessage(text);
                }),
    };
    // The first read may have warned before this subscription; a warning that comes between the
    // subscription and this look arrives by both ways and shows once.
    for (const QString& text : session->jjWarnings())
        jjWarning(text);
    // What the start did with rewrites a killed Kelvo left, and what it left as it is: said until
    // the user dismisses it, with Finish for the first rewrite left.
    QStringList startSaid = session->startNotices();
    const std::vector<TypedWorkCarry::Interrupted> interrupted = session->interruptedRewrites();
    for (const TypedWorkCarry::Interrupted& left : interrupted)
        startSaid << left.text;
    if (!startSaid.isEmpty())
        setPartialNotice(startSaid.join(u' '));
    if (!interrupted.empty())
        setInterruptedRewrite(InterruptedRewrite{interrupted.front().journalID, interrupted.front().text});
    setStaleWorkspaces(session->staleWorkspaces());
    session->startWatching();

    work_->read([session = session_](std::stop_token) { return session->isGithubAvailable(); })
        .then(this, [this, epoch](QFuture<bool> answer) {
            if (epoch != epoch_)
                return;
            bool available = false;
            try {
                available = answer.result();
            } catch (...) {
            }
            if (githubAvailable_ != available) {
                githubAvailable_ = available;
                emit githubAvailableChanged();
            }
            // Statuses known from the cache show first; without gh nothing is asked.
            if (available)
                refreshPRStatuses(false, {});
        });

    const bool routing = std::any_of(routingRules().begin(), routingRules().end(),
                                     [](const FileRoutingRule& rule) { return rule.enabled; });
    if (routing)
        startAutomaticRouting(epoch);
    emit loadFinished();
}

void RepoViewModel::startAutomaticRouting(quint64 epoch)
{
    // Closing the window calls the pass off while it still waits for the command gate.
    const std::stop_token stop = routingStop_.get_token();
    work_->read([session = session_, stop](std::stop_token) { return session->applyRouting(stop); })
        .then(this, [this, epoch](QFuture<RepoSession::RoutingOutcome> pass) {
            if (epoch != epoch_)
                return;
            try {
                const RepoSession::RoutingOutcome outcome = pass.result();
                applySnapshot(outcome.snapshot);
                if (outcome.routedCount > 0)
                    setToastMessage(QStringLiteral("Auto-routed %1 file%2")
                                        .arg(outcome.routedCount)
                                        .arg(outcome.routedCount == 1 ? QString() : QStringLiteral("s")));
            } catch (...) {
                setMutationError(userMessage(std::current_exception()));
            }
        });
}

void RepoViewModel::applySnapshot(const RepoSnapshotPtr& snapshot)
{
    if (!snapshot)
        return;
    SnapshotFields fields;
    // The window shares the snapshot's state instead of copying it.
    fields.repoState = std::shared_ptr<const RepoState>(snapshot, &snapshot->repoState);
    fields.settingsByName = std::shared_ptr<const SettingsByName>(snapshot, &snapshot->settingsByName);
    fields.trunkCommitID = snapshot->trunkCommitID;
    fields.apexChangeID = snapshot->apexChangeID;
    fields.routingRules = snapshot->routingRules;
    fields.conflictedFiles = snapshot->conflictedFiles;
    fields.upstreamCount = snapshot->upstreamCount;
    fields.generation = snapshot->generation;
    fields.lanesByBookmark =
        std::shared_ptr<const std::map<QString, BookmarkLaneReadModel>>(snapshot, &snapshot->lanesByBookmark);
    // Held through the snapshot, so that its state, which the lists name, lives as long as they do.
    if (snapshot->boardLists)
        fields.boardLists = std::shared_ptr<const BoardLists>(snapshot, snapshot->boardLists.get());
    applySnapshotFields(fields);
    if (snapshot->storeProblem != shownStoreProblem_) {
        shownStoreProblem_ = snapshot->storeProblem;
        if (!shownStoreProblem_.isEmpty())
            setToastMessage(shownStoreProblem_);
    }
}

void RepoViewModel::addReadPreparer(QObject* context, ReadPreparer preparer)
{
    readPreparers_.emplace_back(context, std::move(preparer));
}

void RepoViewModel::applyDelivered(const RepoSnapshotPtr& snapshot, std::function<void()> then)
{
    const quint64 delivery = ++deliveries_;
    std::erase_if(readPreparers_, [](const auto& p) { return p.first.isNull(); });
    std::vector<ReadJob> jobs;
    if (snapshot)
        for (const auto& [context, prepare] : readPreparers_)
            if (ReadJob job = prepare(snapshot))
                jobs.push_back(std::move(job));
    const bool split = snapshot && snapshot->boardLists && filters_.isActive();
    if (!split && jobs.empty()) {
        applySnapshot(snapshot);
        then();
        return;
    }
    std::shared_ptr<const BoardLists> lists;
    std::shared_ptr<const SettingsByName> settings;
    if (split) {
        lists = std::shared_ptr<const BoardLists>(snapshot, snapshot->boardLists.get());
        settings = std::shared_ptr<const SettingsByName>(snapshot, &snapshot->settingsByName);
    }
    const quint64 epoch = epoch_;
    struct Prepared {
        std::shared_ptr<const FilteredBoardSplit> split;
        std::vector<ReadFinish> finishes;
    };
    // The read is shown with its split, a moment later, rather than the window working the split out:
    // a filter typed meanwhile only makes the board split the bookmarks itself once more.
    work_->read([lists, settings, filters = filters_, jobs = std::move(jobs)](std::stop_token) {
             Prepared prepared;
             if (lists)
                 prepared.split =
                     std::make_shared<const FilteredBoardSplit>(FilteredBoardSplit::make(lists, settings, filters));
             for (const ReadJob& job : jobs)
                 prepared.finishes.push_back(job());
             return prepared;
         })
        .then(this, [this, snapshot, delivery, epoch, then](QFuture<Prepared> done) {
            if (epoch != epoch_ || delivery != deliveries_)
                return;
            try {
                Prepared prepared = done.result();
                releaseLater(std::exchange(filteredSplit_, std::move(prepared.split)));
                for (const ReadFinish& finish : prepared.finishes)
                    if (finish)
                        finish();
            } catch (...) {
                // Closed meanwhile; or else the board splits them itself, and the views list their own.
                if (work_->isClosed())
                    return;
            }
            applySnapshot(snapshot);
            // A read that a command's own overtook leaves nothing to split for.
            if (filteredSplit_ && filteredSplit_->lists.get() != boardLists_.get())
                releaseLater(std::exchange(filteredSplit_, nullptr));
            then();
        });
}

void RepoViewModel::close()
{
    releaseSession();
}

void RepoViewModel::releaseSession()
{
    // Every answer still on its way belongs to what is being closed.
    ++epoch_;
    QObject::disconnect(subscription_);
    for (const QMetaObject::Connection& c : noticeSubscriptions_)
        QObject::disconnect(c);
    noticeSubscriptions_.clear();
    routingStop_.request_stop();
    routingStop_ = std::stop_source();
    // A merge tool left open would keep its resolve, and so the joiner below, running for good.
    stopMergeTool();
    // What has not started yet never runs; what runs (a jj child is never killed) goes on to its
    // end while the GUI thread serves the other windows, and is waited for by the joiner. The
    // session goes once nothing uses it any more, on this thread, where its watcher and stream live.
    work_->close();
    if (session_)
        session_->stopWatching();
    WindowWork* work = work_.get();
    RepoSession* session = session_.get();
    BackgroundJoiner::shared().retire(
        [work, session] {
            work->join();
            if (session)
                session->finishTasks();
        },
        std::make_shared<std::tuple<std::shared_ptr<WindowWork>, std::shared_ptr<WindowSession>,
                                    std::shared_ptr<RepoSession>>>(
            std::move(work_), std::move(windowSession_), std::move(session_)));
    work_ = std::make_shared<WindowWork>();
    setLoadingOps(false);
    setLaneReader({});
}

void RepoViewModel::installSessionReaders()
{
    // The reader holds the work and the session weakly: the view model drops it when it lets both go.
    const std::weak_ptr<WindowWork> work = work_;
    const std::weak_ptr<RepoSession> weakSession = session_;
    setLaneReader([work, weakSession](const LanePages::Request& request) {
        const std::shared_ptr<WindowWork> lockedWork = work.lock();
        const std::shared_ptr<RepoSession> session = weakSession.lock();
        if (!lockedWork || !session)
            return QtFuture::makeReadyFuture(LaneAnswer());
        return lockedWork->read([request, session](std::stop_token) {
            RepoSession& s = *session;
            LaneAnswer answer;
            // A failed read shows nothing more; the lane can be asked again.
            try {
                const std::vector<JJCommit> commits = s.loadAncestors(request.tip, LanePages::pageSize, request.skip);
                answer.commits = QList<JJCommit>(commits.begin(), commits.end());
            } catch (...) {
            }
            if (request.needsTotal) {
                try {
                    answer.total = s.ancestorCount(request.tip);
                } catch (...) {
                }
            }
            return answer;
        });
    });
}

const std::map<QString, BookmarkLaneReadModel>& RepoViewModel::lanesByBookmark() const
{
    static const std::map<QString, BookmarkLaneReadModel> none;
    return lanesByBookmark_ ? *lanesByBookmark_ : none;
}

BookmarkLaneReadModel RepoViewModel::lanePresentation(const Bookmark& bookmark) const
{
    const std::map<QString, BookmarkLaneReadModel>& lanes = lanesByBookmark();
    if (const auto it = lanes.find(bookmark.name); it != lanes.end())
        return it->second;
    const auto stored = settingsByName().find(bookmark.name);
    const bool hasStored = stored != settingsByName().end();
    std::optional<QString> shortID;
    if (repoState() && !bookmark.commitIDs.isEmpty())
        if (const JJCommit* tip = findCommit(repoState()->commits, bookmark.commitIDs.first()))
            shortID = tip->shortCommitID();
    return BookmarkLaneReadModel{{},
                                 {},
                                 BookmarkSettings::defaultFor(bookmark.origin).updateStrategy,
                                 hasStored ? stored->second.tags : QStringList{},
                                 hasStored && stored->second.pinned,
                                 hasStored && stored->second.columnVisible,
                                 {},
                                 board().trunkBookmarkName == bookmark.name,
                                 false,
                                 shortID};
}

bool RepoViewModel::isWorkspaceLocalSelection(const QStringList& commitIDs) const
{
    return WorkspaceLanes::isWorkspaceLocalSelection(
        repoState().get(), commitIDs, [](const WorkspaceState& workspace, const RepoState& state) {
            return WorkspaceLaneProjection::build(workspace, state, WorkspaceLaneProjection::Parts::laneOnly).localCommits;
        });
}

} // namespace kelvo
