// Taking jj operations back while the files typed in every workspace stay as they are: the steps
// that build the new state out of everyone's sight, the reads a journal resumes by, and the one
// update of a workspace's files.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/gateway/internal/OperationFiles.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <map>
#include <set>

namespace kelvo {

namespace {

// With this flag jj neither records the disk into the working-copy commit before a command nor
// updates files after it. The runs here that carry it can therefore read or build any state while
// the files of the workspaces stay as they are.
QString ignoringDisk()
{
    return QStringLiteral("--ignore-working-copy");
}

// A name as jj's json() prints it.
QString jsonString(const QByteArray& encoded)
{
    // A lone string is put in brackets first, so "main" is parsed as ["main"] and element 0 is
    // taken. An element that is not a string gives an empty text. Callers in this file catch
    // DecodingError around the call and go on without the name.
    return parseJsonValue('[' + encoded + ']').toArray().at(0).toString();
}

// The paths of a JSON list of path texts, as the templates below print them.
QStringList pathList(const QByteArray& encoded)
{
    // Empty texts are dropped but repeats are kept: a file changed in place has the same path on
    // both sides and comes out twice. Callers have to remove repeats themselves.
    QStringList paths;
    for (const QJsonValue& path : parseJsonValue(encoded).toArray()) {
        const QString text = path.toString();
        if (!text.isEmpty())
            paths << text;
    }
    return paths;
}

// Both sides of every file an evolution step changed, as a JSON list.
const QString interDiffPaths = QStringLiteral(
    R"T("[" ++ self.inter_diff().files().map(|kelvo_file| json(kelvo_file.source().path()) ++ "," ++ )T"
    R"T(json(kelvo_file.target().path())).join(",") ++ "]")T");

// Marks are spliced unescaped between double quotes, into a jj template and into a --config value,
// so a quote, backslash, space or line break must not get through. The \z matters: a $ would also
// accept a mark followed by a newline. An empty mark is refused too.
bool isMarkText(const QString& mark)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9./:-]+\\z"));
    return re.match(mark).hasMatch();
}

// What one jj run may carry in paths beside its other arguments: well under the kernel's limit of
// a whole command line with its environment (2 MiB at the least), so that a long environment
// still fits.
constexpr qsizetype pathBytesPerRun = 512 * 1024;

} // namespace

// Undoes what one operation did and keeps the operations made after it, where restoreOperation
// takes the whole repository back. The ID is checked before jj runs, and extraArguments go between
// the flag and the ID.
void JJClient::revertOperation(const QString& opID, const QString& reason, const QStringList& extraArguments) const
{
    if (!Revset::isOperationID(opID))
        throw JJError::unsafeOperation(
            QStringLiteral("The operation to revert is not a jj operation ID; nothing was changed."));
    invocation().run(QStringList{QStringLiteral("op"), QStringLiteral("revert"), ignoringDisk()} + extraArguments
                         + QStringList{opID},
                     reason);
}

// Brings the whole repository view back to how it stood at opID. Because the run ignores the disk,
// the files of a workspace still show the state before it, and bringing them along takes a
// separate step such as updateWorkingCopyFiles.
void JJClient::restoreOperation(const QString& opID, const QString& reason) const
{
    if (!Revset::isOperationID(opID))
        throw JJError::unsafeOperation(
            QStringLiteral("The operation to restore is not a jj operation ID; nothing was changed."));
    // Without the flag jj would record this disk and then write the restored files over it:
    // whatever was saved after the caller's recording would leave the disk.
    invocation().run({ignoringDisk(), QStringLiteral("op"), QStringLiteral("restore"), opID},
                     reason);
}

// Runs a command on top of the given operation and leaves the result out of the operation log, so
// other jj commands do not see it. The returned ID is what the next step must build on;
// resolveRevertedBookmarks chains its steps that way.
QString JJClient::runUnintegrated(const QStringList& arguments, const QString& operation, const QString& reason) const
{
    if (!Revset::isOperationID(operation))
        throw JJError::unsafeOperation(QStringLiteral("The operation to build on is not a jj operation ID; nothing was changed."));
    const ProcessResult r = invocation().run(QStringList{ignoringDisk(), QStringLiteral("--at-operation"), operation,
                                                         QStringLiteral("--no-integrate-operation")}
                                                 + arguments,
                                             reason);
    // The new operation's ID is read from jj's message on standard error. When the message is
    // absent, the run is taken to have made no operation, and the caller gets back the ID it
    // passed in, which is still the right one to continue from.
    static const QRegularExpression made(QStringLiteral("--no-integrate-operation was requested: ([0-9a-f]+)"));
    const QRegularExpressionMatch match = made.match(r.standardError);
    return match.hasMatch() ? match.captured(1) : operation;
}

