/*
 * Lets tests drive code that talks to a WindowSession with no repository behind it. Commands enter
 * through execute, which records each one under a mutex, waits while the hold is on and then
 * answers through a callback; the test steers this from another thread with hold, release and
 * waitForCommands. Reads go to replaceable function fields or give fixed results, and several
 * throw a JJError so that failure paths can be exercised. Journal loads share one helper that logs
 * the name before it decides whether to fail.
 */
#pragma once

// A stand-in for the window's session: records the commands it is sent, answers them as the test
// says, can hold every command until the test lets it go, and answers reads from fields.
#include "app/viewmodel/WindowSession.h"

#include "feature/commands/CommandRequests.h"

#include "ZUVer/records/JJError.h"

#include <QFuture>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace kelvo::test {

// The mutex covers only holding_ and commands_. The callback fields, the snapshot and the journal
// fields are used without it, so set them up before another thread can reach the session.
class FakeWindowSession : public WindowSession {
public:
    // How a command is answered; by default with the notice "done <case>".
    std::function<RepoCommandResult(const RepoCommand&)> answer;
    std::function<QString(const QString& revset)> diff = [](const QString& r) { return "diff of " + r; };
    // Answers a revset search; unset, every revset is refused.
    std::function<std::set<QString>(const QString& revset)> revsetBookmarks;
    std::function<std::vector<ChangedFile>(const QString& commitID)> changedFiles = [](const QString&) {
        return std::vector<ChangedFile>{};
    };
    std::function<std::vector<JJOp>(qint64)> recentOps = [](qint64) { return std::vector<JJOp>{}; };
    // Answers a pull-request refresh: the limit set, the forced names and the cached-answers block.
    std::function<PullRequests(const std::set<QString>&, const std::set<QString>&,
                               const std::function<void(const PullRequests&)>&)>
        pullRequests = [](const auto&, const auto&, const auto&) { return PullRequests{}; };
    // Answers the conflict review's loads (run off the GUI thread); unset, every load is refused.
    std::function<RebaseConflictReview(const QString& changeID)> rebaseConflict;
    RepoSnapshotPtr snapshot;
    // What the coordinated routing journal holds.
    QList<OperationRecord<CoordinatedFeatureRoutingPlan>> coordinatedRoutingRecords;
    // Journals whose read fails, by short name ("update", "coordinatedRecovery", ...).
    std::set<QString> failingJournals;
    // The journals read, in order.
    QStringList journalsRead;

    // Records the command before waiting, so a test can see through commands() that a held command
    // has arrived although it has no answer yet.
    RepoCommandResult execute(const RepoCommand& command) override
    {
        std::unique_lock lock(mutex_);
        commands_.push_back(command);
        // Passes straight through when nothing is held. While it waits the mutex is released, so
        // commands(), release() and further execute calls still get in; the predicate also covers
        // spurious wake-ups.
        held_.wait(lock, [&] { return !holding_; });
        // The answer runs without the lock: a callback that calls commands(), hold() or release()
        // on this session would otherwise deadlock on the non-recursive mutex.
        lock.unlock();
        if (answer)
            return answer(command);
        return RepoCommandResult::Toast{"done " + command.perfName()};
    }

