#include "ZUVer/base/Text.h"

#include <QRegularExpression>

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
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace kelvo::text
