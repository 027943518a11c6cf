#pragma once

#include "feature/session/RepoSnapshot.h"

#include <QObject>
#include <QStringList>

#include <mutex>

namespace kelvo {

// The session's stream of snapshots. It keeps only the newest undelivered snapshot: a slot and a
// "delivery scheduled" flag, not a queue. yield may be called from any thread; `delivered` is
// emitted on the thread the stream lives in (the session's), once per scheduled delivery, with
// whatever the slot holds by then, so a slow receiver sees the newest snapshot, never a backlog.
class SnapshotStream : public QObject {
    Q_OBJECT
public:
    explicit SnapshotStream(QObject* parent = nullptr);

    // Replaces any snapshot not yet delivered. Ignored once the stream has finished, and for a
    // snapshot whose read started before that of one already yielded: two refreshes may end in
    // either order, and the window must not step back to the older state.
    void yield(RepoSnapshotPtr snapshot);
    // Takes the snapshot waiting for delivery, if any, for a receiver that pulls instead of
    // listening; the scheduled delivery then finds nothing and emits nothing.
    RepoSnapshotPtr takePending();
    bool hasPending() const;
    // How many snapshots were accepted so far (tests and tools count a command's yields with it).
    quint64 yieldCount() const;

    // Ends the stream: nothing more is delivered, and `finished` is emitted once. Thread of the stream.
    void finish();
    bool isFinished() const;

signals:
    void delivered(kelvo::RepoSnapshotPtr snapshot);
    void finished();

private:
    void deliver();

    mutable std::mutex mutex_;
    RepoSnapshotPtr slot_;
    bool scheduled_ = false;
    bool finished_ = false;
    quint64 newestGeneration_ = 0;
    quint64 yieldCount_ = 0;
};

// What a session tells its window besides snapshots. Lives on the session's thread.
class RepoSessionNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The automatic routing pass left files in the working copy because their rule names a
    // bookmark it may not move files into. Emitted once for each new set of such files, not on
    // every refresh.
    void routingSkipped(const QString& notice);
    // A refresh could not read the repository, even when it tried again: the window may show an
    // older state until the next refresh reads. Emitted on the refresh's thread.
    void refreshFailed(const QString& notice);
    // The repository is gone (its folder was moved or removed): watching has stopped.
    void repositoryLost(const QString& message);
    // A command rewrote another workspace's working copy and could not bring that workspace up
    // to date; its user runs `jj workspace update-stale` there.
    void workspaceNotUpdated(const QString& notice);
    // The other workspaces that jj calls stale after a command: it could not bring them up to
    // date, or they were stale before it. Empty when none is (a repository of one workspace).
    // Once per command that could change the repository, on the command's thread, before its result.
    void workspacesLeftStale(const QStringList& names);
    // Every workspace jj calls stale, as a look at each workspace's files found them: at the
    // start, after a command that found or left one stale, and after a command this workspace's
    // staleness refused. Empty once none is. Emitted on the thread that looked.
    void staleWorkspacesFound(const QStringList& names);
    // jj warned of something that changes what the window shows (trunk() taken as the root
    // commit, new files too large to record); once per notice and session. Emitted on the thread
    // of the jj run.
    void jjWarning(const QString& notice);
    // An Undo, restore or workspace update stopped before every workspace's files were written
    // (someone else's jj run came in): the journal that finishing it reads, and what is left.
    // Emitted on the command's thread.
    void rewriteInterrupted(const QString& journalID, const QString& notice);
    // A command's operations could not be recorded as one action for Undo (the history's file is
    // locked by another process, or refused); once per session. Emitted on the command's thread.
    void actionNotRecorded(const QString& notice);
};

} // namespace kelvo
