/*
 * Answers questions about a repository's history by building a revset, handing it to jj as a log
 * command and turning the printed text into counts, IDs, names or commits. Runs started here go
 * through invocation(), which carries the client's repository path and the operation it reads at.
 * The argument lists written out here pass --ignore-working-copy, so those runs answer from the
 * last recorded state, not from unsaved edits on disk. Text such as tip and rev enters the revset
 * unquoted and therefore has to be a valid revset expression already.
 */
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"

#include <QJsonArray>

namespace kelvo {

namespace {

// Output that is not a decimal integer counts as 0, so callers cannot tell it from a true zero.
qint64 readCount(const QString& output)
{
    return text::decimalInteger(output.trimmed()).value_or(0);
}

} // namespace

// Pages by generation, not by commit: ancestors(x, n) holds x and the n - 1 generations below it.
// With limit 50 and skip 0 the revset is ancestors(tip, 51) ~ ancestors(tip, 1), which drops tip
// itself and leaves generations 1 to 50; skip 50 gives depths 101 and 51. Where merges widen the
// history, a page can hold more than limit commits.
std::vector<JJCommit> JJClient::loadAncestors(const QString& tip, qint64 limit, qint64 skip) const
{
    qint64 outer = 0;
    qint64 inner = 0;
    // Each sum is checked before it is written into the revset, since a wrapped value would ask
    // for a meaningless depth.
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
    // Criss-cross merges can leave several heads among the common ancestors; latest() keeps one.
    const QString forkPoint = QStringLiteral("latest(heads(::trunk() & ::") + tip + QStringLiteral("))");
    // With trunk A-B-C and a branch B-D-E, tip E yields D and the fork point B. A tip already in
    // trunk is its own fork point, so the result is empty.
    QString revset = QStringLiteral("(((::") + tip + QStringLiteral(") ~ ::trunk()) | ") + forkPoint
                     + QStringLiteral(") ~ ") + tip;
    // An empty list must add nothing, because "~ ()" does not parse. A listed revision removes
    // just the commits it names, not their ancestors, and may remove the fork point too.
    if (!excluding.isEmpty())
        revset += QStringLiteral(" ~ (") + excluding.join(u'|') + u')';
    return log(revset, QStringLiteral("loadBranchHistory tip=") + tip);
}

std::set<QString> JJClient::bookmarkNames(const QString& matchingRevset) const
{
    // Read from the commits themselves, in one run: `bookmark list -r` looks at local targets
    // only, so a remote bookmark with no local one would never be named. A line is a local
    // bookmark's name at the revset's commits; the name and remote of a remote bookmark there
    // (git's own refs of a colocated repository excepted); or a local name anywhere, followed by
    // 0, so that a remote bookmark is named (as name@remote) only where no local one has its name.
    // jj prints `name` quoted when it is not a plain symbol ("a b", a"b); its JSON form is the
    // name itself, exactly.
    const QString selected = u'(' + matchingRevset + QStringLiteral(") & (bookmarks() | remote_bookmarks())");
    QString literal = selected;
    // The revset is also embedded in a template string. Backslashes go first; otherwise those
    // added before the quotes would be doubled in turn.
    literal.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    const QString tmpl =
        QStringLiteral("local_bookmarks.map(|b| json(b.name()) ++ \",0\\n\").join(\"\") ++ if(self.contained_in(\"")
        + literal
        + QStringLiteral("\"), local_bookmarks.map(|b| json(b.name()) ++ \"\\n\").join(\"\") ++ "
                         "remote_bookmarks.filter(|b| b.remote() != \"git\")"
                         ".map(|b| json(b.name()) ++ \",\" ++ json(b.remote()) ++ \"\\n\").join(\"\"))");
    const ProcessResult r = invocation().run({QStringLiteral("log"), QStringLiteral("--ignore-working-copy"),
                                              QStringLiteral("--no-graph"), QStringLiteral("-r"),
                                              selected + QStringLiteral(" | bookmarks()"), QStringLiteral("-T"), tmpl},
                                             QStringLiteral("bookmarkNames revset=") + matchingRevset);
    std::set<QString> names;
    std::set<QString> localAnywhere;
    std::set<QString> remote;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        // Brackets make each line a JSON array: "main" has one element, "main",0 pairs a string
        // with a number, and "main","origin" pairs two strings.
        try {
            const QJsonArray parts = parseJsonValue('[' + line + ']').toArray();
            if (parts.size() == 1 && parts.at(0).isString()) {
                names.insert(parts.at(0).toString());
                continue;
            }
            // This test has to precede the next one, which accepts a pair with anything in second
            // place.
            if (parts.size() == 2 && parts.at(0).isString() && parts.at(1).isString()) {
                remote.insert(parts.at(0).toString() + u'@' + parts.at(1).toString());
                continue;
            }
            if (parts.size() == 2 && parts.at(0).isString()) {
                localAnywhere.insert(parts.at(0).toString());
                continue;
            }
        } catch (const DecodingError&) {
        }
        // A line that is not JSON, or has none of the three shapes, is kept whole as a name.
        names.insert(QString::fromUtf8(line));
    }
    // Decided after the loop, since the line for a local name may come after that of its remote.
    // Cutting at the last @ keeps a name that contains one: a@b@origin is looked up as a@b.
    for (const QString& label : remote)
        if (!localAnywhere.count(label.left(label.lastIndexOf(u'@'))))
            names.insert(label);
    return names;
}

