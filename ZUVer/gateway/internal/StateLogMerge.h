#pragma once
// A state log printed by two jj processes at once, each printing different commits of one log in
// jj's order (the order of its commit index, the newest commit first), merged into that order
// from an earlier read's records: a commit keeps its place in the index, so the commits that read
// logged stand in the order they stood in then, and a commit made since stands above every one
// of them. The first process may print commits the earlier read did not log; the second prints
// only commits it did. Records are handed on in order as soon as their place is certain.
//
// Where the order is not certain (a commit the earlier read did not log in the second process's
// part, or in the first's below one it did: a commit that `jj undo` brought back, a bookmark put
// on an old commit), the rest of both parts is held until both processes end, and jj is asked
// where those few commits stand among the others: first among every so many of them, then among
// the ones between (StateLogMerge::OrderOf). Two commits of one part in another order than the
// earlier read's, or an answer that does not fit, and the merge fails; the caller then prints the
// log again in two processes that share each record (StateLogHalves).
#include "ZUVer/records/JJRecords.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvo {

class StateLogMerge {
public:
    // jj's order of the commits named (newest first), or nothing when jj could not tell.
    using OrderOf = std::function<std::optional<QStringList>(const QStringList& commitIDs)>;
    // The most commits one question names: about 64 KiB of revset.
    static constexpr qsizetype mostAskedAtOnce = 1000;

    // Each record is `flagCount` flag characters, then `{"commit_id":"<ID>"`, then the rest up to
    // `recordEnd`. `earlier` holds the earlier read's records (waited for as the first record
    // comes). `merged` gets pieces of whole records, one call at a time, in order; it is called
    // on whichever thread handed over the part that let them go.
    // `orderOf` places commits the earlier read did not log (none: such a commit fails the merge);
    // it is asked from finish(), at most twice, naming at most `mostAsked` commits each time.
    StateLogMerge(size_t flagCount, char recordEnd, QFuture<std::shared_ptr<const CommitsByID>> earlier,
                  std::function<void(QByteArray)> merged, OrderOf orderOf = {},
                  qsizetype mostAsked = mostAskedAtOnce);
    StateLogMerge(const StateLogMerge&) = delete;
    StateLogMerge& operator=(const StateLogMerge&) = delete;

    // Pieces of each process's output, each ending at a record's end (but for a last piece);
    // the two may be called from two threads at once.
    void takeFirst(QByteArray piece);
    void takeSecond(QByteArray piece);

    // Whether some record could not be placed: the rest need not be printed.
    bool failed();

    // After both processes ended: places and hands on the records still held, and tells whether
    // every record found its place. What was handed on before a failure stands either way.
    bool finish();

private:
    struct Record {
        qsizetype begin = 0;
        qsizetype end = 0;
        // Its place among the earlier read's records, -1 for a commit that read did not log.
        qsizetype rank = -1;
    };
    struct Side {
        QByteArray bytes;
        // Bytes before this were handed on, or belong to records parsed into `records`.
        qsizetype parsed = 0;
        std::deque<Record> records;
    };
    void take(Side& side, QByteArray piece);
    void parse(Side& side);
    // Hands on every record whose place is certain; with `ended`, every record left.
    void release(bool ended);
    void handOn(Side& side, QByteArray& out);
    // The records held since the order stopped being certain, placed and handed on.
    bool place();
    QString commitID(const Side& side, const Record& record) const;

    size_t flagCount_;
    char recordEnd_;
    QFuture<std::shared_ptr<const CommitsByID>> earlierFuture_;
    std::shared_ptr<const CommitsByID> earlier_;
    std::function<void(QByteArray)> merged_;
    OrderOf orderOf_;
    qsizetype mostAsked_;
    std::mutex mutex_;
    Side first_;
    Side second_;
    bool failed_ = false;
    // Records wait for both processes to end, and for jj's answer.
    bool held_ = false;
    bool knownHandedOn_ = false;
    // The earlier read's place of the last record handed on that it logged.
    qsizetype lastRank_ = -1;
};

} // namespace kelvo
