#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"

#include <QJsonArray>

namespace kelvo {

namespace {

qint64 readCount(const QString& output)
{
    return text::decimalInteger(output.trimmed()).value_or(0);
}

} // namespace

std::vector<JJCommit> JJClient::loadAncestors(const QString& tip, qint64 limit, qint64 skip) const
{
    qint64 outer = 0;
    qint64 inner = 0;
    if (__builtin_add_overflow(limit, skip, &outer) || __builtin_add_overflow(outer, 1, &outer)
        || __builtin_add_overflow(skip, 1, &inner))
        throw JJError::unsafeOperation(QStringLiteral("The requested history page is out of range."));
    const QString revset = QStringLiteral("ancestors(") + tip + QStringLiteral(", ") + QString::number(outer)
                           + QStringLiteral(") ~ ancestors(") + tip + QStringLiteral(", ") + QString::number(inner)
                           + u')';
    return log(revset, QStringLiteral("loadAncestors tip=") + tip + QStringLiteral(" limit=") + QString::number(limit)
                           + QStringLiteral(" skip=") + QString::number(skip));
}

std::vector<JJCommit> JJClient::loadBranchHistory(const QString& tip, const QStringList& excluding) const
{
    const QString forkPoint = QStringLiteral("latest(heads(::trunk() & ::") + tip + QStringLiteral("))");
    QString revset = QStringLiteral("(((::") + tip + QStringLiteral(") ~ ::trunk()) | ") + forkPoint
                     + QStringLiteral(") ~ ") + tip;
    if (!excluding.isEmpty())
        revset += QStringLiteral(" ~ (") + excluding.join(u'|') + u')';
    return log(revset, QStringLiteral("loadBranchHistory tip=") + tip);
}

namespace {

// Each line is one JSON string (a local bookmark's name) or two joined by a comma (a remote
// bookmark's name and remote, taken as name@remote); a line that is not JSON is taken as a name.
void readBookmarkNameLines(const QByteArray& output, std::set<QString>& local, std::set<QString>& remote)
{
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        try {
            const QJsonArray parts = parseJsonValue('[' + line + ']').toArray();
            if (parts.size() == 1 && parts.at(0).isString()) {
                local.insert(parts.at(0).toString());
                continue;
            }
            if (parts.size() == 2 && parts.at(0).isString() && parts.at(1).isString()) {
                remote.insert(parts.at(0).toString() + u'@' + parts.at(1).toString());
                continue;
            }
        } catch (const DecodingError&) {
        }
        local.insert(QString::fromUtf8(line));
    }
}

} // namespace

std::set<QString> JJClient::bookmarkNames(const QString& matchingRevset) const
{
    // The names at the revset's commits, read from the commits themselves: `bookmark list -r`
    // looks at local targets only, so a remote bookmark with no local one (listed beside the
    // local ones as name@remote) would never be named. Git's own refs of a colocated repository
    // are no remote the user knows. jj prints `name` quoted when it is not a plain symbol
    // ("a b", a"b); its JSON form is the name itself, exactly.
    const QString tmpl = QStringLiteral(
        "local_bookmarks.map(|b| json(b.name()) ++ \"\\n\").join(\"\") ++ "
        "remote_bookmarks.filter(|b| b.remote() != \"git\")"
        ".map(|b| json(b.name()) ++ \",\" ++ json(b.remote()) ++ \"\\n\").join(\"\")");
    const ProcessResult atCommits = invocation().run(
        {QStringLiteral("log"), QStringLiteral("--ignore-working-copy"), QStringLiteral("--no-graph"),
         QStringLiteral("-r"), u'(' + matchingRevset + QStringLiteral(") & (bookmarks() | remote_bookmarks())"),
         QStringLiteral("-T"), tmpl},
        QStringLiteral("bookmarkNames revset=") + matchingRevset);
    std::set<QString> local;
    std::set<QString> remote;
    readBookmarkNameLines(atCommits.standardOutputData, local, remote);
    if (remote.empty())
        return local;
    // A remote bookmark whose name has a local bookmark anywhere is known by that local one.
    const ProcessResult everyLocal = invocation().run(
        {QStringLiteral("bookmark"), QStringLiteral("list"), QStringLiteral("--ignore-working-copy"),
         QStringLiteral("-T"), QStringLiteral("json(self.name()) ++ \"\\n\"")},
        QStringLiteral("bookmarkNames local names"));
    std::set<QString> localAnywhere;
    std::set<QString> none;
    readBookmarkNameLines(everyLocal.standardOutputData, localAnywhere, none);
    std::set<QString> names = std::move(local);
    for (const QString& label : remote)
        if (!localAnywhere.count(label.left(label.lastIndexOf(u'@'))))
            names.insert(label);
    return names;
}