// Gives the operations made after since, not including it. An empty vector means nothing happened
// since then; nullopt means since was not reached within limit, so the caller cannot tell what
// happened. Each entry's marked flags follow the order of marks.
std::optional<std::vector<JJClient::MarkedOperation>> JJClient::operationsSince(const QString& since,
                                                                                const QStringList& marks,
                                                                                qint64 limit, const QString& reason) const
{
    if (!Revset::isOperationID(since))
        throw JJError::unsafeOperation(QStringLiteral("The operation to read from is not a jj operation ID."));
    // The marks are checked before either way of reading, so a bad one is refused even when the
    // store's files could answer without a template.
    for (const QString& mark : marks) {
        if (!isMarkText(mark))
            throw JJError::unsafeOperation(QStringLiteral("A journal's mark is not one Kelvo writes."));
    }
    // The few operations since a rewrite's start, one after another, are read from the store's
    // files: a jj run costs more than the answer. jj answers whatever they cannot tell.
    if (!readsAt_) {
        std::optional<std::vector<OperationFiles::Operation>> onDisk;
        // A JJError from reading the store is not a failure of this method: onDisk stays empty and
        // the jj run below gives the answer instead.
        try {
            onDisk = OperationFiles(JJRepoDetector::sharedRepositoryPath(repositoryPath_)).since(since, limit);
        } catch (const JJError&) {
        }
        if (onDisk) {
            std::vector<MarkedOperation> found;
            for (const OperationFiles::Operation& op : *onDisk) {
                // Only the first line of the description is kept, as first_line() does in the
                // template below, so both ways of reading fill an entry alike.
                MarkedOperation entry{op.opID, op.snapshot, op.description.section(u'\n', 0, 0), {}};
                for (const QString& mark : marks)
                    entry.marked.push_back(op.attributes.contains(mark));
                found.push_back(entry);
            }
            return found;
        }
    }
    // The flags form one field with a digit for each mark: with two marks, an operation that
    // carries only the second prints 01. With no marks the empty text leaves the field blank, but
    // its tabs are still printed and the row keeps its four fields.
    QString flags = QStringLiteral(" ++ \"\"");
    for (const QString& mark : marks) {
        flags += QStringLiteral(R"T( ++ if(self.attributes().contains(")T") + mark + QStringLiteral(R"T("), "1", "0"))T");
    }
    const QString entryTemplate = QStringLiteral(R"T(self.id() ++ "\t" ++ if(self.snapshot(), "s", "-") ++ "\t")T")
                                  + flags
                                  + QStringLiteral(R"T( ++ "\t" ++ json(self.description().first_line()) ++ "\n")T");
    const ProcessResult r = invocation().run({QStringLiteral("op"), QStringLiteral("log"), QStringLiteral("--no-graph"),
                                              ignoringDisk(), QStringLiteral("--limit"), QString::number(limit),
                                              QStringLiteral("-T"), entryTemplate},
                                             reason);
    std::vector<MarkedOperation> found;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // A row is ID, recording flag, mark digits and JSON description. A tab inside a
        // description cannot add a field, since JSON writes it as an escape. The empty piece after
        // the last newline is dropped here as well.
        if (fields.size() != 4)
            continue;
        MarkedOperation entry;
        entry.opID = QString::fromUtf8(fields[0]);
        if (!Revset::isOperationID(entry.opID))
            continue;
        // The prefix is compared both ways, so a shortened ID on either side still ends the walk:
        // 4f2a matches a printed 4f2a9c. The rows run from newest to oldest, so found then holds
        // just what came after since.
        if (entry.opID.startsWith(since) || since.startsWith(entry.opID))
            return found;
        entry.snapshot = fields[1] == "s";
        for (const char flag : fields[2])
            entry.marked.push_back(flag == '1');
        // Gives the entry exactly one flag for each mark, so that a caller may index marked by the
        // position in marks whatever the row held.
        entry.marked.resize(size_t(marks.size()), false);
        // A description that cannot be decoded stays empty and the entry is kept: leaving the
        // operation out would make the history look shorter than it is.
        try {
            entry.description = jsonString(fields[3]);
        } catch (const DecodingError&) {
        }
        found.push_back(entry);
    }
    // The walk ended without meeting since, so what was collected is discarded rather than passed
    // off as complete. With a limit of 64, since is found as the 64th newest operation but not as
    // the 65th.
    return std::nullopt;
}