// Leaves out tip itself, as loadAncestors does, so the two agree on what counts as an ancestor.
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
    // The exact: prefix keeps either name from being matched as a pattern.
    const QString remoteSet = QStringLiteral("remote_bookmarks(exact:") + Revset::quoteLiteral(name)
                              + QStringLiteral(", exact:") + Revset::quoteLiteral(remote) + u')';
    // from..to means the ancestors of to that are not ancestors of from. With local A-B-C and
    // remote A-B-D-E, ahead is 1 and behind is 2. If from is empty, the whole history of to is
    // counted.
    const auto count = [&](const QString& from, const QString& to, const QString& what) {
        const ProcessResult r = invocation().run(
            {QStringLiteral("log"), QStringLiteral("--ignore-working-copy"), QStringLiteral("--count"),
             QStringLiteral("-r"), u'(' + from + QStringLiteral(")..(") + to + u')'},
            QStringLiteral("remoteDivergence/") + what + QStringLiteral(" name=") + name);
        return readCount(r.standardOutput);
    };
    return {count(remoteSet, local, QStringLiteral("ahead")), count(local, remoteSet, QStringLiteral("behind"))};
}

// Counts trunk commits that the working-copy commit does not descend from; 0 means it already
// contains trunk.
qint64 JJClient::upstreamCommitCount() const
{
    const ProcessResult r = invocation().run({QStringLiteral("log"), QStringLiteral("--ignore-working-copy"),
                                              QStringLiteral("--count"), QStringLiteral("-r"),
                                              QStringLiteral("ancestors(trunk()) ~ ::@")},
                                             QStringLiteral("upstreamCommitCount"));
    return readCount(r.standardOutput);
}

// Tries rev as given and takes the first line printed. The second query runs after a divergence
// error, but also when the first one printed nothing. It stands outside the try block, so its own
// failure reaches the caller.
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
        // Divergence is recognised only by jj's error wording; other failures are passed on.
        const auto* failed = error.as<JJError::CommandFailed>();
        if (!failed || !failed->standardError.contains(QLatin1String("is divergent")))
            throw;
    }
    // A divergent change names several visible commits: take its newest.
    const ProcessResult retry = invocation().run(
        JJInvocation::logArguments(QStringLiteral("latest(change_id(") + rev + QStringLiteral("))"),
                                   QStringLiteral("self.commit_id()")),
        QStringLiteral("resolveCommitID/divergent rev=") + rev);
    // Empty when this query matches nothing either, so callers have to check the result.
    return retry.standardOutput.trimmed();
}

// True as soon as one commit of rev is mutable, even if others are not. A revset that matches
// nothing gives false, like an immutable one.
bool JJClient::isRevMutable(const QString& rev) const
{
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(QStringLiteral("mutable() & (") + rev + u')', JJInvocation::changeIDLines),
        QStringLiteral("isRevMutable rev=") + rev);
    return !r.standardOutput.trimmed().isEmpty();
}

std::optional<QString> JJClient::changeIDOfCommit(const QString& commitID, const QString& reason) const
{
    // Anything but a commit ID is turned away before jj is started.
    if (!Revset::isCommitID(commitID))
        return std::nullopt;
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(Revset::commitTerm(commitID), JJInvocation::changeIDLines), reason);
    return JJInvocation::firstFullChangeID(r.standardOutput);
}

// change_id() accepts a divergent change, so the list can hold several commits, where the bare
// change ID would make jj fail.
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

// A conflicted bookmark has several targets, hence a list; the intersection with ::visible_heads()
// drops hidden commits. A line ending in "1 0" is a mutable ancestor of the working-copy commit,
// but not that commit itself.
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
        // Lines without exactly three fields, or whose first is not a commit ID, are skipped.
        const QStringList fields = line.trimmed().split(u' ');
        if (fields.size() == 3 && Revset::isCommitID(fields[0]))
            targets.push_back({fields[0], fields[1] == u"1", fields[2] == u"1"});
    }
    return targets;
}

} // namespace kelvo
