/*
 * Answers questions about commits by running jj and decoding what it prints: conflicts, git-format
 * diffs, commit records, changed paths and file contents. The path templates print JSON or
 * NUL-ended text, so that unusual file names survive. decodeDiffPaths serves the three path reads
 * that run jj diff, and fileShowArguments the two that read a file. The JSON path reads throw a
 * JJError for a line that does not decode, while changedFiles answers with an empty list. Only
 * logAfterRecording lets jj record the working copy first.
 */
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/records/JJTemplateBuilder.h"
#include "ZUVer/records/ShownDiff.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kelvo {

// jj shapes git-format hunks by the user's diff settings; the hunk numbers that a selection
// names must not change with them, and the diff parser needs the a/ and b/ path prefixes.
const QStringList JJClient::pinnedDiffConfig{QStringLiteral("--config=diff.git.context=3"),
                                             QStringLiteral("--config=diff.git.show-path-prefix=true")};

// Works in two steps: a cheap listing tells whether there are conflicts at all, and a second run
// names the files. Status 2 is accepted as a result here, so that the code below can decide what
// it means.
QStringList JJClient::conflictedFiles() const
{
    const ProcessResult r = invocation().run(
        {QStringLiteral("resolve"), QStringLiteral("--list"), QStringLiteral("--ignore-working-copy")},
        QStringLiteral("conflictedFiles"), true, {0, 2});
    // jj ends with status 2 when there is nothing to list, and also for errors of its own; only its
    // own words tell the two apart, and anything else would show a conflicted commit as clean.
    if (r.exitCode == 2) {
        if (r.standardError.contains(QStringLiteral("No conflicts found")))
            return {};
        throw JJError::commandFailed({QStringLiteral("resolve"), QStringLiteral("--list"),
                                      QStringLiteral("--ignore-working-copy")},
                                     r.exitCode, r.standardError);
    }
    if (text::nonEmptyLines(r.standardOutput).isEmpty())
        return {};
    // The listing pads each path and follows it with a description of the conflict ("a.txt    2-sided
    // conflict"); a path may hold spaces itself, so the paths are read again, exactly, as JSON. This
    // second read walks the whole tree, which is why it runs only when there is a conflict at all.
    const ProcessResult paths = invocation().run(
        {QStringLiteral("file"), QStringLiteral("list"), QStringLiteral("--ignore-working-copy"),
         QStringLiteral("-T"), QStringLiteral("if(self.conflict(), json(self.path()) ++ \"\\n\")")},
        QStringLiteral("conflictedFiles/paths"));
    QStringList files;
    for (const QByteArray& line : paths.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonValue path;
        try {
            // A line holds a bare JSON string such as "a b.txt"; in brackets it becomes an array,
            // of which element 0 is the path.
            path = parseJsonValue('[' + line + ']').toArray().at(0);
        } catch (const DecodingError& e) {
            throw JJError::parseError(QStringLiteral("file list"), e);
        }
        // An empty array gives an undefined value at index 0, which is refused here together with
        // numbers and objects.
        if (!path.isString())
            throw JJError::parseError(QStringLiteral("file list"), StringParseError{QString::fromUtf8(line)});
        files.append(path.toString());
    }
    return files;
}

