/*
 * Checks how jj is run and how its results come back: the argument list and log lines of a run,
 * the errors thrown for bad exits, signals and failed launches, the decoding of line-separated
 * JSON, and the escaping of names put into revsets and filesets. Most run tests make a temporary
 * repository and a client on its root, start a capture or recorder, and only then run, since the
 * capture must be in place when the text is written. The errors arrive as JJError, whose kind is
 * asked for first and whose fields or message are compared after that.
 */
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJClient.h"

#include "GatewayTestSupport.h"
#include "support/JJRecorder.h"
#include "support/TestRepo.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::JJRecorder;
using kelvo::test::LogCapture;
using kelvo::test::StderrCapture;
using kelvo::test::TestRepo;

namespace {

struct Record {
    QString name;
    // Reads only `name`, so other keys on a line are ignored, while a missing, null or non-string
    // `name` throws. The parse failure cases below depend on this.
    static Record fromJson(const QJsonValue& value) { return Record{JsonObjectReader(value).string("name")}; }
};

} // namespace

TEST(JJInvocation, RunsJJWithGlobalOptionsRepositoryFlagAndReasonLabel)
{
    TestRepo repo;
    JJRecorder recorder;
    LogCapture log;
    JJInvocation client(repo.root());
    client.run({"log", "-r", "root()", "--no-graph", "-T", "commit_id"}, "r1");
    const auto runs = recorder.invocations();
    // Stops the test here if the count is off, since the lines below index the first run.
    ASSERT_EQ(runs.size(), 1u);
    // The order matters: global options, then the repository flag, then the caller's arguments
    // unchanged.
    EXPECT_EQ(runs[0].args, JJClient::globalOptions() + QStringList({"-R", repo.root(), "log", "-r", "root()",
                                                                     "--no-graph", "-T", "commit_id"}));
    EXPECT_EQ(runs[0].workingDirectory, repo.root());
    const QString label = QFileInfo(repo.root()).fileName() + " | r1";
    EXPECT_EQ(log.lines().first(), "[jj-exec] START " + label);
    // Only the beginning is compared because the duration differs from run to run.
    EXPECT_TRUE(log.lines().last().startsWith("[jj-exec] END   " + label + " exit=0 dur="));
}

TEST(JJInvocation, RejectedExitStatusWritesJJErrorBlockAndThrowsCommandFailed)
{
    TestRepo repo;
    JJInvocation client(repo.root());
    StderrCapture capture;
    try {
        client.run({"log", "-r", "nosuchrev"}, "bad");
        FAIL() << "no error";
    } catch (const JJError& e) {
        const QString written = capture.diagnostics();
        const auto* failed = e.as<JJError::CommandFailed>();
        ASSERT_NE(failed, nullptr);
        // The error holds the caller's arguments alone, without the global options and `-R` that
        // were also passed to jj.
        EXPECT_EQ(failed->command, QStringList({"log", "-r", "nosuchrev"}));
        EXPECT_EQ(failed->exitCode, 1);
        EXPECT_TRUE(failed->standardError.contains("nosuchrev")) << failed->standardError.toStdString();
        EXPECT_EQ(written, "[jj:error] log -r nosuchrev exit=1\n" + failed->standardError + "\n");
        EXPECT_EQ(e.message(), "jj log -r nosuchrev failed (1): " + failed->standardError);
    }
}

TEST(JJInvocation, AcceptedNonZeroStatusIsNoError)
{
    TestRepo repo;
    JJInvocation client(repo.root());
    StderrCapture capture;
    // The last argument is the set of exit statuses that count as success. The same revision with
    // the default set throws in the test above; with 1 in the set the result is returned and
    // nothing is written to standard error.
    const ProcessResult r = client.run({"log", "-r", "nosuchrev"}, "ok", true, {0, 1});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(capture.diagnostics(), QString());
}

TEST(JJInvocation, MissingJJIsStatus127NotJJNotFound)
{
    QTemporaryDir empty;
    // PATH belongs to the whole process, so it is put back both after a run that returns and in
    // the handler. FAIL() returns from the test at once, which is why the restore comes before it.
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    JJInvocation client(empty.path());
    StderrCapture capture;
    try {
        client.run({"version"}, "version", false);
        qputenv("PATH", saved);
        FAIL() << "no error";
    } catch (const JJError& e) {
        qputenv("PATH", saved);
        ASSERT_TRUE(e.is<JJError::CommandFailed>());
        // 127 is the status shells give for a command that was not found.
        EXPECT_EQ(e.as<JJError::CommandFailed>()->exitCode, 127);
    }
    EXPECT_TRUE(capture.diagnostics().startsWith("[jj:error] version exit=127\n"));
}

