/*
 * Decodes a log in parallel but assembles it in order. take() cuts a piece into jobs for the read
 * pool and queues their futures, gather() joins results from the queue's front to `log_`, and
 * finish() waits for the rest. Jobs write nothing in the stream, so its state has no lock, and
 * take() and finish() must not overlap.
 */
#include "ZUVer/gateway/internal/StateLogStream.h"

#include "ZUVer/base/ReadPool.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include <QtConcurrent>

#include <iterator>

namespace kelvo {

// What one job hands back; `commits` stays empty when a line failed or a record named an unknown
// commit.
struct StateLogStream::Piece {
    IndexedCommitLog::Piece commits;
    std::vector<quint8> flags;
    qsizetype lines = 0;
    std::optional<JJInvocation::NDJSONLineFailure> failure;
    bool namedUnknownCommit = false;
    std::vector<JJCommit> kept;
};

StateLogStream::StateLogStream(std::string_view flagLetters, char recordEnd,
                               QFuture<std::shared_ptr<const CommitsByID>> known, bool keepRecords)
    : flagLetters_(flagLetters), recordEnd_(recordEnd), known_(std::move(known)), keepRecords_(keepRecords)
{
}

StateLogStream::~StateLogStream()
{
    // waitForFinished() rethrows a job's exception, which must not leave a destructor.
    for (QFuture<Piece>& piece : pending_) {
        try {
            piece.waitForFinished();
        } catch (...) {
        }
    }
}

void StateLogStream::take(QByteArray piece)
{
    gather(false);
    const auto decode = [letters = flagLetters_, known = known_, keep = keepRecords_](QByteArray bytes) {
        Piece decoded;
        decoded.flags = JJClient::takeStateFlags(bytes, letters);
        std::vector<JJCommit> commits;
        const std::function<bool(QByteArrayView)> wholeRecord = JJInvocation::lineDecoder(commits);
        std::function<bool(QByteArrayView)> record = wholeRecord;
        std::shared_ptr<const CommitsByID> earlier;
        // Blocks the pool thread until the earlier read is done; with a null result each record is
        // decoded in full.
        if (known.isValid())
            earlier = known.result();
        if (earlier) {
            record = [&](QByteArrayView line) {
                if (!JJCommit::isKnownJsonLine(line))
                    return wholeRecord(line);
                bool unknown = false;
                std::optional<JJCommit> commit = JJCommit::fromKnownJsonLine(line, *earlier, unknown);
                if (unknown) {
                    // Counted as read: the log is printed again anyway.
                    decoded.namedUnknownCommit = true;
                    return true;
                }
                if (!commit)
                    return false;
                commits.push_back(std::move(*commit));
                return true;
            };
        }
        decoded.failure = JJInvocation::forEachNDJSONLine(
            bytes, 0, bytes.size(), [&](const QJsonValue& value) { commits.push_back(JJCommit::fromJson(value)); },
            &decoded.lines, record);
        // Copied before the move below empties `commits`.
        if (keep && !decoded.failure)
            decoded.kept = commits;
        // Indexed here, beside jj's printing, so that the read's thread only joins the pieces.
        if (!decoded.failure && !decoded.namedUnknownCommit)
            decoded.commits = IndexedCommitLog::Piece(std::move(commits));
        return decoded;
    };
    // A long piece is cut just after line ends, so that every line lies whole in one job.
    qsizetype start = 0;
    // A cut job holds at least jobBytes (262144): with 600000 bytes and a record end at index
    // 262200, the first job gets 262201 bytes and 337799 remain, enough to try another cut.
    while (piece.size() - start > jobBytes) {
        const qsizetype lineEnd = piece.indexOf(recordEnd_, start + jobBytes - 1);
        // A record end on the last byte makes no cut, which would leave an empty job.
        if (lineEnd < 0 || lineEnd + 1 >= piece.size())
            break;
        pending_.push_back(QtConcurrent::run(&ReadPool::pool(), decode, piece.mid(start, lineEnd + 1 - start)));
        start = lineEnd + 1;
    }
    pending_.push_back(QtConcurrent::run(&ReadPool::pool(), decode, start == 0 ? std::move(piece) : piece.mid(start)));
}

void StateLogStream::gather(bool wait)
{
    // Stops at the first unfinished piece even when later ones are done, to keep log order.
    while (!pending_.empty() && (wait || pending_.front().isFinished())) {
        // Taken, not copied: the piece's records join the log where they are.
        Piece piece = pending_.front().takeResult();
        pending_.pop_front();
        if (failure_)
            continue;
        if (piece.failure) {
            failure_ = std::move(piece.failure);
            failure_->lineNumber += linesBefore_;
            continue;
        }
        linesBefore_ += piece.lines;
        log_.namedUnknownCommit |= piece.namedUnknownCommit;
        if (keepRecords_)
            log_.keptRecords.push_back(std::move(piece.kept));
        // Must run before append() moves the commits away.
        for (size_t i = 0; i < piece.commits.size() && i < piece.flags.size(); ++i) {
            if (piece.flags[i] & JJClient::behindTrunkFlag)
                log_.behindTrunkCommitIDs.insert(piece.commits[i].commitID);
        }
        // The log finds each commit's parents among the pieces as they join it.
        log_.commits.append(std::move(piece.commits));
        log_.flags.insert(log_.flags.end(), piece.flags.begin(), piece.flags.end());
    }
}

StateLogStream::Log StateLogStream::finish()
{
    gather(true);
    if (failure_)
        JJInvocation::throwNDJSONFailure(QStringLiteral("log"), *failure_);
    // Asked once all pieces are joined, since a parent may stand in a later one. `log_` is then
    // moved out, so finish() serves one call.
    log_.parentsOutside = log_.commits.parentsOutside();
    return std::move(log_);
}

} // namespace kelvo
