// The repository-state read as a whole: the commit log is decoded while jj prints it, the parents
// outside the log that an earlier read found are asked beside it, and failures are still
// reported in the read's fixed order.
#include "ZUVer/base/CommitMarkers.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/gateway/internal/StateLogMerge.h"
#include "ZUVer/gateway/internal/StateLogStream.h"
#include "ZUVer/records/JJTemplateBuilder.h"

#include "GatewayTestSupport.h"
#include "support/JJRecorder.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace kelvo;
using kelvo::test::JJRecorder;
using kelvo::test::LogCapture;
using kelvo::test::StderrCapture;
using kelvo::test::TestRepo;

namespace {

// A stand-in jj on PATH: it fails every run that has an argument matching one of `failing`
// (shell patterns) and hands the others to the real jj.
class FailingJJ {
public:
    explicit FailingJJ(const QStringList& failing)
    {
        QByteArray cases;
        for (const QString& pattern : failing)
            cases += "  " + pattern.toUtf8() + ") echo failing >&2; exit 1;;\n";
        QFile script(dir_.path() + "/jj");
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in\n" + cases + "esac; done\nexec "
                     + kelvo::test::realJJPath().toUtf8() + " \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path_.emplace(dir_.path());
    }

private:
    QTemporaryDir dir_;
    std::optional<kelvo::test::PathPrepend> path_;
};

// Two commits on trunk; a log of the second alone leaves the first as a parent outside it.
struct Chain {
    TestRepo repo{TestRepo::Remote::Origin};
    QString x1, x2;
    Chain()
    {
        x1 = repo.commit("x1", {{"x.txt", "1\n"}});
        x2 = repo.commit("x2", {{"x.txt", "2\n"}});
    }
};

} // namespace

TEST(RepoStateRead, ParentsOutsideTheLogAreAppendedAsTheirOwnLogDecodesThem)
{
    const Chain chain;
    const JJClient client(chain.repo.root());
    const std::vector<JJCommit> x1 = client.log(chain.x1);
    ASSERT_EQ(x1.size(), 1u);
    JJRecorder recorder;
    // A first read asks them by a revset of their own, a later one by the IDs the first found.
    const QString byRevset = "parents(" + chain.x2 + ") ~ (" + chain.x2 + ")";
    const QString byID = "commit_id(\"" + x1[0].commitID + "\")";
    for (const QString& followUp : {byRevset, byID}) {
        recorder.clear();
        const JJClient::RepoStateInputs inputs = client.readRepoStateInputs(chain.x2);
        ASSERT_EQ(inputs.commits.size(), 2u);
        EXPECT_EQ(inputs.commits[0].changeID, chain.x2);
        EXPECT_EQ(inputs.commits[1], x1[0]);
        int followUps = 0;
        for (const QStringList& args : recorder.argumentLists()) {
            if (!args.contains(followUp))
                continue;
            ++followUps;
            EXPECT_EQ(args.mid(args.indexOf("log")),
                      QStringList({"log", "--no-graph", "--ignore-working-copy", "-T",
                                   JJTemplateBuilder::stateParentsTemplate, "-r", followUp}));
        }
        EXPECT_EQ(followUps, 1) << followUp.toStdString();
    }
}

// Every read asks the parents outside its log beside the log: a first one by a revset, a later
// one as the earlier read found them; when the log names others, their log follows it, and the
// state is the same.
TEST(RepoStateRead, ParentsFoundByAnEarlierReadAreAskedBesideTheLog)
{
    const Chain chain;
    const JJClient client(chain.repo.root());
    const auto runsOf = [](const LogCapture& log, const QString& reason) {
        return log.linesContaining("START").filter("| " + reason).size();
    };
    JJClient::RepoStateInputs first;
    {
        LogCapture log;
        first = client.readRepoStateInputs(chain.x2);
        EXPECT_EQ(runsOf(log, "repoState/parentsOfLog"), 1);
        EXPECT_EQ(runsOf(log, "repoState/rememberedParents"), 0);
        EXPECT_EQ(runsOf(log, "repoState/compositionInputs"), 0);
    }
    {
        LogCapture log;
        EXPECT_EQ(client.readRepoStateInputs(chain.x2), first);
        EXPECT_EQ(runsOf(log, "repoState/rememberedParents"), 1);
        EXPECT_EQ(runsOf(log, "repoState/compositionInputs"), 0);
        // Started before the log ended.
        const QStringList lines = log.lines();
        const qsizetype guess = lines.indexOf(lines.filter("START").filter("| repoState/rememberedParents").value(0));
        const qsizetype logEnd = lines.indexOf(lines.filter("END").filter(QRegularExpression("\\| log exit")).value(0));
        EXPECT_GE(guess, 0);
        EXPECT_LT(guess, logEnd);
    }
    // x1 rewritten: x2's parent outside the log is another commit now.
    chain.repo.jj({"describe", chain.x1, "-m", "x1 again"});
    LogCapture log;
    const JJClient::RepoStateInputs after = client.readRepoStateInputs(chain.x2);
    EXPECT_EQ(runsOf(log, "repoState/rememberedParents"), 1);
    EXPECT_EQ(runsOf(log, "repoState/compositionInputs"), 1);
    ASSERT_EQ(after.commits.size(), 2u);
    EXPECT_EQ(after.commits[1].description, "x1 again\n");
    client.forgetEarlierReads();
    EXPECT_EQ(after, client.readRepoStateInputs(chain.x2));
}

