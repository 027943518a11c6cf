// Steps that the mutating operations of the gateway share: the snapshot before a mutation, the
// check that a revision the window chose is still visible, the lookup of a commit that jj has
// just created, and a message of any length.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/records/JJTemplateBuilder.h"

#include <QRegularExpression>
#include <QUuid>

namespace kelvo {

namespace {

const QString noLongerVisible = QStringLiteral(
    "The selected commit is no longer part of the repository's visible history. Refresh and try again.");

// The commit ID that a caller's revision names exactly, in the two forms the window passes:
// the bare ID or "commit_id(<ID>)".
std::optional<QString> exactCommitID(const QString& revision)
{
    if (Revset::isCommitID(revision))
        return revision;
    static const QRegularExpression wrapped(QStringLiteral("^commit_id\\(([0-9a-f]+)\\)\\z"));
    const QRegularExpressionMatch m = wrapped.match(revision);
    if (m.hasMatch() && Revset::isCommitID(m.captured(1)))
        return m.captured(1);
    return std::nullopt;
}

} // namespace

QString JJClient::noLongerVisibleMessage()
{
    return noLongerVisible;
}

ProcessResult JJClient::runWithMessage(QStringList arguments, qsizetype at, const QString& message,
                                       const QString& reason) const
{
    // "--message=" keeps a message that starts with "-" from being read as an option.
    const QByteArray text = message.toUtf8();
    if (text.size() <= longestMessageArgument) {
        arguments.insert(at, QStringLiteral("--message=") + message);
        return invocation().run(arguments, reason);
    }
    // The operation to go back to holds the working copy's edits: a restore must not drop them.
    snapshotWorkingCopy(reason + QStringLiteral("/snapshot"));
    const QString before = currentOperationID();
    const QString placeholder =
        QStringLiteral("kelvo-long-message-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    arguments.insert(at, QStringLiteral("--message=") + placeholder);
    const ProcessResult result = invocation().run(arguments, reason);
    try {
        const QStringList marked = text::nonEmptyLines(
            invocation()
                .run(JJInvocation::logArguments(QStringLiteral("description(exact:") +
                                                    Revset::quoteLiteral(placeholder + u'\n') + u')',
                                                JJInvocation::commitIDLines),
                     reason + QStringLiteral("/placeholder"))
                .standardOutput);
        if (!marked.isEmpty()) {
            // The placeholder commits are the command's own work; immutable or not, they get the text.
            QStringList describe{QStringLiteral("describe"), QStringLiteral("--stdin"),
                                 QStringLiteral("--ignore-immutable")};
            for (const QString& id : marked)
                describe << QStringLiteral("-r") << id;
            invocation().runFeeding(describe, text, reason + QStringLiteral("/message"));
        }
    } catch (...) {
        try {
            invocation().run({QStringLiteral("op"), QStringLiteral("restore"), before},
                             reason + QStringLiteral("/restore"));
        } catch (const JJError&) {
            // The first failure is the one to report.
        }
        throw;
    }
    return result;
}

void JJClient::snapshotWorkingCopy(const QString& reason) const
{
    invocation().run({QStringLiteral("util"), QStringLiteral("snapshot")}, reason);
}

void JJClient::importGitRefs() const
{
    invocation().run({QStringLiteral("git"), QStringLiteral("import")}, QStringLiteral("importGitRefs"));
}

void JJClient::updateStaleWorkspace(const QString& reason) const
{
    invocation().run({QStringLiteral("workspace"), QStringLiteral("update-stale")}, reason);
}

QString JJClient::visibleCommitsRevset(const QStringList& commitIDs)
{
    QStringList terms;
    for (const QString& id : commitIDs)
        terms << Revset::commitTerm(id);
    return u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()");
}

std::vector<JJCommit> JJClient::requireVisibleCommits(const QStringList& commitIDs, const QString& reason,
                                                     WorkingCopy workingCopy) const
{
    for (const QString& id : commitIDs) {
        if (!Revset::isCommitID(id))
            throw JJError::unsafeOperation(noLongerVisible);
    }
    if (commitIDs.isEmpty())
        return {};
    QStringList arguments = JJInvocation::logArguments(visibleCommitsRevset(commitIDs), JJTemplateBuilder::commitTemplate,
                                                       JJInvocation::LogOrder::templateFirst);
    // A log that does not ignore the working copy records it first, as `util snapshot` would:
    // one jj run instead of two.
    if (workingCopy == WorkingCopy::recordFirst)
        arguments.removeAll(QStringLiteral("--ignore-working-copy"));
    std::vector<JJCommit> commits =
        JJInvocation::parseNDJSON<JJCommit>(invocation().run(arguments, reason).standardOutputData, QStringLiteral("log"));
    for (const QString& id : commitIDs) {
        const bool found = std::any_of(commits.begin(), commits.end(),
                                       [&](const JJCommit& c) { return c.commitID == id; });
        if (!found)
            throw JJError::unsafeOperation(noLongerVisible);
    }
    return commits;
}

JJCommit JJClient::resolveVisibleRevision(const QString& revision, const QString& operation) const
{
    // jj snapshots pending edits before it mutates, which rewrites the working-copy commit. A
    // commit ID read before that snapshot would name the old, now hidden commit, and jj revives
    // a hidden commit that a command names (a divergent copy of the change). So: snapshot,
    // resolve, and insist that the commit is still visible. One log does all three: it records
    // the working copy before it evaluates the revision, and says of the commit it names first
    // (the one resolveCommitID takes) whether it is visible.
    static const QString visibleMark = QStringLiteral(R"T(if(self.contained_in("::visible_heads()"), "+", "-") ++ )T");
    QStringList arguments = JJInvocation::logArguments(revision, visibleMark + JJTemplateBuilder::commitTemplate,
                                                       JJInvocation::LogOrder::templateFirst);
    arguments.removeAll(QStringLiteral("--ignore-working-copy"));
    arguments.insert(1, QStringLiteral("--limit=1"));
    QByteArray printed;
    try {
        printed = invocation().run(arguments, operation + QStringLiteral("/resolve rev=") + revision).standardOutputData;
    } catch (const JJError& error) {
        // A divergent change names several visible commits, which a revision must not: the
        // working copy is recorded by now, and resolveCommitID takes the change's newest.
        const auto* failed = error.as<JJError::CommandFailed>();
        if (!failed || !failed->standardError.contains(QLatin1String("is divergent")))
            throw;
        const QString commitID = resolveCommitID(revision);
        const std::vector<JJCommit> commits =
            requireVisibleCommits({commitID}, operation + QStringLiteral("/visible rev=") + revision);
        for (const JJCommit& c : commits) {
            if (c.commitID == commitID)
                return c;
        }
        throw JJError::unsafeOperation(noLongerVisible);
    }
    // Nothing printed (the revision names no commit) or a hidden commit: refused alike.
    if (!printed.startsWith('+'))
        throw JJError::unsafeOperation(noLongerVisible);
    const std::vector<JJCommit> commits = JJInvocation::parseNDJSON<JJCommit>(printed.mid(1), QStringLiteral("log"));
    if (commits.size() != 1 || !Revset::isCommitID(commits.front().commitID))
        throw JJError::unsafeOperation(noLongerVisible);
    return commits.front();
}

void JJClient::requireVisibleRevisions(const QStringList& revisions, const QString& operation) const
{
    // Some commands take revisions as bare arguments: one that begins with "-" would be read as
    // an option (`--help` even ends in success having done nothing).
    for (const QString& revision : revisions) {
        if (revision.isEmpty() || revision.startsWith(u'-'))
            throw JJError::unsafeOperation(QStringLiteral("\"") + revision
                                           + QStringLiteral("\" is not a revision that can be passed to jj."));
    }
    QStringList ids;
    for (const QString& revision : revisions) {
        if (const std::optional<QString> id = exactCommitID(revision); id && !ids.contains(*id))
            ids << *id;
    }
    // Change IDs, bookmarks and revset functions only ever resolve to visible commits; an exact
    // commit ID is the one form that can name a hidden commit.
    if (ids.isEmpty())
        return;
    requireVisibleCommits(ids, operation + QStringLiteral("/visible count=") + QString::number(ids.size()),
                          WorkingCopy::recordFirst);
}

QString JJClient::createdChangeID(const QString& context, const QString& missing, const QString& reason) const
{
    return createdCommit(context, missing, reason).changeID;
}

JJClient::CreatedCommit JJClient::createdCommit(const QString& context, const QString& missing,
                                                const QString& reason) const
{
    // What jj prints about a commit it made follows the user's templates.commit_summary, and the
    // commit's description may carry the user's trailers: neither names it reliably. The
    // operation does: the one commit that is a head now and was not in the history before the
    // command's operation (a snapshot jj took first is an operation of its own, before that one).
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(QStringLiteral("visible_heads() ~ ::at_operation(@-, visible_heads())"),
                                   QStringLiteral(R"T(self.change_id() ++ " " ++ self.commit_id() ++ "\n")T")),
        reason);
    const QStringList lines = text::nonEmptyLines(r.standardOutput);
    const QStringList fields = lines.size() == 1 ? lines.first().trimmed().split(u' ') : QStringList();
    if (fields.size() != 2 || !Revset::isFullChangeID(fields[0]) || !Revset::isCommitID(fields[1]))
        throw JJError::parseError(context, StringParseError{missing});
    return {fields[0], fields[1]};
}

QString JJClient::ownCommitConfig()
{
    // A commit Kelvo keeps for itself (the apex, a composition) is recognised by its exact
    // description; the user's trailers (Signed-off-by, Gerrit's Change-Id) would make it another.
    return QStringLiteral("--config=templates.commit_trailers=\"\"");
}

QString JJClient::normalizedDescription(const QString& description)
{
    // jj stores a message given on the command line with exactly one line feed at its end
    // (none when it is empty), and that is the text a description(exact:...) pattern sees.
    if (description.isEmpty() || description.endsWith(u'\n'))
        return description;
    return description + u'\n';
}

bool JJClient::reportsNoMatchingBookmark(const ProcessResult& result)
{
    // jj's bookmark commands end with status 0 when a name or remote pattern matches nothing;
    // only this warning tells that nothing was done.
    return result.standardError.contains(QStringLiteral("No matching bookmarks for names"))
           || result.standardError.contains(QStringLiteral("No matching remotes for names"));
}

} // namespace kelvo