qint64 JJClient::ancestorCount(const QString& tip) const
{
    const ProcessResult r = invocation().run(
        {QStringLiteral("log"), QStringLiteral("--ignore-working-copy"), QStringLiteral("--count"),
         QStringLiteral("-r"), QStringLiteral("ancestors(") + tip + QStringLiteral(") ~ ") + tip},
        QStringLiteral("ancestorCount tip=") + tip);
    return readCount(r.standardOutput);
}

JJClient::RemoteDivergence JJClient::remoteDivergence(const QString& name, const QString& remote) const
{
    const QString local = Revset::bookmarkSetRevset(name);
    const QString remoteSet = QStringLiteral("remote_bookmarks(exact:") + Revset::quoteLiteral(name)
                              + QStringLiteral(", exact:") + Revset::quoteLiteral(remote) + u')';
    const auto count = [&](const QString& from, const QString& to, const QString& what) {
        const ProcessResult r = invocation().run(
            {QStringLiteral("log"), QStringLiteral("--ignore-working-copy"), QStringLiteral("--count"),
             QStringLiteral("-r"), u'(' + from + QStringLiteral(")..(") + to + u')'},
            QStringLiteral("remoteDivergence/") + what + QStringLiteral(" name=") + name);
        return readCount(r.standardOutput);
    };
    return {count(remoteSet, local, QStringLiteral("ahead")), count(local, remoteSet, QStringLiteral("behind"))};
}

qint64 JJClient::upstreamCommitCount() const
{
    const ProcessResult r = invocation().run({QStringLiteral("log"), QStringLiteral("--ignore-working-copy"),
                                              QStringLiteral("--count"), QStringLiteral("-r"),
                                              QStringLiteral("ancestors(trunk()) ~ ::@")},
                                             QStringLiteral("upstreamCommitCount"));
    return readCount(r.standardOutput);
}

QString JJClient::resolveCommitID(const QString& rev) const
{
    try {
        const ProcessResult r = invocation().run(JJInvocation::logArguments(rev, JJInvocation::commitIDLines),
                                                 QStringLiteral("resolveCommitID rev=") + rev);
        const QStringList lines = r.standardOutput.split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty()) {
            const QString first = lines.first().trimmed();
            if (!first.isEmpty())
                return first;
        }
    } catch (const JJError& error) {
        const auto* failed = error.as<JJError::CommandFailed>();
        if (!failed || !failed->standardError.contains(QLatin1String("is divergent")))
            throw;
    }
    // A divergent change names several visible commits: take its newest.
    const ProcessResult retry = invocation().run(
        JJInvocation::logArguments(QStringLiteral("latest(change_id(") + rev + QStringLiteral("))"),
                                   QStringLiteral("self.commit_id()")),
        QStringLiteral("resolveCommitID/divergent rev=") + rev);
    return retry.standardOutput.trimmed();
}

bool JJClient::isRevMutable(const QString& rev) const
{
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(QStringLiteral("mutable() & (") + rev + u')', JJInvocation::changeIDLines),
        QStringLiteral("isRevMutable rev=") + rev);
    return !r.standardOutput.trimmed().isEmpty();
}

std::optional<QString> JJClient::changeIDOfCommit(const QString& commitID, const QString& reason) const
{
    if (!Revset::isCommitID(commitID))
        return std::nullopt;
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(Revset::commitTerm(commitID), JJInvocation::changeIDLines), reason);
    return JJInvocation::firstFullChangeID(r.standardOutput);
}

QStringList JJClient::commitIDsOfChange(const QString& changeID, const QString& reason) const
{
    const ProcessResult r =
        invocation().run(JJInvocation::logArguments(QStringLiteral("change_id(") + changeID + u')',
                                                    JJInvocation::commitIDLines),
                         reason);
    QStringList ids;
    for (const QString& line : r.standardOutput.split(u'\n', Qt::SkipEmptyParts))
        ids << line.trimmed();
    return ids;
}

std::vector<JJClient::BookmarkTarget> JJClient::bookmarkTargets(const QString& name,
                                                                const QString& reason) const
{
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(
            Revset::bookmarkSetRevset(name) + QStringLiteral(" & ::visible_heads()"),
            QStringLiteral(
                R"tpl(self.commit_id() ++ " " ++ if(self.contained_in("::@ & mutable()"), "1", "0") ++ " " ++ if(self.current_working_copy(), "1", "0") ++ "\n")tpl")),
        reason);
    std::vector<BookmarkTarget> targets;
    for (const QString& line : r.standardOutput.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.trimmed().split(u' ');
        if (fields.size() == 3 && Revset::isCommitID(fields[0]))
            targets.push_back({fields[0], fields[1] == u"1", fields[2] == u"1"});
    }
    return targets;
}

} // namespace kelvo