TEST(RepoStateRead, FailuresKeepTheirOrder)
{
    const Chain chain;
    const JJClient client(chain.repo.root());
    struct Case {
        const char* name;
        QStringList failing;
        QString failedCommandStart;
    };
    const Case cases[] = {
        // The workspaces fail too, but the log's failure comes first.
        {"log and workspaces", {"*commit_id*change_id*parents*", "workspace"}, "log"},
        // The parents outside the log, asked beside it by a revset, fail quietly; their log by
        // ID after it then fails the read with its own error.
        {"parents outside the log", {"parents\\(*", "commit_id\\(*"}, "log"},
        {"workspaces alone", {"workspace"}, "workspace"},
    };
    for (const Case& c : cases) {
        const FailingJJ jj(c.failing);
        StderrCapture capture;
        try {
            client.readRepoStateInputs(chain.x2);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const JJError& e) {
            ASSERT_TRUE(e.is<JJError::CommandFailed>()) << c.name;
            const QStringList command = e.as<JJError::CommandFailed>()->command;
            EXPECT_EQ(command.value(0), c.failedCommandStart) << c.name;
            if (QString(c.name) == "parents outside the log") {
                EXPECT_TRUE(command.last().startsWith("commit_id(")) << c.name;
            }
        }
    }
}

namespace {

// The text cut into pieces of whole lines (ending in `recordEnd`), as jj's output reaches a streamed read.
std::vector<QByteArray> piecesOf(const QByteArray& text, qsizetype pieceBytes, char recordEnd = '\n')
{
    std::vector<QByteArray> pieces;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lineEnd = text.indexOf(recordEnd, std::min(text.size() - 1, start + pieceBytes));
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd + 1;
        pieces.push_back(text.mid(start, end - start));
        start = end;
    }
    return pieces;
}

StateLogStream::Log streamed(const QByteArray& text, qsizetype pieceBytes, char recordEnd = '\n')
{
    StateLogStream stream("btx", recordEnd);
    for (QByteArray& piece : piecesOf(text, pieceBytes, recordEnd))
        stream.take(std::move(piece));
    return stream.finish();
}

// A long log split from its first commit on, for one test, and a whole read of the same
// repository under another path, whose reads remember nothing of the client's.
class SplitReads {
public:
    explicit SplitReads(const TestRepo& repo)
        : linked_(QFile::link(repo.root(), links_.path() + "/repo")), reference_(links_.path() + "/repo")
    {
        JJClient::setStateLogSplitFrom(1);
    }
    ~SplitReads() { JJClient::setStateLogSplitFrom(saved_); }
    SplitReads(const SplitReads&) = delete;
    SplitReads& operator=(const SplitReads&) = delete;

    bool linked() const { return linked_; }
    JJClient::RepoStateInputs wholeRead() const
    {
        JJClient::setStateLogSplitFrom(std::nullopt);
        reference_.forgetEarlierReads();
        JJClient::RepoStateInputs inputs = reference_.readRepoStateInputs(JJClient::defaultRevset);
        JJClient::setStateLogSplitFrom(1);
        return inputs;
    }

private:
    std::optional<size_t> saved_ = JJClient::stateLogSplitFrom();
    QTemporaryDir links_;
    bool linked_;
    JJClient reference_;
};

} // namespace

