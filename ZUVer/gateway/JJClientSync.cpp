// Bringing a bookmark up to date, and changing what commits hold: descriptions, files,
// splits (by files or, through the diff editor, by hunks), conflict resolution and undo.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace kelvo {

namespace {

QString count(const QStringList& paths)
{
    return QString::number(paths.size());
}

// The descriptions of a squash's destination and sources, each once, destination first. jj
// would otherwise ask for the combined text in an editor.
QString combinedDescription(const std::vector<JJCommit>& destinations, const std::vector<JJCommit>& sources)
{
    QStringList parts;
    const auto add = [&](const std::vector<JJCommit>& commits) {
        for (const JJCommit& c : commits) {
            const QString text = JJClient::normalizedDescription(c.description);
            if (!text.trimmed().isEmpty() && !parts.contains(text))
                parts << text;
        }
    };
    add(destinations);
    add(sources);
    return parts.join(u'\n');
}

} // namespace

void JJClient::fastForwardBookmarkToRemote(const QString& name, const QString& remote) const
{
    // The name@remote symbol cannot carry every bookmark name; the revset function with two
    // exact patterns can. jj itself refuses a move that is not forward.
    const ProcessResult r = invocation().run(
        {QStringLiteral("bookmark"), QStringLiteral("move"), bookmarkNamePattern(name),
         QStringLiteral("--to"),
         QStringLiteral("remote_bookmarks(") + bookmarkNamePattern(name) + QStringLiteral(", ") +
             bookmarkNamePattern(remote) + u')'},
        QStringLiteral("fastForwardBookmarkToRemote name=") + name + QStringLiteral(" remote=") + remote);
    requireBookmarkMatched(r, name);
}

void JJClient::moveBookmark(const QString& name, const QString& toCommitID, bool allowBackwards) const
{
    requireVisibleCommits({toCommitID}, QStringLiteral("moveBookmark/visible to=") + toCommitID,
                          WorkingCopy::recordFirst);
    QStringList args{QStringLiteral("bookmark"), QStringLiteral("move"), bookmarkNamePattern(name),
                     QStringLiteral("--to"), Revset::commitTerm(toCommitID)};
    if (allowBackwards)
        args << QStringLiteral("--allow-backwards");
    const ProcessResult r =
        invocation().run(args, QStringLiteral("moveBookmark name=") + name + QStringLiteral(" to=") +
                                   toCommitID + QStringLiteral(" backwards=") +
                                   (allowBackwards ? QStringLiteral("true") : QStringLiteral("false")));
    requireBookmarkMatched(r, name);
}

void JJClient::syncBookmarkRebase(const QString& name) const
{
    rebaseBookmark(name, QStringLiteral("trunk()"));
}

void JJClient::syncBookmarkMerge(const QString& name) const
{
    // Without a snapshot the working-copy commit read below is the one from before jj's next
    // snapshot, which "new" then rewrites; editing that old commit afterwards would bring it
    // back as a divergent copy of the user's work.
    snapshotWorkingCopy(QStringLiteral("syncBookmarkMerge/snapshot name=") + name);
    const QString prior =
        invocation()
            .run(JJInvocation::logArguments(QStringLiteral("@"), QStringLiteral("self.commit_id()"),
                                            JJInvocation::LogOrder::templateFirst),
                 QStringLiteral("syncBookmarkMerge/prior-commitID name=") + name)
            .standardOutput.trimmed();
    invocation().run({QStringLiteral("new"), Revset::bookmarkTipRevset(name), QStringLiteral("trunk()"),
                      QStringLiteral("--message=Merge trunk into ") + name},
                     QStringLiteral("syncBookmarkMerge/new name=") + name);
    const ProcessResult moved =
        invocation().run({QStringLiteral("bookmark"), QStringLiteral("move"), bookmarkNamePattern(name),
                          QStringLiteral("--to"), QStringLiteral("@")},
                         QStringLiteral("syncBookmarkMerge/move name=") + name);
    requireBookmarkMatched(moved, name);
    // jj abandons an empty, undescribed working-copy commit when "new" leaves it; editing it by
    // its ID brings it back, which is where the user stood.
    if (Revset::isCommitID(prior))
        invocation().run({QStringLiteral("edit"), prior},
                         QStringLiteral("syncBookmarkMerge/edit prior=") + prior);
}

void JJClient::describe(const QString& revision, const QString& message, bool ignoreImmutable) const
{
    const JJCommit commit = resolveVisibleRevision(revision, QStringLiteral("describe"));
    // "--message=" keeps a message that starts with "-" from being read as an option. A message
    // too long for one argument goes to jj's standard input, which jj stores exactly as it
    // stores --message.
    const QByteArray text = message.toUtf8();
    const bool viaInput = text.size() > longestMessageArgument;
    QStringList args{QStringLiteral("describe"),
                     viaInput ? QStringLiteral("--stdin") : QStringLiteral("--message=") + message,
                     QStringLiteral("-r"), commit.commitID};
    if (ignoreImmutable)
        args << QStringLiteral("--ignore-immutable");
    if (viaInput)
        invocation().runFeeding(args, text, QStringLiteral("describe rev=") + revision);
    else
        invocation().run(args, QStringLiteral("describe rev=") + revision);
}