// The kernel refuses one argument over 128 KiB before anything runs: that is a failed launch,
// said as such, not a jj that is missing.
TEST(JJInvocation, AnArgumentOverTheKernelLimitIsAFailedLaunch)
{
    QTemporaryDir dir;
    JJInvocation client(dir.path());
    try {
        // 200 * 1024 is 204800 one-byte characters in a single argument, well over the limit of
        // 131072 bytes. The directory need not be a repository, as jj never starts.
        client.run({"log", "-r", QString(200 * 1024, u'x')}, "long");
        FAIL() << "no error";
    } catch (const JJError& e) {
        ASSERT_TRUE(e.is<JJError::LaunchFailed>()) << e.message().toStdString();
        EXPECT_EQ(e.message(), "jj could not be started: Argument list too long");
    }
}

TEST(JJInvocation, ErrorTexts)
{
    EXPECT_EQ(JJError::incompatibleVersion("0.38.2", "0.39.0").message(), "jj 0.38.2 too old, need 0.39.0+");
    EXPECT_EQ(JJError::jjNotFound().message(), "jj not found in PATH");
    EXPECT_EQ(JJError::unsafeOperation("Refresh and try again.").message(), "Refresh and try again.");
    EXPECT_EQ(JJError::parseError("version", StringParseError{"cannot parse: x"}).message(),
              "Parse error (version): cannot parse: x");
    // An error without details of its own still gives a readable sentence after the context.
    EXPECT_EQ(JJError::parseError("log", DecodingError{}).message(),
              "Parse error (log): The data couldn't be read because it isn't in the correct format.");
}

TEST(JJInvocation, FailureTextsSayWhatHappenedBeforeTheCommand)
{
    TestRepo repo;
    JJInvocation client(repo.root());
    // 1515 characters in all. The message keeps the first 40, which are the 14 up to the opening
    // quote and 26 of the x's, then an ellipsis; otherwise the revision and jj's own error would
    // lie far beyond the first 300 characters.
    const QString longTemplate = "commit_id ++ \"" + QString("x").repeated(1500) + "\"";
    struct Case {
        const char* name;
        QByteArray script; // empty: the real jj
        QStringList arguments;
        QString beginning;   // the description starts with this
        QString within;      // and holds this among its first 300 characters
    };
    // In the scripts `$$` is the shell's own process ID, so the process ends by a signal and has
    // no exit status to report. Text it wrote to standard error beforehand follows the command on
    // a new line.
    const Case cases[] = {
        {"killed", "kill -KILL $$", {"log", "-r", "@"},
         "jj was killed by signal 9 (Killed) while running: jj log -r @", ""},
        {"interrupted with a message", "echo 'half done' >&2; kill -INT $$", {"status"},
         "jj was killed by signal 2 (Interrupt) while running: jj status\nhalf done", ""},
        {"long template", "", {"log", "--no-graph", "-T", longTemplate, "-r", "nosuchrev"},
         "jj log --no-graph -T " + longTemplate.left(40) + "… -r nosuchrev failed (1): ", "nosuchrev"},
    };
    for (const Case& c : cases) {
        std::optional<kelvo::test::ScriptedJJ> fake;
        if (!c.script.isEmpty())
            fake.emplace(c.script);
        StderrCapture capture;
        try {
            client.run(c.arguments, c.name);
            // Unlike FAIL(), this records the failure without leaving the test, so the remaining
            // cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const JJError& e) {
            const QString text = e.message();
            EXPECT_TRUE(text.startsWith(c.beginning)) << c.name << ": " << text.toStdString();
            EXPECT_TRUE(text.left(300).contains(c.within)) << c.name << ": " << text.toStdString();
        }
    }
}

TEST(JJInvocation, NDJSONSkipsEmptyLinesAndNumbersTheRest)
{
    // Five line feeds surround two records; the unknown key `x` in the second does no harm.
    const auto records =
        JJInvocation::parseNDJSON<Record>("\n\n{\"name\":\"a\"}\n\n{\"name\":\"b\",\"x\":1}\n", "ctx");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "b");
    EXPECT_TRUE(JJInvocation::parseNDJSON<Record>("", "ctx").empty());
}