    // Commands wait in execute until release().
    void hold()
    {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release()
    {
        {
            // The inner scope ends the lock before the notification, so a woken thread does not
            // run straight into a mutex that is still held.
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        // Several commands can be waiting on the same flag, so all of them have to be woken, not
        // just one.
        held_.notify_all();
    }
    // Returns a copy, so the caller can walk the list without the lock while execute goes on
    // appending.
    std::vector<RepoCommand> commands() const
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    QStringList commandNames() const
    {
        QStringList names;
        // Goes through commands() for the locking; taking mutex_ here as well would deadlock.
        for (const RepoCommand& c : commands())
            names.append(c.perfName());
        return names;
    }
    // Counts every command since the session was made, held ones included. After two commands have
    // been seen, waiting for one more means asking for 3. Gives false if the count is not reached
    // within ten seconds.
    bool waitForCommands(size_t count) const
    {
        return QTest::qWaitFor([&] { return commands().size() >= count; }, 10'000);
    }

    QString loadDiff(const QString& revset) override { return diff(revset); }
    std::set<QString> bookmarkNames(const QString& revset) override
    {
        // Calling an empty std::function would throw std::bad_function_call; the check turns that
        // into a JJError, the kind of failure the other refused reads give.
        if (!revsetBookmarks)
            throw JJError::unsafeOperation("no revsets here");
        return revsetBookmarks(revset);
    }
    std::vector<ChangedFile> loadChangedFiles(const QString& commitID) override
    {
        return changedFiles(commitID);
    }
    std::vector<JJOp> loadRecentOps(qint64 limit) override { return recentOps(limit); }
    OperationJournal<LocalStackUpdatePlan>::LoadResult loadUpdateReceipts() override
    {
        journalRead("update");
        return {};
    }
    OperationJournal<FeatureInsertionPlan>::LoadResult loadRoutingReceipts() override
    {
        journalRead("routing");
        return {};
    }
    OperationJournal<FeatureAppendPlan>::LoadResult loadAppendReceipts() override
    {
        journalRead("append");
        return {};
    }
    OperationJournal<FeatureAppendRecoveryPlan>::LoadResult loadRecoveryReceipts() override
    {
        journalRead("recovery");
        return {};
    }
    OperationJournal<CompositionAttachmentPlan>::LoadResult loadAttachmentReceipts() override
    {
        journalRead("attachment");
        return {};
    }
    OperationJournal<CoordinatedFeatureRoutingPlan>::LoadResult loadCoordinatedRoutingReceipts() override
    {
        journalRead("coordinatedRouting");
        // The only journal here that can hold records; the second member of the result stays
        // empty.
        return {coordinatedRoutingRecords, {}};
    }
    OperationJournal<CoordinatedRoutingRecoveryPlan>::LoadResult loadCoordinatedRecoveryReceipts() override
    {
        journalRead("coordinatedRecovery");
        return {};
    }
    RebaseConflictReview loadRebaseConflict(const QString& changeID) override
    {
        if (rebaseConflict)
            return rebaseConflict(changeID);
        throw JJError::unsafeOperation("no conflict here");
    }
    BookmarkRebaseMoves checkBookmarkRebase(const QString&, const QString&) override
    {
        throw JJError::unsafeOperation("no rebase here");
    }
    QStringList loadConflictedFiles(const QString&) override { return {}; }
    FeatureAppendInspection inspectFeatureAppend(const OperationRecord<FeatureAppendPlan>&) override
    {
        throw JJError::unsafeOperation("The repository moved while it was inspected.");
    }
    FeatureAppendRecoveryPlan planFeatureAppendRecovery(const OperationRecord<FeatureAppendPlan>&) override
    {
        throw JJError::unsafeOperation("Nothing to recover.");
    }
    CoordinatedRoutingInspection inspectCoordinatedRouting(const OperationRecord<CoordinatedFeatureRoutingPlan>&) override
    {
        throw JJError::unsafeOperation("Receipt is unsupported or belongs to another repository.");
    }
    CoordinatedRoutingRecoveryPlan planCoordinatedRecovery(const OperationRecord<CoordinatedFeatureRoutingPlan>&) override
    {
        throw JJError::unsafeOperation("No remaining repairs or bookmark advancement; this action is already complete.");
    }
    RepoSnapshotPtr refreshSnapshot() override
    {
        // A null snapshot stands for a failed refresh, so a test that needs a successful one must
        // set the field first.
        if (!snapshot)
            throw JJError::unsafeOperation("no snapshot");
        return snapshot;
    }
    PullRequests refreshPullRequestStatuses(const RepoState&, bool, const std::set<QString>& forceBranches,
                                            const std::set<QString>& limitTo,
                                            const std::function<void(const PullRequests&)>& cached) override
    {
        // The callback takes the limit set first and the forced names second, the reverse of this
        // method's parameters. Both are sets of QString, so a mix-up would still compile.
        return pullRequests(limitTo, forceBranches, cached);
    }

private:
    void journalRead(const QString& name)
    {
        // Logged before the failure check, so journalsRead also lists the reads that threw.
        journalsRead.append(name);
        if (failingJournals.count(name))
            throw JJError::unsafeOperation("Cannot locate the shared jj repository store.");
    }

    // Mutable because commands() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::condition_variable held_;
    bool holding_ = false;
    std::vector<RepoCommand> commands_;
};

// Waits, with the event loop running, until the future has finished.
inline bool finish(const QFuture<void>& future)
{
    // Gives false after ten seconds. A future that ended with an exception or was cancelled counts
    // as finished too, and isFinished() does not rethrow, so true says nothing about success.
    return QTest::qWaitFor([&] { return future.isFinished(); }, 10'000);
}

} // namespace kelvo::test
