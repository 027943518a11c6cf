/*
 * Cuts a streamed diff into lines and rebuilds it file by file, putting a byte count in place of
 * changes that pass the limit. Pieces may break anywhere, so feed keeps the unfinished tail in
 * partial_ and hands whole lines to takeLine. That gathers one file's header and hunks until the
 * next "diff --git" line, or finish, has closeFile write them to out_. Call finish last: the file
 * being read is not in out_ before it.
 */
#include "ZUVer/records/ShownDiff.h"

#include <QByteArrayView>

#include <utility>

namespace kelvo {

ShownDiff::ShownDiff(qsizetype fileLimit)
    : fileLimit_(fileLimit)
{
}

void ShownDiff::feed(const QByteArray& piece)
{
    qsizetype start = 0;
    while (start < piece.size()) {
        const qsizetype end = piece.indexOf('\n', start);
        const qsizetype next = end < 0 ? piece.size() : end + 1;
        if (droppingLine_) {
            bodyBytes_ += next - start;
        } else {
            partial_ += QByteArrayView(piece).sliced(start, next - start);
            // A changed line longer than the limit is counted, not held, while it streams in.
            if (end < 0 && inBody_ && partial_.size() > fileLimit_) {
                bodyBytes_ += partial_.size();
                partial_.clear();
                // This line alone passes the limit, so closeFile is bound to leave the hunks out
                // and what was kept can go.
                fileBody_.clear();
                droppingLine_ = true;
            }
        }
        if (end >= 0) {
            if (droppingLine_)
                droppingLine_ = false;
            else
                takeLine(std::exchange(partial_, QByteArray()));
        }
        start = next;
    }
}

void ShownDiff::takeLine(const QByteArray& line)
{
    // Cannot match inside a hunk, where git starts each line with a space, "+", "-" or a
    // backslash.
    if (line.startsWith("diff --git ")) {
        closeFile();
        inFile_ = true;
        inBody_ = false;
        bodyBytes_ = 0;
        fileHeader_ = line;
        return;
    }
    if (!inFile_) {
        out_ += line;
        return;
    }
    // A file with no "@@" line, such as a pure rename, stays all header and counts no body bytes.
    if (!inBody_ && !line.startsWith("@@"))
        fileHeader_ += line;
    else {
        inBody_ = true;
        bodyBytes_ += line.size();
        if (bodyBytes_ <= fileLimit_)
            fileBody_ += line;
        else
            fileBody_.clear();
    }
}

void ShownDiff::closeFile()
{
    if (!inFile_)
        return;
    // With a limit of 10, hunk lines of 6 and 7 bytes make 13, so the marker line ends in 13.
    if (bodyBytes_ <= fileLimit_) {
        out_ += fileHeader_;
        out_ += fileBody_;
    } else {
        // Right under the file's first line, where readers of the header look for its kind.
        const qsizetype firstLineEnd = fileHeader_.indexOf('\n') + 1;
        out_ += QByteArrayView(fileHeader_).first(firstLineEnd);
        out_ += omittedMarker + QByteArray::number(bodyBytes_) + '\n';
        out_ += QByteArrayView(fileHeader_).sliced(firstLineEnd);
    }
    fileHeader_.clear();
    fileBody_.clear();
    inFile_ = inBody_ = false;
    bodyBytes_ = 0;
}

QByteArray ShownDiff::finish()
{
    // The last line may lack its newline. A dropped one is already counted in bodyBytes_.
    if (!droppingLine_ && !partial_.isEmpty())
        takeLine(std::exchange(partial_, QByteArray()));
    droppingLine_ = false;
    closeFile();
    return std::exchange(out_, QByteArray());
}

QByteArray ShownDiff::cut(const QByteArray& diff, qsizetype fileLimit)
{
    ShownDiff shown(fileLimit);
    shown.feed(diff);
    return shown.finish();
}

} // namespace kelvo