void JJClient::squashBookmarkToSingle(const QString& name) const
{
    // The bookmark's own stack: what it adds above trunk, without the commits of the bookmarks it
    // is stacked on. Folding only the bookmark's targets would fold nothing for an ordinary
    // bookmark, whose one target is its tip.
    const QString b = Revset::bookmarkSetRevset(name);
    const QString heads = QStringLiteral("heads(") + b + u')';
    const QString stack = QStringLiteral("(::") + b + QStringLiteral(" ~ ::trunk() ~ ::((bookmarks() & ::") + b +
                          QStringLiteral(") ~ ") + b + QStringLiteral("))");
    const QString sources = stack + QStringLiteral(" ~ ") + heads;
    const QString readReason = QStringLiteral("squashBookmarkToSingle/read name=") + name;
    const QString message = combinedDescription(log(heads, readReason), log(sources, readReason));
    runWithMessage({QStringLiteral("squash"), QStringLiteral("--from"), sources, QStringLiteral("--into"), heads}, 5,
                   message, QStringLiteral("squashBookmarkToSingle name=") + name);
}

void JJClient::moveFiles(const QStringList& paths, const QString& to) const
{
    if (paths.isEmpty())
        return;
    const JJCommit target = resolveVisibleRevision(to, QStringLiteral("moveFiles"));
    // When the files are all of the working copy's changes, jj would abandon the emptied commit
    // and ask in an editor how to merge the two descriptions; kept, each keeps its own.
    QStringList args{QStringLiteral("squash"), QStringLiteral("--into"), target.commitID,
                     QStringLiteral("--keep-emptied")};
    args += Revset::rootFilesets(paths);
    invocation().run(args, QStringLiteral("moveFiles to=") + to + QStringLiteral(" count=") + count(paths));
}

void JJClient::pullFiles(const QStringList& paths, const QString& from) const
{
    if (paths.isEmpty())
        return;
    const JJCommit source = resolveVisibleRevision(from, QStringLiteral("pullFiles"));
    QStringList args{QStringLiteral("squash"), QStringLiteral("--from"), source.commitID, QStringLiteral("--into"),
                     QStringLiteral("@"), QStringLiteral("--keep-emptied")};
    args += Revset::rootFilesets(paths);
    invocation().run(args,
                     QStringLiteral("pullFiles from=") + from + QStringLiteral(" count=") + count(paths));
}

void JJClient::splitByFiles(const QString& revision, const QStringList& paths, bool ignoreImmutable) const
{
    if (paths.isEmpty())
        return;
    const JJCommit commit = resolveVisibleRevision(revision, QStringLiteral("splitByFiles"));
    QStringList args{QStringLiteral("split"), QStringLiteral("-r"), commit.commitID};
    if (ignoreImmutable)
        args << QStringLiteral("--ignore-immutable");
    const qsizetype messageAt = args.size();
    args += Revset::rootFilesets(paths);
    // jj asks for the first commit's description in an editor; both halves keep the original.
    runWithMessage(args, messageAt, commit.description,
                   QStringLiteral("splitByFiles rev=") + revision + QStringLiteral(" count=") + count(paths));
}

void JJClient::resolve(const QStringList& paths, const std::optional<QString>& commitID, std::stop_token stop) const
{
    if (paths.isEmpty())
        return;
    if (commitID && !Revset::isCommitID(*commitID))
        throw JJError::unsafeOperation(QStringLiteral("Resolving conflicts requires a commit ID."));
    // Unless the user chose a merge tool, jj runs its built-in one, a terminal interface that a
    // child without a terminal can neither show nor finish.
    const ProcessResult editor =
        invocation().run({QStringLiteral("config"), QStringLiteral("list"), QStringLiteral("-T"),
                          QStringLiteral("json(self.value()) ++ \"\\n\""), QStringLiteral("ui.merge-editor")},
                         QStringLiteral("resolve/merge-editor"));
    const QStringList lines = editor.standardOutput.split(u'\n', Qt::SkipEmptyParts);
    const QJsonValue value =
        lines.isEmpty() ? QJsonValue() : QJsonDocument::fromJson("[" + lines.last().toUtf8() + "]").array().at(0);
    if (lines.isEmpty() || value.toString() == QStringLiteral(":builtin"))
        throw JJError::unsafeOperation(QStringLiteral(
            "jj's built-in merge editor runs in a terminal, which Kelvo cannot show. Set ui.merge-editor to a "
            "graphical merge tool, or resolve the conflict in a terminal."));
    // Stopped while it waited for the commands before it: no tool is opened at all.
    if (stop.stop_requested())
        throw CancellationError();
    QStringList args{QStringLiteral("resolve")};
    if (commitID)
        args << QStringLiteral("-r") << Revset::commitTerm(*commitID);
    args += Revset::rootFilesets(paths);
    try {
        invocation().runStoppable(args, QStringLiteral("resolve count=") + count(paths), stop);
    } catch (const JJError&) {
        // jj ended by the stop: it wrote nothing, whatever it says about its end.
        if (stop.stop_requested())
            throw CancellationError();
        throw;
    }
}

void JJClient::undoLastOp() const
{
    invocation().run({QStringLiteral("undo")}, QStringLiteral("undoLastOp"));
}

void JJClient::runWithDiffEditor(const QStringList& toolArguments, const QString& reason) const
{
    // Without its "--tool" jj would open the user's own diff editor and wait for a person.
    if (toolArguments.size() < 2 || toolArguments[toolArguments.size() - 2] != QStringLiteral("--tool"))
        throw JJError::unsafeOperation(
            QStringLiteral("A diff-editor command must name its tool; nothing was run."));
    invocation().run(toolArguments, reason);
}

} // namespace kelvo
