#pragma once

// Stand-ins for the session's jj reads and its debounce clock, for tests that must decide the
// order in which reads end and the moment a debounce runs out.
#include "feature/session/RepoSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kelvo::test {

// A latch a fake read waits on until the test opens it.
class Latch {
public:
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Answers every read from the test's script. `onState` runs for each repository-state read with
// its number (from 1) and may block or throw.
class FakeSnapshotGateway : public SnapshotGateway {
public:
    std::function<StateRead(int call)> onState;
    // Runs for jj's version check; may block or throw.
    std::function<void()> onVersion;
    std::atomic<int> stateReads{0};
    std::atomic<int> headReads{0};
    // What isRecordingOperation answers: a jj process holds its locks.
    std::atomic<bool> recording{false};

    void setHead(std::optional<QString> head)
    {
        const std::lock_guard lock(mutex_);
        head_ = std::move(head);
    }

    void checkVersion() override
    {
        if (onVersion)
            onVersion();
    }
    std::optional<QString> operationHead() override
    {
        ++headReads;
        const std::lock_guard lock(mutex_);
        return head_;
    }
    bool isRecordingOperation() override { return recording; }
    StateRead repoState(const std::optional<QString>&, const std::map<QString, QString>&) override
    {
        const int call = ++stateReads;
        return onState ? onState(call) : StateRead{};
    }
    qint64 upstreamCommitCount() override { return 3; }
    QStringList conflictedFiles() override { return {}; }

private:
    std::mutex mutex_;
    std::optional<QString> head_;
};

// A debounce clock moved by hand; the timer fires on the test's thread during advance().
class ManualSessionClock : public SessionClock {
public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        deadline_ = now_ + delay;
        fire_ = std::move(fire);
    }
    void stop() override { fire_ = nullptr; }
    bool isActive() const override { return fire_ != nullptr; }

    void advance(std::chrono::milliseconds by)
    {
        now_ += by;
        if (fire_ && deadline_ <= now_)
            std::exchange(fire_, nullptr)();
    }

private:
    std::chrono::steady_clock::time_point now_{};
    std::chrono::steady_clock::time_point deadline_{};
    std::function<void()> fire_;
};

// A state that names the read it came from by one bookmark.
inline SnapshotGateway::StateRead stateNamed(const QString& name)
{
    SnapshotGateway::StateRead read;
    Bookmark b;
    b.name = name;
    read.repoState.bookmarks[name] = b;
    return read;
}

inline QString nameOf(const RepoSnapshotPtr& snapshot)
{
    return snapshot && !snapshot->repoState.bookmarks.empty() ? snapshot->repoState.bookmarks.begin()->first : QString();
}

// A folder that looks enough like a workspace for the session (no jj runs against it).
struct FakeWorkspace {
    QTemporaryDir dir;
    FakeWorkspace() { QDir(dir.path()).mkpath(".jj/repo"); }
    QString root() const { return dir.path(); }
};

} // namespace kelvo::test