// A lenient form for callers that need no certainty: a malformed ID, no newer operation and a
// since beyond the limit all give an empty vector. Use operationsSince where these must be told
// apart.
std::vector<JJClient::MarkedOperation> JJClient::operationsAfter(const QString& since, qint64 limit,
                                                               const QString& reason) const
{
    if (!Revset::isOperationID(since))
        return {};
    return operationsSince(since, {}, limit, reason).value_or(std::vector<MarkedOperation>{});
}

// Tells for each commit its change, whether it is visible, and which of the named workspaces have
// it as their working copy. Commits and working copies are united in one revset, so a commit named
// both ways gives one entry; match entries by ID, not by position in commitIDs.
std::vector<JJClient::CommitPlace> JJClient::commitPlaces(const QStringList& commitIDs, const QStringList& workspaceNames,
                                                          const std::optional<QString>& atOperation,
                                                          const QString& reason) const
{
    QStringList terms;
    for (const QString& id : commitIDs) {
        if (!Revset::isCommitID(id))
            throw JJError::unsafeOperation(QStringLiteral("The commit to look at is not a jj commit ID; nothing was changed."));
        terms << Revset::commitTerm(id);
    }
    // Each workspace's working copy by its name: jj's own list of them on a commit is empty in a
    // repository of one workspace.
    QString flags;
    for (const QString& name : workspaceNames) {
        // With present(), a workspace that does not exist in the operation being read matches
        // nothing instead of failing the whole run.
        const QString own = QStringLiteral("present(") + Revset::quoteLiteral(name) + QStringLiteral("@)");
        terms << own;
        // The expression is quoted a second time because contained_in() takes its revset as a
        // string, while the same expression goes into the log's revset unquoted.
        flags += QStringLiteral(" ++ if(self.contained_in(") + Revset::quoteLiteral(own) + QStringLiteral("), \"1\", \"0\")");
    }
    if (terms.isEmpty())
        return {};
    const QString placeTemplate = QStringLiteral(
        R"T(self.commit_id() ++ "\t" ++ self.change_id() ++ "\t" ++ if(self.hidden(), "h", "v") ++ "\t" ++ "")T")
        + flags + QStringLiteral(R"T( ++ "\n")T");
    const ProcessResult r = invocation().run(
        JJInvocation::logArguments(terms.join(QStringLiteral(" | ")), placeTemplate,
                                   JJInvocation::LogOrder::revsetFirst, atOperation),
        reason);
    std::vector<CommitPlace> places;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The fourth field must hold one digit for each workspace, because the loop below pairs
        // digits with names by position: for workspaces a and b, 01 means the commit is the
        // working copy of b only.
        if (fields.size() != 4 || fields[3].size() != workspaceNames.size())
            continue;
        CommitPlace place{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]), fields[2] == "v", {}};
        if (!Revset::isCommitID(place.commitID))
            continue;
        for (qsizetype i = 0; i < workspaceNames.size(); ++i) {
            if (fields[3].at(i) == '1')
                place.workingCopies << workspaceNames[i];
        }
        places.push_back(place);
    }
    return places;
}

