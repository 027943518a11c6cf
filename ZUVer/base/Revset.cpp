/*
 * Builds pieces of jj queries and tells whether a string has the shape of an ID that may stand in
 * one unquoted. Names and paths pass through one escaping encoder, whose result the other builders
 * wrap. No builder calls the ID checks, so commitTerm() relies on its caller having run
 * isCommitID().
 */
#include "ZUVer/base/Revset.h"

#include <QRegularExpression>

namespace kelvo {

QString Revset::quoteLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        default:
            // Two padded hex digits: 0x1b becomes \x1b and 0x01 becomes \x01. Characters above
            // 0x7f go in as they are.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString Revset::bookmarkSetRevset(const QString& name)
{
    return QStringLiteral("bookmarks(exact:") + quoteLiteral(name) + u')';
}

QString Revset::bookmarkTipRevset(const QString& name)
{
    return QStringLiteral("latest(") + bookmarkSetRevset(name) + u')';
}

QStringList Revset::rootFilesets(const QStringList& paths)
{
    // A backslash left as it is would start an escape in jj's string literal ("a\b" fails to
    // parse, a trailing one swallows the closing quote): paths go through the one encoder.
    QStringList result;
    result.reserve(paths.size());
    for (const QString& path : paths)
        result << QStringLiteral("root:") + quoteLiteral(path);
    return result;
}

bool Revset::isCommitID(const QString& text)
{
    // \z and not $, which would also match before a final line break. Capital letters and lengths
    // between 40 and 64 fail.
    static const QRegularExpression re(QStringLiteral("^(?:[0-9a-f]{40}|[0-9a-f]{64})\\z"));
    return re.match(text).hasMatch();
}

bool Revset::isFullChangeID(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[k-z]{32}\\z"));
    return re.match(text).hasMatch();
}

bool Revset::isOperationID(const QString& text)
{
    // Any length from one digit up, so a shortened ID passes too.
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]+\\z"));
    return re.match(text).hasMatch();
}


QString Revset::commitTerm(const QString& commitID)
{
    return QStringLiteral("commit_id(") + commitID + u')';
}

std::optional<QString> Revset::commitIDsRevset(const std::set<QString>& ids)
{
    // Joining no IDs would give an empty string, so the caller gets nothing and must handle that
    // case.
    if (ids.empty())
        return std::nullopt;
    QStringList parts;
    for (const QString& id : ids)
        parts << QStringLiteral("commit_id(") + quoteLiteral(id) + u')';
    return parts.join(QStringLiteral(" | "));
}

} // namespace kelvo
