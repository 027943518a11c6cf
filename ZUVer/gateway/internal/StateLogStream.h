#pragma once
// The repository-state log decoded while jj prints it. jj takes hundreds of milliseconds to
// print a long log; each piece of complete lines it has printed is decoded on the read pool at
// once, and what the read gathers over all commits (the work behind trunk, the parents outside
// the log) is gathered from each decoded piece while jj still prints the next ones, so that
// little is left to do when jj ends.
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/records/IndexedCommitLog.h"
#include "ZUVer/records/JJRecords.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace kelvo {

class StateLogStream {
public:
    // `flagLetters` are the flag characters in front of each line (JJClient::takeStateFlags);
    // none for a plain commit log. `recordEnd` ends each line: a line feed, or
    // JJTemplateBuilder::stateRecordEnd for a state log.
    //
    // With `known` (the records an earlier read decoded, which the decoding jobs wait for), a
    // known commit's record (JJTemplateBuilder::stateLogTemplateHalves) is read over that read's
    // record of the commit.
    // With `keepRecords`, the decoding jobs also keep a copy of every record for the next read.
    explicit StateLogStream(std::string_view flagLetters, char recordEnd = '\n',
                            QFuture<std::shared_ptr<const CommitsByID>> known = {}, bool keepRecords = false);
    // Waits for every piece still being decoded.
    ~StateLogStream();
    StateLogStream(const StateLogStream&) = delete;
    StateLogStream& operator=(const StateLogStream&) = delete;

    // Takes the flags off `piece` (complete lines; only the log's last piece may end without a
    // line feed) and decodes it on the read pool, a long piece in several jobs. Pieces decoded
    // by now are gathered first.
    void take(QByteArray piece);

    struct Log {
        // Indexed piece by piece as they were decoded.
        IndexedCommitLog commits;
        // One per commit (every non-empty line gave one).
        std::vector<quint8> flags;
        // The commits flagged as work behind trunk (JJClient::behindTrunkFlag).
        std::set<QString> behindTrunkCommitIDs;
        // The parents of the commits that are not among them.
        std::set<QString> parentsOutside;
        // A known commit's record named a commit that the earlier read's records do not hold:
        // the log lacks that commit's record and must be printed again in full.
        bool namedUnknownCommit = false;
        // With keepRecords, a copy of every record, piece by piece in log order.
        std::vector<std::vector<JJCommit>> keptRecords;
    };
    // Every piece taken, decoded and gathered in order. The first line that did not decode,
    // numbered among all the log's non-empty lines, writes the "[Kelvo] parse failure (log)
    // line " diagnostic and throws JJError::ParseError: no partial log is returned.
    Log finish();

    // Pieces longer than this are decoded in several jobs.
    static constexpr qsizetype jobBytes = 256 * 1024;

private:
    struct Piece;
    // Gathers the decoded pieces at the front, in order; with `wait`, all of them.
    void gather(bool wait);

    std::string_view flagLetters_;
    char recordEnd_;
    QFuture<std::shared_ptr<const CommitsByID>> known_;
    bool keepRecords_ = false;
    std::deque<QFuture<Piece>> pending_;
    Log log_;
    qsizetype linesBefore_ = 0;
    // The first line that did not decode, numbered among all lines; nothing after it is gathered.
    std::optional<JJInvocation::NDJSONLineFailure> failure_;
};

} // namespace kelvo