// Without paths the whole tree of from is restored into the other commit; an empty list of paths
// restores nothing, since it makes no groups and so no runs. A long list is spread over several
// runs, each building on the last.
void JJClient::restoreCommitFiles(const QString& from, const QString& into, const QString& reason,
                                  const QStringList& extraArguments, const std::optional<QStringList>& paths) const
{
    if (!Revset::isCommitID(from) || !Revset::isCommitID(into))
        throw JJError::unsafeOperation(QStringLiteral("The commits to restore between are not jj commit IDs; nothing was changed."));
    const QStringList base = QStringList{QStringLiteral("restore"), ignoringDisk()} + extraArguments
                             + QStringList{QStringLiteral("--from"), Revset::commitTerm(from), QStringLiteral("--into"),
                                           Revset::commitTerm(into)};
    if (!paths) {
        invocation().run(base, reason);
        return;
    }
    // Each run rewrites the commit the one before made: after the first it is named by its change.
    const std::vector<QStringList> groups = pathArgumentGroups(*paths);
    QString target = Revset::commitTerm(into);
    for (size_t n = 0; n < groups.size(); ++n) {
        // The change is looked up only when a second run follows, so a restore that fits one
        // command line costs no extra read.
        if (n == 1) {
            const std::optional<QString> change = changeIDOfCommit(into, reason + QStringLiteral("/change"));
            if (!change)
                throw JJError::unsafeOperation(QStringLiteral("The commit to restore into has no change jj names."));
            // Demanding exactly one commit makes jj fail when the change has become divergent or
            // is gone, rather than restore into a commit that is not the intended one.
            target = QStringLiteral("exactly(change_id(") + *change + QStringLiteral("), 1)");
        }
        QStringList args = base;
        // Replaces the value after the first --into found. The extra arguments stand before it in
        // the list, so they must not contain an --into of their own.
        args[args.indexOf(QStringLiteral("--into")) + 1] = target;
        invocation().run(args + Revset::rootFilesets(groups[n]), reason);
    }
}

QStringList JJClient::typedPaths(const QString& recorded, const std::function<bool(const QString&)>& counts,
                                 qint64 depth, const QString& reason, const CarryRecords& carried) const
{
    if (!Revset::isCommitID(recorded))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs; nothing was changed."));
    return typedPathsFrom(Revset::commitTerm(recorded), counts, depth, reason, carried).paths;
}

// Starts from the workspace's working copy as it stood at atOperation, so the caller needs no
// commit ID; the result names the commit that was found along with the paths.
JJClient::TypedFiles JJClient::typedPathsOfWorkingCopy(const QString& workspace, const QString& atOperation,
                                                       const std::function<bool(const QString&)>& counts,
                                                       qint64 depth, const QString& reason,
                                                       const CarryRecords& carried) const
{
    return typedPathsFrom(workingCopyAt(workspace, atOperation), counts, depth, reason, carried);
}

// Builds a revset for a workspace's working-copy commit as one operation knew it. Two such terms
// let a single run compare states from different operations. The operation ID goes in unquoted,
// hence the check; a workspace absent at that operation gives an empty set.
QString JJClient::workingCopyAt(const QString& workspace, const QString& atOperation)
{
    if (!Revset::isOperationID(atOperation))
        throw JJError::unsafeOperation(QStringLiteral("The operation to read is not a jj operation ID; nothing was changed."));
    return QStringLiteral("at_operation(") + atOperation + QStringLiteral(", present(") + Revset::quoteLiteral(workspace)
           + QStringLiteral("@))");
}