QString JJClient::diff(const QString& changeID) const
{
    const ProcessResult r = invocation().run(
        QStringList{QStringLiteral("diff"), QStringLiteral("--git")} + pinnedDiffConfig +
            QStringList{QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"), changeID},
        QStringLiteral("diff rev=") + changeID);
    // Diff text carries file contents in whatever encoding they have: one Latin-1 file must not
    // blank the whole diff, so bad sequences become replacement characters instead.
    return QString::fromUtf8(r.standardOutputData);
}

// Pieces go to ShownDiff as jj prints them, so the raw diff is never gathered whole here. finish()
// may be called only after the run has ended. The bytes are turned into text at the very end,
// because a piece can stop in the middle of a UTF-8 sequence.
QString JJClient::shownDiff(const QString& revset, qsizetype fileLimit) const
{
    ShownDiff shown(fileLimit);
    invocation().runStreaming(QStringList{QStringLiteral("diff"), QStringLiteral("--git")} + pinnedDiffConfig +
                                  QStringList{QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"), revset},
                              QStringLiteral("shownDiff rev=") + revset,
                              [&](const QByteArray& piece) { shown.feed(piece); });
    return QString::fromUtf8(shown.finish());
}

// Shows everything between trunk and the working-copy commit as one diff. Edits on disk that jj
// has not recorded yet are not in it.
QString JJClient::combinedDiff() const
{
    const ProcessResult r =
        invocation().run(QStringList{QStringLiteral("diff"), QStringLiteral("--git")} + pinnedDiffConfig +
                             QStringList{QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"),
                                         QStringLiteral("trunk()..@")},
                         QStringLiteral("combinedDiff"));
    return QString::fromUtf8(r.standardOutputData);
}

// An empty list has several meanings: no output, output that is not one array, or an entry that
// failed to decode. Callers cannot take it as proof that the commit changed nothing.
std::vector<ChangedFile> JJClient::changedFiles(const QString& changeID) const
{
    const ProcessResult r =
        invocation().run(JJInvocation::logArguments(changeID, JJTemplateBuilder::changedFilesTemplate,
                                                    JJInvocation::LogOrder::templateFirst),
                         QStringLiteral("changedFiles rev=") + changeID);
    const QByteArray text = r.standardOutputData.trimmed();
    if (text.isEmpty())
        return {};
    // Several commits print several arrays: that is no single answer, so none.
    try {
        const QJsonValue value = parseJsonValue(text);
        if (!value.isArray())
            return {};
        const QJsonArray array = value.toArray();
        std::vector<ChangedFile> files;
        files.reserve(size_t(array.size()));
        for (const QJsonValue& item : array)
            files.push_back(ChangedFile::fromJson(item));
        return files;
    } catch (const DecodingError&) {
        // Two arrays in a row are not one JSON document and end here. One bad entry also drops
        // those decoded before it, so the list is never partial.
        return {};
    }
}

std::vector<JJCommit> JJClient::log(const QString& revset, const QString& reason,
                                    const std::optional<QString>& atOperation) const
{
    const ProcessResult r =
        invocation().run(JJInvocation::logArguments(revset, JJTemplateBuilder::commitTemplate,
                                                    JJInvocation::LogOrder::templateFirst, atOperation),
                         reason);
    return JJInvocation::parseNDJSON<JJCommit>(r.standardOutputData, QStringLiteral("log"));
}

std::vector<JJCommit> JJClient::logAfterRecording(const QString& revset, const QString& reason) const
{
    QStringList arguments =
        JJInvocation::logArguments(revset, JJTemplateBuilder::commitTemplate, JJInvocation::LogOrder::templateFirst);
    // Without the flag jj records the disk before it evaluates the revset, so the working-copy
    // commit, and a bookmark on it, can show a new commit ID. Unlike log(), this call can
    // therefore add an operation to the repository.
    arguments.removeAll(QStringLiteral("--ignore-working-copy"));
    return JJInvocation::parseNDJSON<JJCommit>(invocation().run(arguments, reason).standardOutputData,
                                               QStringLiteral("log"));
}

namespace {

// One line per changed file of a `jj diff`: the JSON array of its source and target paths.
const QString diffPathsTemplate =
    QStringLiteral(R"T("[" ++ json(self.source().path()) ++ "," ++ json(self.target().path()) ++ "]\n")T");

// Flattens the lines into one list without duplicates, in the order in which jj first names each
// path. The lines ["a","b"] and ["b","b"] give a, b. An array of any length is accepted, which
// pathsRemovedBetween relies on with its one-element lines.
QStringList decodeDiffPaths(const QByteArray& output)
{
    QStringList paths;
    std::set<QString> seen;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonValue entry;
        try {
            entry = parseJsonValue(line);
        } catch (const DecodingError& e) {
            throw JJError::parseError(QStringLiteral("changed paths"), e);
        }
        if (!entry.isArray())
            throw JJError::parseError(QStringLiteral("changed paths"), StringParseError{QString::fromUtf8(line)});
        // An element that is not a string reads as empty text and is skipped like an empty path.
        for (const QJsonValue& path : entry.toArray())
            if (const QString text = path.toString(); !text.isEmpty() && seen.insert(text).second)
                paths << text;
    }
    return paths;
}

QStringList atOperationArguments(const std::optional<QString>& atOperation)
{
    // No operation gives no arguments, so callers can append the result unconditionally.
    return atOperation ? QStringList{QStringLiteral("--at-operation"), *atOperation} : QStringList{};
}

} // namespace

// A renamed file contributes both its old and its new path.
QStringList JJClient::pathsChangedIn(const QString& revset, const std::optional<QString>& atOperation,
                                     const QString& reason) const
{
    return decodeDiffPaths(invocation()
                               .run(QStringList{QStringLiteral("diff"), QStringLiteral("--ignore-working-copy"),
                                                QStringLiteral("-r"), revset, QStringLiteral("-T"), diffPathsTemplate}
                                        + atOperationArguments(atOperation),
                                    reason)
                               .standardOutputData);
}

// Compares the two commits' trees directly: a file changed on the way and then changed back is not
// listed. Both IDs are checked before they become revset terms, so a bad one fails before jj
// starts.
QStringList JJClient::pathsChangedBetween(const QString& fromCommitID, const QString& toCommitID,
                                          const std::optional<QString>& atOperation, const QString& reason) const
{
    if (!Revset::isCommitID(fromCommitID) || !Revset::isCommitID(toCommitID))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs."));
    return decodeDiffPaths(invocation()
                               .run(QStringList{QStringLiteral("diff"), QStringLiteral("--ignore-working-copy"),
                                                QStringLiteral("--from"), Revset::commitTerm(fromCommitID),
                                                QStringLiteral("--to"), Revset::commitTerm(toCommitID),
                                                QStringLiteral("-T"), diffPathsTemplate}
                                        + atOperationArguments(atOperation),
                                    reason)
                               .standardOutputData);
}

QStringList JJClient::pathsRemovedBetween(const QString& fromCommitID, const QString& toCommitID,
                                          const QString& reason) const
{
    if (!Revset::isCommitID(fromCommitID) || !Revset::isCommitID(toCommitID))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs."));
    // A commit does not differ from itself, so no process is started. This comes after the ID
    // check: two equal but malformed IDs still fail.
    if (fromCommitID == toCommitID)
        return {};
    // Prints the source path alone, and nothing for any other status. A rename from a to b
    // therefore lists a but not b, while a copied file is left out because its source still
    // exists.
    static const QString removedTemplate = QStringLiteral(
        R"T(if(self.status() == "removed" || self.status() == "renamed", "[" ++ json(self.source().path()) ++ "]\n"))T");
    return decodeDiffPaths(invocation()
                               .run(QStringList{QStringLiteral("diff"), QStringLiteral("--ignore-working-copy"),
                                                QStringLiteral("--from"), Revset::commitTerm(fromCommitID),
                                                QStringLiteral("--to"), Revset::commitTerm(toCommitID),
                                                QStringLiteral("-T"), removedTemplate},
                                    reason)
                               .standardOutputData);
}

// One run covers the whole revset instead of one per commit. Each line pairs a commit ID with a
// flat list of source and target paths, for example ["id",["a","b"]] for a commit that renamed a
// to b.
std::map<QString, QStringList> JJClient::changedPathsByCommit(const QString& revset,
                                                              const std::optional<QString>& atOperation,
                                                              const QString& reason) const
{
    static const QString pathsTemplate = QStringLiteral(
        R"T("[" ++ json(self.commit_id()) ++ ",[" ++ self.diff().files().map(|kelvo_file| )T"
        R"T(json(kelvo_file.source().path()) ++ "," ++ json(kelvo_file.target().path())).join(",") ++ "]]\n")T");
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(revset, pathsTemplate, JJInvocation::LogOrder::templateFirst, atOperation), reason);
    std::map<QString, QStringList> paths;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonArray entry;
        try {
            entry = parseJsonValue(line).toArray();
        } catch (const DecodingError& e) {
            throw JJError::parseError(QStringLiteral("changed paths"), e);
        }
        // A line that is valid JSON but no array became an empty array above, and its size fails
        // here.
        if (entry.size() != 2 || !entry.at(0).isString() || !entry.at(1).isArray())
            throw JJError::parseError(QStringLiteral("changed paths"), StringParseError{QString::fromUtf8(line)});
        // The lookup creates the entry even when the path list is empty, so a commit without
        // changes is still a key. Duplicates are dropped per commit, not across the revset.
        QStringList& changed = paths[entry.at(0).toString()];
        std::set<QString> seen;
        for (const QJsonValue& path : entry.at(1).toArray())
            if (const QString text = path.toString(); !text.isEmpty() && seen.insert(text).second)
                changed << text;
    }
    return paths;
}