TEST(RepoStateRead, ChunkedAndStreamedCommitLogsDecodeLikeTheSerialDecoder)
{
    const Chain chain;
    const QByteArray line = JJInvocation(chain.repo.root())
                                .run({"log", "--no-graph", "--ignore-working-copy", "-T",
                                      JJTemplateBuilder::commitTemplate, "-r", chain.x2},
                                     "test")
                                .standardOutputData;
    ASSERT_TRUE(line.endsWith('\n'));
    // Enough lines for several chunks, with empty lines between some of them.
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += (i % 7 == 0 ? "\n" : "") + line;
    const std::vector<JJCommit> serial = JJInvocation::parseNDJSON<JJCommit>(text, "log");
    ASSERT_EQ(serial.size(), 2000u);
    EXPECT_EQ(JJClient::parseCommitLog(text), serial);
    // Streamed in small pieces and in pieces that each take several jobs, with lines ending in line
    // feeds and in the state log's record end; one flagged line among them.
    for (const char recordEnd : {'\n', JJTemplateBuilder::stateRecordEnd}) {
        QByteArray records = QByteArray(text).insert(1, "b--");
        records.replace('\n', recordEnd);
        for (const qsizetype pieceBytes : {qsizetype(20000), StateLogStream::jobBytes * 3}) {
            const StateLogStream::Log log = streamed(records, pieceBytes, recordEnd);
            EXPECT_EQ(std::vector<JJCommit>(log.commits.begin(), log.commits.end()), serial) << pieceBytes;
            EXPECT_EQ(log.flags.size(), serial.size()) << pieceBytes;
            EXPECT_EQ(log.behindTrunkCommitIDs, std::set<QString>{serial[0].commitID}) << pieceBytes;
            EXPECT_EQ(log.parentsOutside, std::set<QString>(serial[0].parents.begin(), serial[0].parents.end()))
                << pieceBytes;
        }
    }

    // A bad line late in the text is numbered among all non-empty lines, as the serial decoder does.
    QByteArray broken = text;
    const qsizetype at = broken.lastIndexOf(line, broken.size() - 3 * line.size());
    broken.replace(at, line.size(), "{\"commit_id\":1}\n");
    std::map<QString, QString> diagnostics;
    for (const QString decoder : {"serial", "chunked", "streamed"}) {
        StderrCapture capture;
        try {
            if (decoder == "chunked")
                JJClient::parseCommitLog(broken);
            else if (decoder == "streamed")
                streamed(broken, 20000);
            else
                JJInvocation::parseNDJSON<JJCommit>(broken, "log");
            ADD_FAILURE() << decoder.toStdString() << ": no error";
        } catch (const JJError& e) {
            EXPECT_EQ(e.as<JJError::ParseError>()->context, "log");
        }
        diagnostics[decoder] = capture.diagnostics();
    }
    EXPECT_TRUE(diagnostics["serial"].startsWith("[Kelvo] parse failure (log) line 1997: type mismatch (expected "
                                                 "String) at commit_id"))
        << diagnostics["serial"].toStdString();
    EXPECT_EQ(diagnostics["chunked"], diagnostics["serial"]);
    EXPECT_EQ(diagnostics["streamed"], diagnostics["serial"]);
}