// Walks back through the evolution of a commit and collects the paths changed by steps that
// recorded the disk or gave saved bytes back. Paths changed only by other rewrites are left out.
// Where a step has no operation, publishedFrom names the commit whose log the walk continues with.
JJClient::TypedFiles JJClient::typedPathsFrom(const QString& first, const std::function<bool(const QString&)>& counts,
                                              qint64 depth, const QString& reason, const CarryRecords& carried) const
{
    const std::map<QString, QString>& publishedFrom = carried.publishedFrom;
    TypedFiles typed;
    // The depth limits each log and not the whole walk: a depth of 100 with one published commit
    // on the way can read up to 200 steps.
    if (depth <= 0)
        return typed;
    // One line per step of the commit's evolution: the commit, the operation that made it,
    // whether that operation recorded a working copy, and the paths the step changed, both sides
    // of each. A commit a carry made outside the log has no operation: jj prints an error text in
    // its place. An operation that gave saved bytes back counts as a recording by its ID, as the
    // carry kept it: never by what its command line says, which holds any message a user typed.
    static const QString stepTemplate =
        QStringLiteral(R"T(self.commit().commit_id() ++ "\t" ++ self.operation().id() ++ "\t" ++ )T"
                       R"T(if(self.operation().snapshot(), "t", "r") ++ "\t" ++ )T")
        + interDiffPaths + QStringLiteral(R"T( ++ "\n")T");
    QStringList& paths = typed.paths;
    // This set lasts over all the logs, so a path typed both before and after a publishing step is
    // listed once, at the place where the walk first met it.
    std::set<QString> seen;
    std::set<QString> walked;
    QString term = first;
    // Each published commit the walk meets leads to one more log; a loop is impossible in jj's
    // data, but a damaged record must not make one.
    for (int hop = 0; hop < 64 && !term.isEmpty() && walked.insert(term).second; ++hop) {
        const ProcessResult r = invocation().run(
            {QStringLiteral("evolog"), ignoringDisk(), QStringLiteral("--no-graph"), QStringLiteral("-r"), term,
             QStringLiteral("--limit"), QString::number(depth), QStringLiteral("-T"), stepTemplate},
            reason);
        QString next;
        for (const QByteArray& line : r.standardOutputData.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 4)
                continue;
            const QString commit = QString::fromUtf8(fields[0]);
            // The log begins with the commit itself.
            if (hop == 0 && typed.commit.isEmpty() && Revset::isCommitID(commit))
                typed.commit = commit;
            const QString operation = QString::fromUtf8(fields[1]);
            // A row without an operation ID adds no paths of its own; it can only point to the
            // next log. If several rows in one log do so, the last one read decides. A commit that
            // publishedFrom does not know is passed over.
            if (!Revset::isOperationID(operation)) {
                const auto from = publishedFrom.find(commit);
                if (from != publishedFrom.end() && Revset::isCommitID(from->second))
                    next = from->second;
                continue;
            }
            // The step must be a recording or a known give-back, and the caller must accept its
            // operation as well. counts is asked only once the first condition holds, so it does
            // not see the IDs of ordinary rewrites.
            if ((fields[2] != "t" && !carried.givenBack.count(operation)) || !counts(operation))
                continue;
            for (const QString& path : pathList(fields[3])) {
                if (seen.insert(path).second)
                    paths << path;
            }
        }
        term = next.isEmpty() ? QString() : Revset::commitTerm(next);
    }
    return typed;
}

// Tells whether only recordings and known give-backs lie between earlier and commit, meaning
// nothing else rewrote the working copy in between. It reads at most 64 steps; a longer distance
// answers false, as do malformed IDs.
bool JJClient::evolvedByRecordingFrom(const QString& commit, const QString& earlier, const QString& reason,
                                      const std::set<QString>& givenBack) const
{
    if (!Revset::isCommitID(commit) || !Revset::isCommitID(earlier))
        return false;
    if (commit == earlier)
        return true;
    static const QString stepTemplate = QStringLiteral(
        R"T(self.commit().commit_id() ++ "\t" ++ if(self.operation().snapshot(), "t", "r") ++ "\t" ++ )T"
        R"T(self.operation().id() ++ "\n")T");
    const ProcessResult r = invocation().run({QStringLiteral("evolog"), ignoringDisk(), QStringLiteral("--no-graph"),
                                              QStringLiteral("-r"), Revset::commitTerm(commit), QStringLiteral("--limit"),
                                              QStringLiteral("64"), QStringLiteral("-T"), stepTemplate},
                                             reason);
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        // The commit is compared before its own step is judged, because how earlier itself came to
        // be does not matter. With rows C by recording, B by recording and A by a describe, asking
        // from A gives true; had B come from a describe, the walk would stop there with false.
        if (QString::fromUtf8(fields[0]) == earlier)
            return true;
        // A step that was not a recording: someone rewrote the working copy otherwise.
        if (fields[1] != "t" && !givenBack.count(QString::fromUtf8(fields[2])))
            return false;
    }
    return false;
}

// A commit compared with itself has no differences, so that case is answered without a jj run.
QStringList JJClient::differingPaths(const QString& from, const QString& to, const QString& reason) const
{
    if (!Revset::isCommitID(from) || !Revset::isCommitID(to))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs; nothing was changed."));
    if (from == to)
        return {};
    return differingPathsOf(Revset::commitTerm(from), Revset::commitTerm(to), reason);
}