// Takes any revision, where conflictedFiles looks at the default one, and needs a single run.
QStringList JJClient::conflictedPaths(const QString& revision, const QString& reason) const
{
    const ProcessResult listed =
        invocation().run({QStringLiteral("file"), QStringLiteral("list"),
                          QStringLiteral("--ignore-working-copy"), QStringLiteral("-r"), revision,
                          QStringLiteral("-T"), QStringLiteral(R"(if(self.conflict(), self.path() ++ "\0"))")},
                         reason);
    // Paths are taken exactly as jj prints them, between NULs.
    QStringList paths;
    // A NUL follows each path, so the last piece is empty and is skipped. A path that holds a line
    // break stays whole.
    for (const QByteArray& raw : listed.standardOutputData.split('\0')) {
        if (!raw.isEmpty())
            paths << QString::fromUtf8(raw);
    }
    return paths;
}

namespace {

QStringList fileShowArguments(const QString& revision, const QString& path)
{
    // Borrows JSON escaping to quote the path: a"b becomes ["a\"b"], and cutting the first and
    // last byte leaves "a\"b".
    QByteArray quoted = QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact);
    quoted = quoted.mid(1, quoted.size() - 2);
    // The root-file: prefix names one exact file from the workspace root, so glob characters and
    // the current directory have no effect. The -- keeps it from being read as an option.
    return {QStringLiteral("file"), QStringLiteral("show"), QStringLiteral("--ignore-working-copy"),
            QStringLiteral("-r"), revision, QStringLiteral("-T"), QString(), QStringLiteral("--"),
            QStringLiteral("root-file:") + QString::fromUtf8(quoted)};
}

} // namespace

// Returns the bytes undecoded and holds the whole file in memory; fileHead bounds that.
QByteArray JJClient::fileContents(const QString& revision, const QString& path, const QString& reason) const
{
    return invocation().run(fileShowArguments(revision, path), reason).standardOutputData;
}

JJClient::FileHead JJClient::fileHead(const QString& revision, const QString& path, qsizetype limit,
                                      const QString& reason) const
{
    FileHead file;
    invocation().runStreaming(fileShowArguments(revision, path), reason, [&](const QByteArray& piece) {
        // The size counts all bytes, also those past the limit, which is why the run is not cut
        // short. With a limit of 10 and pieces of 6 and 8 bytes, the head takes 6 and then 4, and
        // the size is 14.
        file.size += piece.size();
        if (file.head.size() < limit)
            file.head += piece.left(limit - file.head.size());
    });
    return file;
}

} // namespace kelvo