// What the read says of each commit is what the separate queries say: the user's changes, the
// work behind trunk and the trunk commit, also where trunk() is the root commit outside the log
// or names several commits, and where authors write the user's address in other cases (jj
// ignores the case of ASCII letters only).
TEST(RepoStateRead, FlagsOfTheLogAgreeWithTheSeparateQueries)
{
    struct Shape {
        const char* name;
        TestRepo::Remote remote;
        QString trunkAlias;
        QString userEmail;
    };
    const Shape shapes[] = {
        {"tracked trunk", TestRepo::Remote::Origin, {}, {}},
        {"trunk is the root", TestRepo::Remote::None, {}, {}},
        {"trunk names two commits", TestRepo::Remote::Origin, "main | feat", {}},
        {"addresses in other cases", TestRepo::Remote::Origin, {}, "Tëst.User@Kelvo.invalid"},
    };
    for (const Shape& shape : shapes) {
        TestRepo repo(shape.remote);
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        if (shape.remote == TestRepo::Remote::Origin)
            repo.push("main");
        repo.commit("old work", {{"b.txt", "b\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
        repo.commit("trunk moves", {{"a.txt", "a2\n"}});
        repo.setBookmark("main");
        if (shape.remote == TestRepo::Remote::Origin)
            repo.push("main");
        qputenv("JJ_EMAIL", "else@kelvo.invalid");
        repo.jj({"new", "feat", "--message=theirs"});
        if (!shape.userEmail.isEmpty()) {
            repo.jj({"config", "set", "--repo", "user.email", shape.userEmail});
            for (const char* author : {"tëst.user@KELVO.INVALID", "TËST.USER@kelvo.invalid"}) {
                qputenv("JJ_EMAIL", author);
                repo.jj({"new", "feat", QStringLiteral("--message=by ") + QString::fromUtf8(author)});
            }
        }
        qunsetenv("JJ_EMAIL");
        if (!shape.trunkAlias.isEmpty())
            repo.jj({"config", "set", "--repo", "revset-aliases.\"trunk()\"", shape.trunkAlias});
        const JJClient client(repo.root());
        const JJClient::RepoStateInputs inputs = client.readRepoStateInputs(JJClient::defaultRevset);
        const QStringList mine = client.mineChangeIDs(JJClient::defaultRevset);
        EXPECT_EQ(inputs.mineChangeIDs, std::set<QString>(mine.begin(), mine.end())) << shape.name;
        EXPECT_FALSE(inputs.mineChangeIDs.empty()) << shape.name;
        EXPECT_EQ(inputs.behindTrunkCommitIDs, client.behindTrunkCommitIDs(JJClient::defaultRevset)) << shape.name;
        ASSERT_EQ(inputs.behindTrunkOfCommits.size(), inputs.commits.size()) << shape.name;
        for (size_t i = 0; i < inputs.commits.size(); ++i)
            EXPECT_EQ(inputs.behindTrunkOfCommits[i] != 0, inputs.behindTrunkCommitIDs.count(inputs.commits[i].commitID) > 0)
                << shape.name << " " << i;
        EXPECT_EQ(inputs.trunkCommitID, std::optional<QString>(client.trunkCommitID())) << shape.name;
    }
}

TEST(RepoStateRead, StateFlagsAreTakenOffEveryLine)
{
    struct Case {
        const char* name;
        QByteArray text;
        QByteArray rest;
        std::vector<quint8> flags;
    };
    const Case cases[] = {
        {"all and none", "btx{\"a\":1}\n---{\"b\":2}\n", "{\"a\":1}\n{\"b\":2}\n", {7, 0}},
        {"empty lines keep no flags", "\nb--{}\n\n-t-{}", "\n{}\n\n{}", {1, 2}},
        {"a line without flags stays whole", "{\"c\":3}\nb--{}\n", "{\"c\":3}\n{}\n", {0, 1}},
        {"flags alone are not taken", "b--\n", "b--\n", {0}},
        {"a wrong letter", "bqx{}\n", "bqx{}\n", {0}},
        {"records ending in the state record end", "btx{}\x1e---{\"b\":2}\x1e{}", "{}\n{\"b\":2}\n{}", {7, 0, 0}},
    };
    for (const Case& c : cases) {
        QByteArray text = c.text;
        EXPECT_EQ(JJClient::takeStateFlags(text), c.flags) << c.name;
        EXPECT_EQ(text, c.rest) << c.name;
    }
}

TEST(RepoStateRead, LongListsOfCommitsStayUnderTheArgumentLimit)
{
    const auto idsOf = [](int count) {
        std::set<QString> ids;
        for (int i = 0; i < count; ++i)
            ids.insert(QString::number(i, 16).rightJustified(40, u'0'));
        return ids;
    };
    EXPECT_TRUE(JJClient::commitIDsRevsetArguments({}).empty());
    const std::set<QString> two{QString(40, u'a'), QString(40, u'b')};
    EXPECT_EQ(JJClient::commitIDsRevsetArguments(two),
              std::vector<QStringList>({{"-r", *Revset::commitIDsRevset(two)}}));

    for (const int count : {2400, 40000}) {
        const std::set<QString> ids = idsOf(count);
        const std::vector<QStringList> runs = JJClient::commitIDsRevsetArguments(ids);
        std::set<QString> named;
        qsizetype longestRun = 0;
        for (const QStringList& run : runs) {
            qsizetype bytes = 0;
            for (qsizetype i = 0; i < run.size(); i += 2) {
                EXPECT_EQ(run[i], "-r");
                EXPECT_LT(run[i + 1].toUtf8().size(), 128 * 1024);
                bytes += run[i + 1].toUtf8().size();
                for (const QString& term : run[i + 1].split(" | "))
                    named.insert(term.mid(11, 40));
            }
            longestRun = std::max(longestRun, bytes);
        }
        EXPECT_EQ(named, ids) << count;
        EXPECT_LE(longestRun, 512 * 1024) << count;
        EXPECT_EQ(runs.size(), count == 2400 ? 1u : 5u) << count;
    }
}

// About 2,400 untracked remote bookmarks, each on a commit whose parent no other commit of the
// log holds: the parents outside the log make a revset of some 130 KB, over the kernel's limit
// for one argument. The repository still opens, with every bookmark's commit and its parent.
TEST(RepoStateRead, ThousandsOfRemoteBookmarksOpen)
{
    constexpr int count = 2400;
    TestRepo repo;
    kelvo::test::run("git", {"remote", "add", "origin", repo.scratchDir() + "/nowhere"}, repo.root());
    // One fast-import stream: a base commit, then per bookmark a parent and the bookmark's commit.
    QByteArray stream = "commit refs/heads/base\nmark :1\ncommitter T <t@kelvo.invalid> 1700000000 +0000\n"
                        "data 4\nbase\n\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        stream += "reset refs/kelvo/tmp\ncommit refs/kelvo/tmp\nmark :" + QByteArray::number(2 * i + 2)
                  + "\ncommitter T <t@kelvo.invalid> 1700000000 +0000\ndata " + QByteArray::number(n.size() + 1)
                  + "\np" + n + "\nfrom :1\n\n";
        stream += "commit refs/remotes/origin/b" + n + "\nmark :" + QByteArray::number(2 * i + 3)
                  + "\ncommitter T <t@kelvo.invalid> 1700000000 +0000\ndata " + QByteArray::number(n.size() + 1)
                  + "\nc" + n + "\nfrom :" + QByteArray::number(2 * i + 2) + "\n\n";
    }
    stream += "reset refs/kelvo/tmp\nfrom 0000000000000000000000000000000000000000\n\n";
    QProcess git;
    git.setWorkingDirectory(repo.root());
    git.start("git", {"fast-import", "--quiet"});
    git.write(stream);
    git.closeWriteChannel();
    // Thousands of commits take git a minute and more on a loaded machine; a stuck import is still
    // caught well before ctest's own limit.
    ASSERT_TRUE(git.waitForFinished(10 * 60 * 1000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    repo.jj({"git", "import"});

    const JJClient::RepoStateInputs inputs = JJClient(repo.root()).readRepoStateInputs(JJClient::defaultRevset);
    std::set<QString> remoteBookmarks;
    std::set<QString> commits;
    for (const JJCommit& c : inputs.commits) {
        commits.insert(c.commitID);
        for (const JJCommitRef& ref : c.remoteBookmarks) {
            if (ref.remote == QString("origin"))
                remoteBookmarks.insert(ref.name);
        }
    }
    EXPECT_EQ(remoteBookmarks.size(), size_t(count));
    size_t parentsHeld = 0;
    for (const JJCommit& c : inputs.commits) {
        if (c.description.startsWith('c') && c.parents.size() == 1 && commits.count(c.parents[0]))
            ++parentsHeld;
    }
    EXPECT_EQ(parentsHeld, size_t(count));
}

// After its first read, a repository's reads search the descriptions only above the trunk commit
// they last saw and name the marker commits below it. Whatever happens to trunk in between, a
// read gives what a full search gives: a marker made immutable under a pushed trunk is still
// found, a new one above trunk is not hidden, and a rewritten trunk falls back to the full search.
// Those reads ask mine() and the marker search only about commits that no bookmark reaches: a
// marker on a bookmark's stack and a commit of the user's own that nothing names are found too.
TEST(RepoStateRead, MarkerCommitsAreFoundWhereverTrunkGoes)
{
    TestRepo repo(TestRepo::Remote::Origin);
    const QString base = repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    // Commits of someone else, beside the working copy: only the description search finds them
    // while they are not trunk or one of its parents.
    const auto theirCommit = [&](const QString& parent, const QString& message) {
        qputenv("JJ_EMAIL", "else@kelvo.invalid");
        repo.jj({"new", "--no-edit", parent, "--message=" + message});
        qunsetenv("JJ_EMAIL");
        return repo.changeId("description(exact:" + Revset::quoteLiteral(message + "\n") + ")");
    };
    const auto ownCommit = [&](const QString& parent, const QString& message) {
        repo.jj({"new", "--no-edit", parent, "--message=" + message});
        return repo.changeId("description(exact:" + Revset::quoteLiteral(message + "\n") + ")");
    };
    const auto moveTrunk = [&](const QString& to) {
        repo.setBookmark("main", to);
        repo.push("main");
    };

    const JJClient client(repo.root());
    // The same repository under another path, which nothing read before: it always searches in full.
    QTemporaryDir links;
    ASSERT_TRUE(QFile::link(repo.root(), links.path() + "/repo"));
    const JJClient reference(links.path() + "/repo");
    client.readRepoStateInputs(JJClient::defaultRevset);

    QString apex, composition, stacked, beside;
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<const QString*> found;
        std::vector<const QString*> gone;
        int logRuns;
    };
    const Step steps[] = {
        {"a marker above trunk after the first read",
         [&] { apex = theirCommit("main", CommitMarkers::apexDescription); }, {&apex}, {}, 1},
        {"the marker under a pushed trunk",
         [&] { moveTrunk(theirCommit(theirCommit(apex, "c1"), "c2")); }, {&apex}, {}, 1},
        {"trunk moves on above a second marker",
         [&] {
             composition = theirCommit("main", CommitMarkers::compositionDescriptionPrefix + "default");
             moveTrunk(theirCommit(theirCommit(composition, "c3"), "c4"));
         },
         {&apex, &composition}, {}, 1},
        {"a marker on a bookmark's stack and an unnamed commit of the user's own",
         [&] {
             stacked = theirCommit(base, CommitMarkers::compositionDescriptionPrefix + "stacked");
             repo.createBookmark("lane", stacked);
             beside = ownCommit(base, "beside");
         },
         {&apex, &composition, &stacked, &beside}, {}, 1},
        {"trunk set back and the commits above it abandoned",
         [&] {
             moveTrunk(base);
             repo.jj({"abandon", apex + "::"});
         },
         {}, {&apex, &composition}, 2},
    };
    for (const Step& step : steps) {
        step.change();
        ASSERT_TRUE(client.stateLogQuery(JJClient::defaultRevset).narrowedBelow) << step.name;
        JJRecorder recorder;
        const JJClient::RepoStateInputs inputs = client.readRepoStateInputs(JJClient::defaultRevset);
        int logRuns = 0;
        for (const QStringList& args : recorder.argumentLists())
            logRuns += args.contains("log") && args.filter("description(substring:").size() == 1 ? 1 : 0;
        EXPECT_EQ(logRuns, step.logRuns) << step.name;
        reference.forgetEarlierReads();
        EXPECT_EQ(inputs, reference.readRepoStateInputs(JJClient::defaultRevset)) << step.name;
        std::set<QString> changes;
        for (const JJCommit& c : inputs.commits)
            changes.insert(c.changeID);
        for (const QString* marker : step.found)
            EXPECT_TRUE(changes.count(*marker)) << step.name;
        for (const QString* marker : step.gone)
            EXPECT_FALSE(changes.count(*marker)) << step.name;
    }
}

// A log as long as the setting asks is printed by two jj processes at once, both at the
// repository's one operation: the read joins their parts into what one process prints, before
// and after an outside change, and prints the log whole when a part fails.
TEST(RepoStateRead, ALogPrintedInTwoPartsReadsAsTheWholeLog)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    // Both parts' fields in play: a description with lines, quotes and more than ASCII, a
    // bookmark, a conflicted commit, and a changed working copy.
    repo.commit("first \"line\" ✓\n\nand a second", {{"a.txt", "one\n"}});
    repo.createBookmark("lane");
    const QString side = repo.newChange({"main"}, "side");
    repo.edit(side);
    repo.writeFile("a.txt", "two\n");
    repo.jj({"rebase", "-r", "@", "-d", "lane"});
    repo.newChange({"@"});
    repo.writeFile("c.txt", "c\n");
    repo.jj({"status"});

    const SplitReads reads(repo);
    ASSERT_TRUE(reads.linked());
    const JJClient client(repo.root());
    const auto wholeRead = [&] { return reads.wholeRead(); };
    // The state logs a read ran, each as the operation it was pinned to ("" for none).
    const auto stateLogs = [](const JJRecorder& recorder) {
        QStringList logs;
        for (const QStringList& args : recorder.argumentLists()) {
            if (!args.contains("log") || args.filter("description(substring:").isEmpty())
                continue;
            const qsizetype at = args.indexOf("--at-operation");
            logs << (at < 0 ? QString() : args.value(at + 1));
        }
        return logs;
    };

    // Whether both parts of the state log print the commits that the last read saw at
    // `operation` as known records.
    const auto knownAt = [](const JJRecorder& recorder, const QString& operation) {
        qsizetype parts = 0;
        for (const QStringList& args : recorder.argumentLists()) {
            if (args.contains("--at-operation") && args.filter("description(substring:").size() > 0)
                parts += args.value(args.indexOf("-T") + 1).contains("at_operation(" + operation + ", ") ? 1 : 0;
        }
        return parts == 2;
    };

    const JJClient::RepoStateInputs before = wholeRead();
    // A first read has no length to go by: it prints the log whole, and keeps its records.
    QString lastOperation = repo.operationId();
    EXPECT_EQ(client.readRepoStateInputs(JJClient::defaultRevset), before);
    ASSERT_TRUE(std::any_of(before.commits.begin(), before.commits.end(), [](const JJCommit& c) { return c.conflict; }));
    const auto laneCommit = [&](const JJClient::RepoStateInputs& inputs) -> std::optional<JJCommit> {
        const QString id = repo.commitId("lane");
        for (const JJCommit& c : inputs.commits) {
            if (c.commitID == id)
                return c;
        }
        return std::nullopt;
    };
    // The last step reads the working copy (bookmarked in the step before) as a known commit.
    for (const char* step : {"as it was", "after an outside describe",
                             "after a known commit is bookmarked and made immutable", "with the working copy known"}) {
        if (QByteArray(step).contains("describe"))
            repo.describe("lane again\n", "lane");
        if (QByteArray(step).contains("immutable")) {
            repo.jj({"bookmark", "create", "extra", "-r", "lane"});
            repo.jj({"bookmark", "create", "here", "-r", "@"});
            repo.jj({"config", "set", "--repo", "revset-aliases.\"immutable_heads()\"",
                     "builtin_immutable_heads() | lane"});
        }
        const QString operation = repo.operationId();
        JJRecorder recorder;
        const JJClient::RepoStateInputs inParts = client.readRepoStateInputs(JJClient::defaultRevset);
        // Both parts, and no log printed whole after them: every known record was read.
        EXPECT_EQ(stateLogs(recorder), QStringList({operation, operation})) << step;
        EXPECT_TRUE(knownAt(recorder, lastOperation)) << step;
        EXPECT_EQ(inParts, wholeRead()) << step;
        lastOperation = operation;
        if (QByteArray(step).contains("immutable")) {
            const std::optional<JJCommit> lane = laneCommit(inParts);
            ASSERT_TRUE(lane.has_value());
            EXPECT_TRUE(lane->immutable);
            EXPECT_EQ(lane->bookmarkLabels(), QStringList({"extra", "lane"}));
        }
        if (QByteArray(step).contains("working copy")) {
            const auto wc = std::find_if(inParts.commits.begin(), inParts.commits.end(),
                                         [](const JJCommit& c) { return c.workingCopy; });
            ASSERT_NE(wc, inParts.commits.end());
            EXPECT_EQ(wc->changedFiles.size(), 1);
        }
    }

    // A part that fails: the log is printed whole, and reads the same.
    const FailingJJ failing({"--at-operation"});
    LogCapture log;
    const JJClient::RepoStateInputs afterFailure = client.readRepoStateInputs(JJClient::defaultRevset);
    EXPECT_EQ(log.linesContaining("START").filter(QRegularExpression("\\| log(/second part)?$")).size(), 3);
    EXPECT_EQ(afterFailure, wholeRead());
}

// With the last read's records indexed, a long log whose commits lie deep below its bookmarks is
// printed by two jj processes that print different commits, and merged into jj's order by the
// records' order: the same inputs as a whole log through new commits, rewrites and a rebase; a
// log whose order the records cannot tell is printed again by two processes that share each record.
TEST(RepoStateRead, ALongLogIsMergedFromTwoPartsOfItsCommits)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    // Three stacks of four commits, the first made first: its commits stand lowest in jj's order.
    std::map<QString, QStringList> stacks;
    for (const QString name : {"a", "b", "c"}) {
        QString parent = "main";
        for (int i = 1; i <= 4; ++i) {
            parent = repo.newChange({parent}, name + QString::number(i));
            stacks[name] << parent;
        }
        repo.createBookmark(name, "@");
    }
    repo.newChange({"main"});

    const SplitReads reads(repo);
    ASSERT_TRUE(reads.linked());
    const JJClient client(repo.root());
    const auto wholeRead = [&] { return reads.wholeRead(); };
    const QString first = repo.operationId();
    client.readRepoStateInputs(JJClient::defaultRevset);
    // The records are indexed after the read, by a job of its own.
    const auto indexed = [&] {
        for (int i = 0; i < 200; ++i) {
            const std::optional<JJClient::StateLogParts> parts =
                client.stateLogParts(JJClient::defaultRevset, client.stateLogQuery(JJClient::defaultRevset));
            if (parts && parts->splitByCommits)
                return true;
            QThread::msleep(10);
        }
        return false;
    };

    struct Step {
        const char* name;
        std::function<void()> change;
        bool placedByJJ;
    };
    const Step steps[] = {
        {"as it was", [] {}, false},
        {"a deep commit described", [&] { repo.describe("a1 again", stacks["a"][0]); }, false},
        {"a commit made on a deep one", [&] { repo.jj({"new", "--no-edit", stacks["c"][1], "-m", "on c2"}); }, false},
        {"a stack rebased onto another", [&] { repo.jj({"rebase", "-s", stacks["b"][0], "-d", "c"}); }, false},
        // The first stacks' old commits come back below commits the last read logged: jj is
        // asked where they stand.
        {"the first operation restored", [&] { repo.jj({"op", "restore", first}); }, true},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(indexed()) << step.name;
        step.change();
        const QString operation = repo.operationId();
        JJRecorder recorder;
        const JJClient::RepoStateInputs read = client.readRepoStateInputs(JJClient::defaultRevset);
        QStringList revsets;
        int placements = 0;
        for (const QStringList& args : recorder.argumentLists()) {
            if (args.contains("log") && args.filter("description(substring:").size() > 0)
                revsets << args.value(args.indexOf("-r") + 1);
            // A log of a few commits by their IDs, at the parts' operation.
            if (args.contains("log") && args.contains(JJInvocation::commitIDLines)
                && args.value(args.indexOf("--at-operation") + 1) == operation)
                ++placements;
        }
        // The two parts (whichever started first), no log printed again, and jj asked where the
        // commits the earlier order lacks stand where it must be.
        EXPECT_EQ(revsets.filter(") ~ at_operation(").size(), 1) << step.name;
        EXPECT_EQ(revsets.filter(") & at_operation(").size(), 1) << step.name;
        EXPECT_EQ(revsets.size(), 2) << step.name;
        EXPECT_EQ(placements, step.placedByJJ ? 1 : 0) << step.name;
        EXPECT_EQ(read, wholeRead()) << step.name;
    }
}

// The merge's order and its refusals, on records named by the earlier read's commits r0 to r9
// (in that order) and commits it did not log, n* and u*. Where the order is not certain, jj's
// order is asked: here the order of the case's merged list, or another one where the case says.
TEST(RepoStateRead, TwoPartsOfALogMergeByTheEarlierOrder)
{
    std::vector<JJCommit> earlier;
    for (int i = 0; i < 10; ++i) {
        JJCommit c;
        c.commitID = "r" + QString::number(i);
        earlier.push_back(c);
    }
    std::vector<std::vector<JJCommit>> pieces{earlier};
    const auto records = std::make_shared<const CommitsByID>(std::move(pieces));
    const auto part = [](const QStringList& ids) {
        QByteArray bytes;
        for (const QString& id : ids)
            bytes += "-b{\"commit_id\":\"" + id.toLatin1() + "\",\"x\":1}\x1e";
        return bytes;
    };
    struct Case {
        const char* name;
        QStringList first;
        QStringList second;
        std::optional<QStringList> merged;
        // Whether jj is asked, and the order it answers in when not the merged one.
        bool asks = false;
        std::optional<QStringList> jjOrder = std::nullopt;
    };
    const Case cases[] = {
        {"interleaved", {"r0", "r3", "r4", "r9"}, {"r1", "r2", "r5"}, QStringList{"r0", "r1", "r2", "r3", "r4", "r5", "r9"}},
        {"new commits first", {"n1", "n2", "r2", "r6"}, {"r3", "r5"}, QStringList{"n1", "n2", "r2", "r3", "r5", "r6"}},
        {"one part empty", {}, {"r1", "r4"}, QStringList{"r1", "r4"}},
        {"new commits only", {"n1", "n2"}, {}, QStringList{"n1", "n2"}},
        {"a new commit in the second part", {"r0"}, {"n1", "r2"}, QStringList{"r0", "n1", "r2"}, true},
        {"a new commit below a known one", {"r0", "n1", "r2"}, {"r1"}, QStringList{"r0", "n1", "r1", "r2"}, true},
        {"new commits and the second part first", {"n1", "r3"}, {"r1"}, QStringList{"r1", "n1", "r3"}, true},
        {"new commits only beside a second part", {"n1"}, {"r1"}, QStringList{"n1", "r1"}, true},
        {"commits brought back in both parts",
         {"r0", "r2", "u1", "r6", "r8"},
         {"r1", "r3", "r4", "u2", "u3", "r5", "r7", "r9"},
         QStringList{"r0", "r1", "r2", "r3", "r4", "u2", "u1", "u3", "r5", "r6", "r7", "r8", "r9"},
         true},
        {"jj's answer against a part's order", {"r0", "u1", "r3"}, {"r1", "r2"}, std::nullopt, true,
         QStringList{"r0", "r1", "r2", "r3", "u1"}},
        {"jj's answer against the earlier order", {"r0", "u1", "r3"}, {"r1", "r2"}, std::nullopt, true,
         QStringList{"r0", "r2", "u1", "r1", "r3"}},
        {"another order than before", {"r4", "r2"}, {"r3"}, std::nullopt},
        {"a commit in both parts", {"r1", "r2"}, {"r2"}, std::nullopt},
    };
    // Every known commit asked at once; then every other one first, and those around the others' places after.
    for (const qsizetype mostAsked : {StateLogMerge::mostAskedAtOnce, qsizetype(8)}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + " asking " + std::to_string(mostAsked);
            QStringList merged;
            std::vector<QStringList> questions;
            const QStringList jjOrder = c.jjOrder.value_or(c.merged.value_or(QStringList()));
            StateLogMerge merge(
                2, '\x1e', QtFuture::makeReadyFuture(records),
                [&merged](QByteArray bytes) {
                    for (const QByteArray& record : bytes.split('\x1e')) {
                        if (!record.isEmpty())
                            merged << QString::fromLatin1(record.mid(16, record.indexOf('"', 16) - 16));
                    }
                },
                [&](const QStringList& ids) -> std::optional<QStringList> {
                    questions.push_back(ids);
                    QStringList answer = ids;
                    std::sort(answer.begin(), answer.end(), [&](const QString& a, const QString& b) {
                        return jjOrder.indexOf(a) < jjOrder.indexOf(b);
                    });
                    return answer;
                },
                mostAsked);
            // The second part's pieces come first, then the first's, record by record as jj prints.
            for (const QByteArray& record : part(c.second).split('\x1e')) {
                if (!record.isEmpty())
                    merge.takeSecond(record + '\x1e');
            }
            merge.takeFirst(part(c.first));
            const bool whole = merge.finish();
            EXPECT_EQ(whole, c.merged.has_value()) << name;
            if (c.merged) {
                EXPECT_EQ(merged, *c.merged) << name;
            }
            EXPECT_EQ(!questions.empty(), c.asks) << name;
            for (const QStringList& ids : questions) {
                EXPECT_LE(ids.size(), mostAsked) << name;
            }
        }
    }
    // Without a way to ask jj, a commit that cannot be placed fails the merge.
    StateLogMerge unasked(2, '\x1e', QtFuture::makeReadyFuture(records), [](QByteArray) {});
    unasked.takeFirst(part({"r0", "u1", "r2"}));
    unasked.takeSecond(part({"r1"}));
    EXPECT_FALSE(unasked.finish());
    // A record of another shape, and a last record without its end.
    for (const QByteArray& bad : {QByteArray("-b{\"change_id\":\"r1\"}\x1e"), QByteArray("-b{\"commit_id\":\"r1\"}")}) {
        StateLogMerge merge(2, '\x1e', QtFuture::makeReadyFuture(records), [](QByteArray) {});
        merge.takeFirst(bad);
        EXPECT_FALSE(merge.finish()) << bad.toStdString();
    }
}