QStringList JJClient::differingPathsOfWorkingCopy(const QString& workspace, const QString& fromOperation,
                                                  const QString& toOperation, const QString& reason) const
{
    return differingPathsOf(workingCopyAt(workspace, fromOperation), workingCopyAt(workspace, toOperation), reason);
}

QStringList JJClient::differingPathsSinceWorkingCopy(const QString& workspace, const QString& atOperation,
                                                     const QString& commit, const QString& reason) const
{
    if (!Revset::isCommitID(commit))
        throw JJError::unsafeOperation(QStringLiteral("The commits to compare are not jj commit IDs; nothing was changed."));
    return differingPathsOf(workingCopyAt(workspace, atOperation), Revset::commitTerm(commit), reason);
}

QStringList JJClient::differingPathsOf(const QString& from, const QString& to, const QString& reason) const
{
    const ProcessResult r = invocation().run(
        {QStringLiteral("diff"), ignoringDisk(), QStringLiteral("--from"), from, QStringLiteral("--to"), to,
         QStringLiteral("-T"),
         QStringLiteral(R"T("[" ++ json(self.source().path()) ++ "," ++ json(self.target().path()) ++ "]\n")T")},
        reason);
    QStringList paths;
    std::set<QString> seen;
    for (const QByteArray& line : r.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        for (const QString& path : pathList(line)) {
            if (seen.insert(path).second)
                paths << path;
        }
    }
    return paths;
}

// Splits paths, in their order, into groups that each fit one command line. With the limit of
// 524288 bytes, arguments of 300000, 200000 and 100000 bytes give two groups: the first two add up
// to 500000, and the third would make 600000.
std::vector<QStringList> JJClient::pathArgumentGroups(const QStringList& paths)
{
    std::vector<QStringList> groups;
    QStringList group;
    qsizetype bytes = 0;
    for (const QString& path : paths) {
        // The fileset as it goes on the command line, with the pointer the kernel keeps for it.
        const qsizetype size = Revset::rootFilesets({path}).first().toUtf8().size() + 1 + qsizetype(sizeof(char*));
        // The check for an empty group keeps a single path larger than the limit from pushing a
        // group with nothing in it; such a path gets a run of its own.
        if (!group.isEmpty() && bytes + size > pathBytesPerRun) {
            groups.push_back(group);
            group.clear();
            bytes = 0;
        }
        group << path;
        bytes += size;
    }
    // No paths means no groups, and so no runs. This matters to the callers that restore: jj
    // restore without filesets would take in every file.
    if (!group.isEmpty())
        groups.push_back(group);
    return groups;
}

