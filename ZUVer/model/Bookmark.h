#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <optional>
#include <variant>

namespace kelvo {

// Where a bookmark comes from: only a local bookmark, or one that a tracked remote bookmark of
// the same name follows.
class BookmarkOrigin {
public:
    struct Local {
        bool operator==(const Local&) const = default;
    };
    struct Upstream {
        QString remote;
        bool operator==(const Upstream&) const = default;
    };
    using Value = std::variant<Local, Upstream>;

    BookmarkOrigin() = default;
    BookmarkOrigin(Local c) : value_(c) {}
    BookmarkOrigin(Upstream c) : value_(std::move(c)) {}

    static BookmarkOrigin local() { return Local{}; }
    static BookmarkOrigin upstream(const QString& remote) { return Upstream{remote}; }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    // "local" or "upstream".
    QString caseName() const;

    bool operator==(const BookmarkOrigin&) const = default;

private:
    Value value_;
};

// How a bookmark stands against its tracked remote bookmark.
class RemoteSyncState {
public:
    struct Untracked {
        bool operator==(const Untracked&) const = default;
    };
    struct UpToDate {
        QString remote;
        bool operator==(const UpToDate&) const = default;
    };
    struct Ahead {
        QString remote;
        qint64 commits = 0;
        bool operator==(const Ahead&) const = default;
    };
    struct Behind {
        QString remote;
        qint64 commits = 0;
        bool operator==(const Behind&) const = default;
    };
    struct Diverged {
        QString remote;
        qint64 ahead = 0;
        qint64 behind = 0;
        bool operator==(const Diverged&) const = default;
    };
    using Value = std::variant<Untracked, UpToDate, Ahead, Behind, Diverged>;

    RemoteSyncState() = default;
    RemoteSyncState(Untracked c) : value_(c) {}
    RemoteSyncState(UpToDate c) : value_(std::move(c)) {}
    RemoteSyncState(Ahead c) : value_(std::move(c)) {}
    RemoteSyncState(Behind c) : value_(std::move(c)) {}
    RemoteSyncState(Diverged c) : value_(std::move(c)) {}

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    // "untracked", "upToDate", "ahead", "behind" or "diverged".
    QString caseName() const;
    // The remote's name; absent for untracked.
    std::optional<QString> remote() const;

    bool operator==(const RemoteSyncState&) const = default;

private:
    Value value_;
};

size_t qHash(const BookmarkOrigin& origin, size_t seed = 0);
size_t qHash(const RemoteSyncState& state, size_t seed = 0);

// One bookmark lane of the board.
struct Bookmark {
    QString name;
    // Change IDs of the bookmark's tips that the log holds, in tip order.
    QStringList changeIDs;
    // The commits the lane owns, tips first, in the order of the ownership walk.
    QStringList commitIDs;
    // Ascending.
    QStringList parentBookmarks;
    bool isDivergent = false;
    BookmarkOrigin origin;
    bool hasConflict = false;
    // Ascending; names of bookmarks whose tips landed under this lane's commits.
    QStringList landedUpstreamParents;
    RemoteSyncState remoteSyncState;
    // The latest author instant of its commits, in milliseconds; none when no commit has a
    // readable time. The builder takes it from the commits as it hands them to the lane, so
    // that ordering thousands of bookmarks looks up none of their commits again.
    std::optional<qint64> latestActivity;
    // Whether trunk has moved past one of its commits (see RepoState::behindTrunkCommitIDs), taken
    // the same way.
    bool hasCommitBehindTrunk = false;

    QString id() const { return name; }
    bool operator==(const Bookmark&) const = default;
};

} // namespace kelvo
