#include "app/shell/BoundaryElide.h"

namespace kelvo {

namespace {

const QChar ellipsis(0x2026);

bool isBoundary(QChar c)
{
    return c.isSpace() || c == u'/' || c == u'-' || c == u'_' || c == u'.' || c == u'@' || c == u':';
}

// The longest start of `text` of at most `keep` characters that ends before a boundary (a space is
// left out, a separator kept); `keep` itself when none lies in its second half.
qsizetype headAtBoundary(const QString& text, qsizetype keep)
{
    for (qsizetype i = keep; i >= (keep + 1) / 2 && i > 0; --i) {
        if (i < text.size() && text[i].isSpace())
            return i;
        if (isBoundary(text[i - 1]) && !text[i - 1].isSpace())
            return i;
    }
    return keep;
}

// The shortest end of `text` of at most `keep` characters that starts after a boundary.
qsizetype tailAtBoundary(const QString& text, qsizetype keep)
{
    for (qsizetype n = keep; n >= (keep + 1) / 2 && n > 0; --n) {
        const qsizetype start = text.size() - n;
        if (start > 0 && isBoundary(text[start - 1]))
            return n;
    }
    return keep;
}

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
        // The start cut back to a boundary leaves room that the end takes, up to its own boundary.
        const QString head = text.left(headAtBoundary(text, mark)).trimmed() + ellipsis;
        const int room = width - metrics.horizontalAdvance(head);
        qsizetype fits = anywhere.size() - mark - 1;
        while (fits + 1 < text.size() - mark && metrics.horizontalAdvance(text.right(fits + 1)) <= room)
            ++fits;
        return head + text.right(tailAtBoundary(text, fits)).trimmed();
    }
    const qsizetype head = headAtBoundary(text, mark);
    return text.left(head).trimmed() + ellipsis;
}

} // namespace kelvo