TEST(JJInvocation, NDJSONFailureWritesParseFailureLineAndThrows)
{
    struct Case {
        const char* name;
        QByteArray text;
        QString expected;
    };
    // The text around the x's takes 8 characters, so 392 of them make exactly 400 and 393 make
    // 401, one on each side of the cut. Both lines fail to decode because their key is `n`, not
    // `name`.
    const QByteArray long400 = "{\"n\":\"" + QByteArray(392, 'x') + "\"}";
    const QByteArray long401 = "{\"n\":\"" + QByteArray(393, 'x') + "\"}";
    const Case cases[] = {
        {"blank line", "{\"name\":\"a\"}\n   \n",
         "[Kelvo] parse failure (ctx) line 1: data corrupted at <root>: "},
        {"missing key", "\n{\"nam\":\"a\"}\n", "[Kelvo] parse failure (ctx) line 0: missing key `name` at <root>\n  line: {\"nam\":\"a\"}\n"},
        {"null value", "{\"name\":null}", "[Kelvo] parse failure (ctx) line 0: value missing (expected String) at name\n"},
        {"wrong type", "{\"name\":1}",
         "[Kelvo] parse failure (ctx) line 0: type mismatch (expected String) at name: Expected to decode String but "
         "found a number instead.\n"},
        {"invalid utf-8", "{\"name\":\"\xff\"}", "[Kelvo] parse failure (ctx) line 0: data corrupted at <root>: "},
        {"400 characters whole", long400, "\n  line: " + QString::fromUtf8(long400) + "\n"},
        {"401 characters truncated", long401,
         "\n  line: " + QString::fromUtf8(long401.left(400)) + QString::fromUtf8("…(truncated)\n")},
    };
    for (const Case& c : cases) {
        StderrCapture capture;
        try {
            JJInvocation::parseNDJSON<Record>(c.text, "ctx");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const JJError& e) {
            EXPECT_TRUE(e.is<JJError::ParseError>()) << c.name;
            EXPECT_EQ(e.as<JJError::ParseError>()->context, "ctx") << c.name;
        }
        const QString written = capture.diagnostics();
        // Most cases give the beginning of the message, since the parser's detail or the quoted
        // line may follow. The two length cases give its end, where the quoted line stands.
        EXPECT_TRUE(written.startsWith(c.expected) || written.endsWith(c.expected))
            << c.name << ": " << written.toStdString();
    }
}

TEST(JJInvocation, LiteralsEscapeForJJsStringSyntax)
{
    EXPECT_EQ(Revset::bookmarkSetRevset("a\"b\\c"), "bookmarks(exact:\"a\\\"b\\\\c\")");
    EXPECT_EQ(Revset::bookmarkTipRevset("m"), "latest(bookmarks(exact:\"m\"))");
    // Tab, line feed, carriage return and NUL have short escapes; the control character 1 becomes
    // `\x01`. The last two are appended as QChar because a QString made from a C string ends at
    // the first NUL.
    EXPECT_EQ(Revset::quoteLiteral(QString("t\tn\nr\r") + QChar(0) + QChar(1)), "\"t\\tn\\nr\\r\\0\\x01\"");
    EXPECT_EQ(Revset::rootFilesets({"a\"b", "c\\d"}), QStringList({"root:\"a\\\"b\"", "root:\"c\\\\d\""}));
    EXPECT_TRUE(Revset::isCommitID(QString(40, 'a')));
    EXPECT_FALSE(Revset::isCommitID("abc) | all("));
    // jj writes change IDs with the letters k to z in place of hex digits, so 32 k's pass and 32
    // a's do not.
    EXPECT_TRUE(Revset::isFullChangeID(QString(32, 'k')));
    EXPECT_FALSE(Revset::isFullChangeID(QString(32, 'a')));
    // An operation ID may be a short prefix, unlike the two full-length IDs above, but not empty.
    EXPECT_TRUE(Revset::isOperationID("0f9a"));
    EXPECT_FALSE(Revset::isOperationID(""));
    // A line feed after an ID is no part of it: it would end up inside a revset or an argument.
    EXPECT_FALSE(Revset::isCommitID(QString(40, 'a') + "\n"));
    EXPECT_FALSE(Revset::isFullChangeID(QString(32, 'k') + "\n"));
    EXPECT_FALSE(Revset::isOperationID("0f9a\n"));
}

TEST(JJInvocation, LiteralsSelectExactlyTheNamedBookmarkAndFile)
{
    TestRepo repo;
    // The name holds a quote, a backslash followed by the letter n, and a star. Unescaped, the
    // quote would end the literal and the `\n` would be read as a line feed.
    const QString odd = "we\"ird\\na*me";
    repo.commit("files", {{"plain", "1"}, {"a\\b\"c", "2"}});
    repo.jj({"bookmark", "create", "-r", "@-", Revset::quoteLiteral(odd)});
    // This name would match the first one if its star were read as a wildcard. It sits on a
    // different commit because `bookmark list -r` selects by commit: on the same one it would be
    // listed even with an exact match.
    repo.jj({"bookmark", "create", "-r", "@", Revset::quoteLiteral("we\"ird\\naXXme")});
    JJInvocation client(repo.root());
    const ProcessResult names = client.run(
        {"bookmark", "list", "--ignore-working-copy", "-r", Revset::bookmarkSetRevset(odd), "-T", "json(name) ++ \"\\n\""},
        "t");
    // jj's JSON form of a string is the same text as the encoder's literal for this name.
    EXPECT_EQ(names.standardOutput, Revset::quoteLiteral(odd) + "\n");
    const ProcessResult files =
        client.run(QStringList{"file", "list", "--ignore-working-copy", "-r", "@-"} + Revset::rootFilesets({"a\\b\"c"}),
                   "t");
    // The path comes back as plain text, and the other file of the commit, `plain`, is not
    // selected.
    EXPECT_EQ(files.standardOutput, "a\\b\"c\n");
}
