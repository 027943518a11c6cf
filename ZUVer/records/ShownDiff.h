#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kelvo {

// A git-format diff as a view shows it: every file is listed, but a file whose changes pass a
// limit keeps only its header lines, with one more line under its "diff --git" line saying how
// long its changes are. A 50 MB
// file changed in the working copy would otherwise make every page that shows the commit read,
// hold and draw all of it. Only views read this form: hunk selection and staging read the whole
// diff, since they write it back.
class ShownDiff {
public:
    // The header line a file whose changes are left out gets, followed by their length in bytes.
    static constexpr char omittedMarker[] = "kelvo-omitted-bytes: ";
    // What a view reads of one file's changes.
    static constexpr qsizetype defaultFileLimit = 1 << 20;

    explicit ShownDiff(qsizetype fileLimit = defaultFileLimit);

    // Takes jj's output piece by piece, holding no more of a file than its limit.
    void feed(const QByteArray& piece);
    // The shown text of everything fed.
    QByteArray finish();

    static QByteArray cut(const QByteArray& diff, qsizetype fileLimit = defaultFileLimit);

private:
    void takeLine(const QByteArray& line);
    void closeFile();

    qsizetype fileLimit_;
    QByteArray out_;
    QByteArray partial_;     // a line not yet ended
    QByteArray fileHeader_;  // the current file's lines up to its first hunk
    QByteArray fileBody_;    // its hunks, while they fit
    qint64 bodyBytes_ = 0;   // the length of its hunks, kept or not
    bool inFile_ = false;
    bool inBody_ = false;
    bool droppingLine_ = false; // inside a changed line longer than the limit
};

} // namespace kelvo