// Writes the given paths from source into this workspace, on disk as well as in its working-copy
// commit, so these runs leave out the flag that ignores the disk. Files the user saved just before
// a run are put back. The result lists those paths and the operations that gave them back.
JJClient::FilesUpdate JJClient::updateWorkingCopyFiles(const QString& source, const QStringList& paths,
                                                       const QString& mark, const QString& reason) const
{
    if (!Revset::isCommitID(source))
        throw JJError::unsafeOperation(QStringLiteral("The commit to take files from is not a jj commit ID; nothing was changed."));
    if (!isMarkText(mark))
        throw JJError::unsafeOperation(QStringLiteral("A journal's mark is not one Kelvo writes."));
    FilesUpdate update;
    std::set<QString> kept;
    const QString store = JJRepoDetector::sharedRepositoryPath(repositoryPath_);
    const std::vector<QStringList> groups = pathArgumentGroups(paths);
    for (size_t n = 0; n < groups.size(); ++n) {
        // Each run gets its own mark, which jj keeps with the operation's arguments, where
        // operationsSince looks for it. For mark m, the second group runs as m/1. and its
        // give-backs as m/1.g0 and then m/1.g0g1. The dot keeps m/1. from also matching m/10.
        QString runMark = mark + u'/' + QString::number(n) + u'.';
        // The operations after this one are the run's (or a recording made beside it, which
        // holds the same disk): the recording it made is told by that, not by its arguments.
        std::optional<QString> runFrom = JJRepoDetector::operationHead(store);
        // jj records the disk before it writes: a file saved since the last recording goes into
        // the working-copy commit first, and the run then writes only its paths.
        invocation().run(QStringList{QStringLiteral("restore"), QStringLiteral("--config=kelvo.step=\"") + runMark + u'"',
                                     QStringLiteral("--from"), Revset::commitTerm(source), QStringLiteral("--into"),
                                     QStringLiteral("@")}
                             + Revset::rootFilesets(groups[n]),
                         reason + QStringLiteral("/update"));
        std::set<QString> written(groups[n].begin(), groups[n].end());
        // What that recording took in among the paths the run then wrote: saved by the user after
        // the last recording, so theirs, and given back at once from the recording.
        for (int round = 0; round < 3; ++round) {
            // Holds the operations made since runFrom. If the head could not be read it stays
            // empty, no recording is then recognised below, and the loop ends without giving
            // anything back.
            std::set<QString> recent;
            if (runFrom) {
                for (const MarkedOperation& op : operationsAfter(*runFrom, 64, reason + QStringLiteral("/since")))
                    recent.insert(op.opID);
            }
            static const QString stepTemplate =
                QStringLiteral(R"T(self.commit().commit_id() ++ "\t" ++ self.operation().id() ++ "\t" ++ )T"
                               R"T(if(self.operation().snapshot(), "s", "-") ++ "\t" ++ )T")
                + interDiffPaths + QStringLiteral(R"T( ++ "\n")T");
            const ProcessResult steps =
                invocation().run({QStringLiteral("evolog"), ignoringDisk(), QStringLiteral("--no-graph"),
                                  QStringLiteral("-r"), QStringLiteral("@"), QStringLiteral("--limit"),
                                  QStringLiteral("4"), QStringLiteral("-T"), stepTemplate},
                                 reason + QStringLiteral("/saved"));
            QString recording;
            QStringList overwritten;
            for (const QByteArray& line : steps.standardOutputData.split('\n')) {
                const QList<QByteArray> fields = line.split('\t');
                // The log runs from newest to oldest, and the first recording that belongs to this
                // run is the one taken. The check against recent matters because the four steps
                // read may also include a recording from before the run, whose files were not
                // saved during it.
                if (fields.size() != 4 || fields[2] != "s" || !recent.count(QString::fromUtf8(fields[1])))
                    continue;
                recording = QString::fromUtf8(fields[0]);
                for (const QString& path : pathList(fields[3])) {
                    // Only a path that was both recorded and then written lost the user's bytes.
                    // Any other file saved meanwhile is already in the working-copy commit and was
                    // left alone on disk.
                    if (written.count(path) && !overwritten.contains(path))
                        overwritten << path;
                }
                break;
            }
            if (overwritten.isEmpty() || !Revset::isCommitID(recording))
                break;
            for (const QString& path : overwritten)
                kept.insert(path);
            // Giving files back is itself a write that may cover a still newer save, so the next
            // round looks again, but only at the paths just given back.
            written = std::set<QString>(overwritten.begin(), overwritten.end());
            const QString giveBackMark = runMark + QStringLiteral("g") + QString::number(round);
            // The head must be read again before the give-back runs, so that the operations after
            // it are theirs and the first restore is not counted as a give-back.
            runFrom = JJRepoDetector::operationHead(store);
            for (const QStringList& group : pathArgumentGroups(overwritten))
                invocation().run(QStringList{QStringLiteral("restore"),
                                             QStringLiteral("--config=kelvo.step=\"") + giveBackMark + u'"',
                                             QStringLiteral("--from"), Revset::commitTerm(recording),
                                             QStringLiteral("--into"), QStringLiteral("@")}
                                     + Revset::rootFilesets(group),
                                 reason + QStringLiteral("/keep saved"));
            // What those runs made beside recordings gave saves back: a later Undo counts it as
            // typed, by these IDs.
            if (runFrom) {
                for (const MarkedOperation& op : operationsAfter(*runFrom, 64, reason + QStringLiteral("/given back"))) {
                    // Recordings are left out because they count as typed by their own flag. The
                    // restores carry no such flag, so typedPathsFrom can recognise them only by
                    // the IDs listed here.
                    if (!op.snapshot)
                        update.givenBack << op.opID;
                }
            }
            runMark = giveBackMark;
        }
    }
    // Going through paths rather than the set returns the kept files in the caller's order.
    for (const QString& path : paths) {
        if (kept.count(path))
            update.keptSaves << path;
    }
    return update;
}

