#include "ZUVer/base/Text.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelvo::text {

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

QStringList nonEmptyLines(const QString& text)
{
    QStringList result;
    for (const QString& piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = trimBlanks(piece);
        if (!line.isEmpty())
            result << line;
    }
    return result;
}

std::optional<qint64> decimalInteger(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+\\z"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

namespace {

// Below U+0300 no character decomposes or combines with what follows: such a text is its own NFC form.
bool isPlain(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

char32_t codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

} // namespace

QString textSortKey(const QString& text)
{
    return isPlain(text) ? text : text.normalized(QString::NormalizationForm_C);
}

int compareTextSortKeys(QStringView a, QStringView b)
{
    // UTF-16 order puts U+E000..U+FFFF after the surrogates of U+10000 and above: at the first
    // difference, whole code points are compared instead.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            const char32_t x = codePointAt(a, i);
            const char32_t y = codePointAt(b, i);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareText(QStringView a, QStringView b)
{
    if (isPlain(a) && isPlain(b))
        return compareTextSortKeys(a, b);
    return compareTextSortKeys(textSortKey(a.toString()), textSortKey(b.toString()));
}

void sortTexts(QStringList& texts)
{
    std::stable_sort(texts.begin(), texts.end(), TextLess{});
}

} // namespace kelvo::text
