#include "app/diff/PierreFileEntries.h"

#include "ZUVer/records/ShownDiff.h"

#include <QLocale>
#include <QStringView>

namespace kelvo {

QString unquoteGitPath(const QString& text)
{
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return text;
    // git quotes the UTF-8 bytes of the path: octal escapes stand for single bytes.
    const QByteArray utf8 = text.mid(1, text.size() - 2).toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '\\' || i + 1 >= utf8.size()) {
            bytes.append(c);
            continue;
        }
        const char e = utf8[++i];
        switch (e) {
        case 'a': bytes.append('\a'); break;
        case 'b': bytes.append('\b'); break;
        case 't': bytes.append('\t'); break;
        case 'n': bytes.append('\n'); break;
        case 'v': bytes.append('\v'); break;
        case 'f': bytes.append('\f'); break;
        case 'r': bytes.append('\r'); break;
        case '"': bytes.append('"'); break;
        case '\\': bytes.append('\\'); break;
        default:
            if (e >= '0' && e <= '7' && i + 2 < utf8.size()) {
                const int value = (e - '0') * 64 + (utf8[i + 1] - '0') * 8 + (utf8[i + 2] - '0');
                bytes.append(static_cast<char>(value));
                i += 2;
            } else {
                bytes.append('\\');
                bytes.append(e);
            }
        }
    }
    return QString::fromUtf8(bytes);
}

namespace {

// "a/x" or "b/x" (possibly quoted as a whole) without its side prefix; nothing for /dev/null.
std::optional<QString> sidePath(QStringView text, QStringView prefix)
{
    const QString path = unquoteGitPath(text.toString());
    if (path == u"/dev/null")
        return std::nullopt;
    if (path.startsWith(prefix))
        return path.mid(prefix.size());
    return path;
}

// The new path of a "diff --git a/<old> b/<new>" line, when it can be told from the line alone:
// both names quoted, or both equal (then the line is "a/" + p + " b/" + p, whatever p holds).
QString pathFromGitLine(QStringView rest)
{
    if (rest.startsWith(u'"')) {
        qsizetype close = 1;
        while (close < rest.size() && (rest[close] != u'"' || rest[close - 1] == u'\\'))
            ++close;
        const QStringView second = rest.mid(close + 1).trimmed();
        return sidePath(second, u"b/").value_or(QString());
    }
    if ((rest.size() - 1) % 2 == 0) {
        const qsizetype half = (rest.size() - 1) / 2;
        const QStringView first = rest.left(half);
        const QStringView second = rest.mid(half + 1);
        if (rest[half] == u' ' && first.startsWith(u"a/") && second.startsWith(u"b/") && first.mid(2) == second.mid(2))
            return second.mid(2).toString();
    }
    // Different names that contain " b/" cannot be told apart here; the header lines decide.
    const qsizetype split = rest.lastIndexOf(u" b/");
    if (split >= 0)
        return rest.mid(split + 3).toString();
    const QStringView last = rest.mid(rest.lastIndexOf(u' ') + 1);
    return last.toString();
}

} // namespace

QList<PierreFileEntry> pierreFileEntries(const std::optional<QString>& text)
{
    QList<PierreFileEntry> entries;
    if (!text || text->isEmpty())
        return entries;
    const QStringView all(*text);
    static constexpr QStringView gitLine = u"diff --git ";

    std::optional<qsizetype> current; // index in entries of the file whose header is being read
    bool inHeader = false;
    bool fromPlus = false;
    bool fromRename = false;
    std::optional<QString> minusPath;

    const auto finish = [&] {
        if (current && !fromPlus && !fromRename && minusPath && entries[*current].status == u"D")
            entries[*current].path = *minusPath;
    };

    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QStringView line = all.mid(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        start = end + 1;

        if (line.startsWith(gitLine)) {
            finish();
            entries.append({pathFromGitLine(line.mid(gitLine.size())), QStringLiteral("M"), QString()});
            current = entries.size() - 1;
            inHeader = true;
            fromPlus = fromRename = false;
            minusPath.reset();
            continue;
        }
        if (!inHeader)
            continue;
        if (line.startsWith(u"@@")) {
            inHeader = false;
            continue;
        }
        PierreFileEntry& entry = entries[*current];
        const bool statusOpen = entry.status == u"M";
        static const QString omitted = QString::fromLatin1(ShownDiff::omittedMarker);
        if (line.startsWith(omitted)) {
            const qint64 bytes = line.mid(omitted.size()).toLongLong();
            entry.note = QStringLiteral("The changes of this file are too long to show here (%1). "
                                        "Run jj diff in a terminal to read them.")
                             .arg(QLocale::system().formattedDataSize(bytes));
        } else if (line.startsWith(u"new file mode")) {
            if (statusOpen)
                entry.status = QStringLiteral("A");
        } else if (line.startsWith(u"deleted file mode")) {
            if (statusOpen)
                entry.status = QStringLiteral("D");
        } else if (line.startsWith(u"rename from ")) {
            if (statusOpen)
                entry.status = QStringLiteral("R");
        } else if (line.startsWith(u"rename to ")) {
            if (!fromPlus) {
                entry.path = unquoteGitPath(line.mid(10).toString());
                fromRename = true;
            }
        } else if (line.startsWith(u"+++ ")) {
            // git ends a name that holds a space with a tab on these two lines.
            QStringView name = line.mid(4);
            if (name.endsWith(u'\t'))
                name.chop(1);
            if (const auto path = sidePath(name, u"b/")) {
                entry.path = *path;
                fromPlus = true;
            }
            // The hunks follow: their "--- " and "+++ " lines are content, not names.
            inHeader = false;
        } else if (line.startsWith(u"--- ")) {
            QStringView name = line.mid(4);
            if (name.endsWith(u'\t'))
                name.chop(1);
            minusPath = sidePath(name, u"a/");
        }
    }
    finish();
    return entries;
}

} // namespace kelvo
