/*
 * Splits text into trimmed lines, parses integers strictly, and orders texts by Unicode scalar
 * value after NFC normalization, so the order depends on no locale.
 */
#include "ZUVer/gateway/GatewayText.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelvo::gatewaytext {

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
        // A line of only spaces and tabs survives SkipEmptyParts and is dropped here, once
        // trimmed.
        if (!line.isEmpty())
            result << line;
    }
    return result;
}

std::optional<qint64> decimalInteger(const QString& text)
{
    // Needed because toLongLong alone also accepts whitespace around the digits.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Digits outside the qint64 range, such as 9223372036854775808, match the pattern but fail
    // here.
    if (!ok)
        return std::nullopt;
    return value;
}

namespace {

// Below U+0300 no character decomposes or combines with what follows, and one code unit is one
// scalar value: such a text is its own NFC form and compares unit by unit.
bool isPlain(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

} // namespace

int compareText(QStringView a, QStringView b)
{
    if (isPlain(a) && isPlain(b))
    {
        const int order = a.compare(b, Qt::CaseSensitive);
        return (order > 0) - (order < 0);
    }
    // NFC makes "e" plus U+0301 equal to U+00E9. UTF-16 units would put U+1F600 (first unit D83D)
    // before U+FF5E; scalar values put it after.
    const QList<uint> left = a.toString().normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.toString().normalized(QString::NormalizationForm_C).toUcs4();
    const auto [l, r] = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
    // A proper prefix sorts before the longer text.
    if (l == left.end())
        return r == right.end() ? 0 : -1;
    if (r == right.end())
        return 1;
    return *l < *r ? -1 : 1;
}

void sortTexts(QStringList& texts)
{
    // Canonically equivalent texts compare equal though their code units differ; stability keeps
    // their input order.
    std::stable_sort(texts.begin(), texts.end(), TextLess{});
}

} // namespace kelvo::gatewaytext