// Settles local bookmarks that are in conflict at operation by putting each back where it stood at
// before. Each repair builds on the one before it, outside the log, and the last operation is
// returned for the caller to integrate. With a malformed ID the given operation comes back
// unchanged.
JJClient::BookmarkRepair JJClient::resolveRevertedBookmarks(const QString& before, const QString& operation,
                                                            const QString& reason) const
{
    BookmarkRepair repair{operation, {}};
    if (!Revset::isOperationID(before) || !Revset::isOperationID(operation))
        return repair;
    static const QString names = QStringLiteral(R"T(if(!self.remote(), json(self.name()) ++ "\n"))T");
    const ProcessResult conflicted = invocation().run(
        {QStringLiteral("bookmark"), QStringLiteral("list"), QStringLiteral("--conflicted"), ignoringDisk(),
         QStringLiteral("--at-operation"), operation, QStringLiteral("-T"), names},
        reason + QStringLiteral("/conflicted"));
    QStringList found;
    for (const QByteArray& line : conflicted.standardOutputData.split('\n')) {
        if (line.isEmpty())
            continue;
        try {
            found << jsonString(line);
        } catch (const DecodingError&) {
        }
    }
    found.removeAll(QString());
    if (found.isEmpty())
        return repair;
    QStringList args{QStringLiteral("bookmark"), QStringLiteral("list"), ignoringDisk(),
                     QStringLiteral("--at-operation"), before, QStringLiteral("-T"),
                     QStringLiteral(R"T(if(!self.remote(), json(self.name()) ++ " " ++ if(self.conflict(), "conflict", )T"
                                    R"T(if(self.normal_target(), self.normal_target().commit_id())) ++ "\n"))T")};
    for (const QString& name : found)
        args << bookmarkNamePattern(name);
    const ProcessResult earlier = invocation().run(args, reason + QStringLiteral("/earlier"));
    std::map<QString, QString> targetThen;
    for (const QByteArray& line : earlier.standardOutputData.split('\n')) {
        // Splits at the last space, because a bookmark name may contain spaces while the target
        // after it has none.
        const qsizetype space = line.lastIndexOf(' ');
        if (space <= 0)
            continue;
        try {
            targetThen[jsonString(line.left(space))] = QString::fromUtf8(line.mid(space + 1));
        } catch (const DecodingError&) {
        }
    }
    for (const QString& name : found) {
        const auto then = targetThen.find(name);
        const QString stepReason = reason + QStringLiteral(" bookmark=") + name;
        try {
            // A bookmark not listed at before did not exist then, so deleting it is what brings
            // the earlier state back.
            if (then == targetThen.end()) {
                repair.operation = runUnintegrated({QStringLiteral("bookmark"), QStringLiteral("delete"),
                                                    bookmarkNamePattern(name)},
                                                   repair.operation, stepReason);
                continue;
            }
            if (then->second == QStringLiteral("conflict"))
                continue; // conflicted before the action as well: the revert brought that back
            // The empty message reaches nobody: the handler below ignores the error's text and
            // writes its own. The throw only sends a target that is not a commit ID down the same
            // path as a failed run.
            if (!Revset::isCommitID(then->second))
                throw JJError::unsafeOperation(QString());
            // The old target may lie behind or beside the present ones, which jj refuses without
            // --allow-backwards. Limiting the revision to visible history makes a hidden commit
            // resolve to nothing, so the run fails instead of bringing that commit back.
            repair.operation = runUnintegrated({QStringLiteral("bookmark"), QStringLiteral("set"),
                                                QStringLiteral("--allow-backwards"), QStringLiteral("-r"),
                                                Revset::commitTerm(then->second) + QStringLiteral(" & ::visible_heads()"),
                                                Revset::quoteLiteral(name)},
                                               repair.operation, stepReason);
        } catch (const JJError&) {
            // One bookmark that cannot be settled does not stop the others. A failed run leaves
            // repair.operation as it was, so the next bookmark builds on the last step that
            // worked.
            repair.problems << QStringLiteral("bookmark \"") + name
                                   + QStringLiteral("\" stays conflicted: the commit it named before is gone. Choose its "
                                                    "commit with Move Bookmark.");
        }
    }
    return repair;
}

} // namespace kelvo
