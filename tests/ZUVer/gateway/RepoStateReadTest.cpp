// The repository-state read as a whole: the log of parents outside the log starts before the
// log is decoded, the commit log is decoded in parallel chunks, and failures are still reported
// in the read's fixed order.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/records/JJTemplateBuilder.h"

#include "GatewayTestSupport.h"
#include "support/JJRecorder.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::JJRecorder;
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

TEST(RepoStateRead, ParentsOutsideTheLogAreAppendedWithTheSameArgumentsAsBefore)
{
    const Chain chain;
    const JJClient client(chain.repo.root());
    const std::vector<JJCommit> x1 = client.log(chain.x1);
    ASSERT_EQ(x1.size(), 1u);
    JJRecorder recorder;
    const JJClient::RepoStateInputs inputs = client.readRepoStateInputs(chain.x2);
    ASSERT_EQ(inputs.commits.size(), 2u);
    EXPECT_EQ(inputs.commits[0].changeID, chain.x2);
    EXPECT_EQ(inputs.commits[1], x1[0]);

    const QString followUp = "commit_id(\"" + x1[0].commitID + "\")";
    int followUps = 0;
    for (const QStringList& args : recorder.argumentLists()) {
        if (!args.contains(followUp))
            continue;
        ++followUps;
        EXPECT_EQ(args.mid(args.indexOf("log")), QStringList({"log", "--no-graph", "--ignore-working-copy", "-T",
                                                                JJTemplateBuilder::commitTemplate, "-r", followUp}));
    }
    EXPECT_EQ(followUps, 1);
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
        // The early log of the parents outside the log fails the read with its own error.
        {"parents outside the log", {"commit_id\\(*"}, "log"},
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

TEST(RepoStateRead, ChunkedCommitLogDecodesLikeTheSerialDecoder)
{
    const Chain chain;
    const QByteArray line = JJClient(chain.repo.root()).run({"log", "--no-graph", "--ignore-working-copy", "-T",
                                                             JJTemplateBuilder::commitTemplate, "-r", chain.x2},
                                                            "test").stdoutData;
    ASSERT_TRUE(line.endsWith('\n'));
    // Enough lines for several chunks, with empty lines between some of them.
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += (i % 7 == 0 ? "\n" : "") + line;
    const std::vector<JJCommit> serial = JJClient::parseNDJSON<JJCommit>(text, "log");
    ASSERT_EQ(serial.size(), 2000u);
    EXPECT_EQ(JJClient::parseCommitLog(text), serial);

    // A bad line late in the text is numbered among all non-empty lines, as the serial decoder does.
    QByteArray broken = text;
    const qsizetype at = broken.lastIndexOf(line, broken.size() - 3 * line.size());
    broken.replace(at, line.size(), "{\"commit_id\":1}\n");
    QString serialDiagnostic;
    QString chunkedDiagnostic;
    for (const bool chunked : {false, true}) {
        StderrCapture capture;
        try {
            if (chunked)
                JJClient::parseCommitLog(broken);
            else
                JJClient::parseNDJSON<JJCommit>(broken, "log");
            ADD_FAILURE() << "no error";
        } catch (const JJError& e) {
            EXPECT_EQ(e.as<JJError::ParseError>()->context, "log");
        }
        (chunked ? chunkedDiagnostic : serialDiagnostic) = capture.diagnostics();
    }
    EXPECT_TRUE(serialDiagnostic.startsWith("[Kelvo] parse failure (log) line 1997: type mismatch (expected String) "
                                            "at commit_id"))
        << serialDiagnostic.toStdString();
    EXPECT_EQ(chunkedDiagnostic, serialDiagnostic);
}
