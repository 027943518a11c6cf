#include "app/shell/BoundaryElide.h"

#include <QList>

namespace kelvo {

namespace {

const QChar ellipsis(0x2026);

bool isBoundary(QChar c)
{
    return c.isSpace() || c == u'/' || c == u'-' || c == u'_' || c == u'.' || c == u'@' || c == u':';
}

// The start of `text` of `length` characters ends at a word or a name part: before a space, or
// after a separator.
bool headEndsAtBoundary(const QString& text, qsizetype length)
{
    if (length <= 0 || length >= text.size())
        return length > 0;
    return text[length].isSpace() || (isBoundary(text[length - 1]) && !text[length - 1].isSpace());
}

// The end of `text` of `length` characters starts after a boundary.
bool tailStartsAtBoundary(const QString& text, qsizetype length)
{
    const qsizetype start = text.size() - length;
    return length > 0 && start > 0 && isBoundary(text[start - 1]);
}

// The longest start of `text` of at most `keep` characters that ends before a boundary (a space is
// left out, a separator kept); `keep` itself when none lies in its second half.
qsizetype headAtBoundary(const QString& text, qsizetype keep)
{
    for (qsizetype i = keep; i >= (keep + 1) / 2 && i > 0; --i)
        if (headEndsAtBoundary(text, i))
            return i;
    return keep;
}

// How many characters past a cut a word's end may lie for the start to carry on to it, the end
// giving up that room (its own start moves on to a boundary too).
constexpr qsizetype nearby = 3;

} // namespace

QString elideAtBoundary(const QFontMetrics& metrics, const QString& text, int width, Qt::TextElideMode mode)
{
    if (mode == Qt::ElideNone || metrics.horizontalAdvance(text) <= width)
        return text;
    const QString anywhere = metrics.elidedText(text, mode == Qt::ElideMiddle ? Qt::ElideMiddle : Qt::ElideRight, width);
    const qsizetype mark = anywhere.indexOf(ellipsis);
    if (mark < 0)
        return anywhere;
    if (mode == Qt::ElideMiddle) {
        // The start is cut back to a boundary, or carried on to one a few characters further; the
        // end takes what room is left, up to its own boundary. The cut that falls on boundaries at
        // both ends wins, then the one that keeps more.
        QList<qsizetype> heads{headAtBoundary(text, mark)};
        for (qsizetype i = mark + 1; i <= mark + nearby && i < text.size(); ++i)
            if (headEndsAtBoundary(text, i)) {
                heads << i;
                break;
            }
        QString best;
        qsizetype bestScore = -1;
        for (const qsizetype length : heads) {
            const QString head = text.left(length).trimmed() + ellipsis;
            const int room = width - metrics.horizontalAdvance(head);
            if (room < 0)
                continue;
            qsizetype fits = 0;
            while (fits + 1 < text.size() - length && metrics.horizontalAdvance(text.right(fits + 1)) <= room)
                ++fits;
            // The end as far as it fits, or back to where a part starts (nothing, when no part
            // fits whole: a start cut cleanly reads better than a stray end of a word).
            qsizetype clean = fits;
            while (clean > 0 && !tailStartsAtBoundary(text, clean))
                --clean;
            const bool headClean = headEndsAtBoundary(text, length);
            for (const qsizetype tail : {clean, fits}) {
                const int cuts = int(headClean) + int(tail == 0 ? headClean : tailStartsAtBoundary(text, tail));
                const qsizetype score = cuts * (text.size() + 1) + length + tail;
                if (score > bestScore) {
                    bestScore = score;
                    best = head + text.right(tail).trimmed();
                }
            }
        }
        return best.isEmpty() ? anywhere : best;
    }
    const qsizetype head = headAtBoundary(text, mark);
    return text.left(head).trimmed() + ellipsis;
}

} // namespace kelvo
