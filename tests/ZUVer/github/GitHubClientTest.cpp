/*
 * Checks how GitHubClient turns runs of the gh command line into pull requests, availability
 * answers and errors. Most tests give a FakeGh the leading arguments of a call and the answer to
 * print, run the client on a temporary directory, then compare the result and often the recorded
 * invocations. Responses have to be registered before the client is called, and a narrow one
 * before a broad one, because the first match answers. Creating a pull request takes two runs, pr
 * create and then pr list, and the second normally supplies the result. Two tests outside the
 * fixture cover a gh that cannot be found and a child process that cannot start.
 */
#include "ZUVer/gateway/ProcessExecutor.h"
#include "ZUVer/github/GitHubClient.h"

#include "support/FakeGh.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::FakeGh;
using kelvo::test::LogCapture;

namespace {

// The order counts: the tests compare whole lists with the recorded call. Asking for all states
// lets merged and closed pull requests be found too, and the limit of 1 keeps the answer to a
// single entry.
const QStringList listArgs(const QString& branch)
{
    return {QStringLiteral("pr"),     QStringLiteral("list"),
            QStringLiteral("--head"), branch,
            QStringLiteral("--state"), QStringLiteral("all"),
            QStringLiteral("--json"), QStringLiteral("number,url,state,isDraft,title,reviewDecision,comments"),
            QStringLiteral("--limit"), QStringLiteral("1")};
}

// The two comments, one of them an empty object, must come out as a count of 2: entries are
// counted whatever they hold. Merged and draft together show that the two fields are read
// independently.
const QByteArray mergedPR = R"([{"number": 42, "url": "https://github.com/o/r/pull/42", "state": "MERGED",
    "isDraft": true, "title": "Stack lanes", "reviewDecision": "CHANGES_REQUESTED",
    "comments": [{"author": {"login": "a"}}, {}]}])";

GitHubPR expectedMergedPR()
{
    return GitHubPR{42,   QUrl(QStringLiteral("https://github.com/o/r/pull/42")),
                    GitHubPR::State::merged, true, QStringLiteral("Stack lanes"),
                    GitHubPR::ReviewDecision::changesRequested, 2};
}

// Whether a real gh could be found by the runner's search path (the fixed tool directories are
// searched even when PATH holds none of them).
bool realGhReachable()
{
    // Built from this process's PATH, user name and home directory, so the check covers the
    // directories a child would search and not just those of the shell that started the tests.
    const QString path = ProcessExecutor::childSearchPath(qEnvironmentVariable("PATH"), ProcessExecutor::userName(),
                                                          QDir::homePath());
    // An empty entry has to be dropped, otherwise it would turn into "/gh" and test a file in the
    // root directory.
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QFileInfo(dir + QStringLiteral("/gh")).isExecutable())
            return true;
    }
    return false;
}

// googletest builds a new fixture for each test, so neither responses nor recorded calls carry
// over. Tests that need a different answer per case create their own FakeGh inside the loop, and
// the client's calls then reach that inner one.
class GitHubClientTest : public ::testing::Test {
protected:
    QTemporaryDir repo;
    FakeGh gh;
};

} // namespace

TEST_F(GitHubClientTest, LooksUpABranchsPullRequestWithTheExactArguments)
{
    // The response is keyed by the full argument list, so the pull request comes back only if the
    // client asks in exactly this form.
    gh.respond(listArgs(QStringLiteral("feat/lanes")), mergedPR);
    GitHubClient client(repo.path());
    EXPECT_EQ(client.prForBranch(QStringLiteral("feat/lanes")), expectedMergedPR());
    ASSERT_EQ(gh.invocations().size(), 1u);
    EXPECT_EQ(gh.invocations()[0], listArgs(QStringLiteral("feat/lanes")));
}

TEST_F(GitHubClientTest, EmptyOutputsMeanNoPullRequest)
{
    // Output that is blank after trimming counts as "no pull request", just like an empty JSON
    // list. Other output that is not a list of pull requests is an error, as
    // GarbageOutputIsAClearDecodingError shows.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", ""}, {"white space", " \n\t\n"}, {"empty list", "[]\n"}, {"padded list", "\n  [ ]  \n"}};
    for (const auto& [name, out] : cases) {
        FakeGh fake;
        fake.respond({QStringLiteral("pr"), QStringLiteral("list")}, out);
        EXPECT_EQ(GitHubClient(repo.path()).prForBranch(QStringLiteral("b")), std::nullopt) << name;
    }
}

TEST_F(GitHubClientTest, FirstOfSeveralPullRequestsIsTheAnswer)
{
    // Calls the static parser directly, so no gh run is involved. The input leaves out
    // reviewDecision and comments to show that both are optional: they decode to no decision and a
    // count of 0.
    const std::optional<GitHubPR> first = GitHubClient::parseFirstPR(QStringLiteral(
        R"([{"number": 1, "url": "https://x/1", "state": "OPEN", "isDraft": false, "title": "one"},
            {"number": 2, "url": "https://x/2", "state": "CLOSED", "isDraft": false, "title": "two"}])"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, 1);
    EXPECT_EQ(first->reviewCommentCount, 0);
    EXPECT_EQ(first->reviewDecision, std::nullopt);
}

TEST_F(GitHubClientTest, GarbageOutputIsAClearDecodingError)
{
    // The cases range from text that is no JSON at all, through valid JSON of the wrong shape, to
    // a proper entry without its title. The binary case passes its length of 4 because it holds a
    // zero byte, where a plain C string would end after 2 bytes.
    const std::pair<const char*, QByteArray> cases[] = {
        {"not json", "To get started with GitHub CLI, please run:  gh auth login\n"},
        {"object, not list", R"({"number": 1})"},
        {"list of numbers", "[1, 2]"},
        {"truncated", R"([{"number": 1, "url": "https://x/1")"},
        {"missing title", R"([{"number": 1, "url": "https://x/1", "state": "OPEN", "isDraft": false}])"},
        {"binary", QByteArray("\xff\xfe\x00[", 4)},
    };
    for (const auto& [name, out] : cases) {
        FakeGh fake;
        fake.respond({QStringLiteral("pr"), QStringLiteral("list")}, out);
        try {
            GitHubClient(repo.path()).prForBranch(QStringLiteral("b"));
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run. An exception of another type is not caught here and fails the whole test.
            ADD_FAILURE() << name << ": no error";
        } catch (const GitHubPRDecodingError& error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("gh printed"))) << name << ": "
                                                                                     << error.message().toStdString();
        }
    }
}

TEST_F(GitHubClientTest, FailingGhBecomesCommandFailedWithItsMessage)
{
    // Must come before the general pr list response below, which matches this call as well and
    // would win if registered first. It fails with nothing on stderr, the case checked last in
    // this test.
    gh.respond({QStringLiteral("pr"), QStringLiteral("list"), QStringLiteral("--head"), QStringLiteral("quiet")}, "", 1);
    gh.respond({QStringLiteral("pr"), QStringLiteral("list")}, "", 4,
               "no git remotes found\n");
    GitHubClient client(repo.path());
    try {
        client.prForBranch(QStringLiteral("feat"));
        ADD_FAILURE() << "no error";
    } catch (const GitHubClientError& error) {
        // The stderr text is kept as printed, trailing newline included; message() only puts "gh:
        // " in front. The exit status, 4 here, does not show up in it.
        EXPECT_EQ(error, GitHubClientError::commandFailed(QStringLiteral("no git remotes found\n")));
        EXPECT_EQ(error.message(), QStringLiteral("gh: no git remotes found\n"));
    }
    try {
        client.prForBranch(QStringLiteral("quiet"));
        ADD_FAILURE() << "no error";
    } catch (const GitHubClientError& error) {
        // With an empty stderr there is nothing to quote, so a fixed sentence replaces the "gh: "
        // form.
        EXPECT_EQ(error.message(), QStringLiteral("gh command failed"));
    }
}

TEST_F(GitHubClientTest, CreatesAPullRequestAndLooksItUpAgain)
{
    struct Case {
        const char* name;
        QString title;
        QString body;
        bool draft;
    };
    // The dash texts look like gh options and must still arrive as plain values. In that case
    // draft is false, so a separate --draft argument would make the comparison of the call fail.
    // Empty texts are passed on as "--title=" and "--body=" and not left out.
    const Case cases[] = {
        {"plain", QStringLiteral("Stack lanes"), QStringLiteral("Adds lanes.\n\nSecond line"), false},
        {"draft", QStringLiteral("Stack lanes"), QStringLiteral("b"), true},
        {"dash texts", QStringLiteral("--draft"), QStringLiteral("-b x"), false},
        {"empty texts", QString(), QString(), false},
    };
    for (const Case& c : cases) {
        FakeGh fake;
        fake.respond({QStringLiteral("pr"), QStringLiteral("create")}, "https://github.com/o/r/pull/42\n");
        fake.respond(listArgs(QStringLiteral("feat/lanes")), mergedPR);
        GitHubClient client(repo.path());
        // The result is the pull request found by the second run, not one put together from the
        // arguments: each case gets the merged "Stack lanes" back, even the one whose title is
        // "--draft".
        EXPECT_EQ(client.createPR(QStringLiteral("feat/lanes"), QStringLiteral("main"), c.title, c.body, c.draft),
                  expectedMergedPR())
            << c.name;
        // Title and body are joined to their option with "=" in one argument. As separate
        // arguments, a title of "--draft" could be read as an option.
        QStringList create{QStringLiteral("pr"), QStringLiteral("create"), QStringLiteral("--head"),
                           QStringLiteral("feat/lanes"), QStringLiteral("--base"), QStringLiteral("main"),
                           QStringLiteral("--title=") + c.title, QStringLiteral("--body=") + c.body};
        if (c.draft)
            create << QStringLiteral("--draft");
        const std::vector<QStringList> calls = fake.invocations();
        // An assertion and not an expectation, because the lines below index both calls.
        ASSERT_EQ(calls.size(), 2u) << c.name;
        EXPECT_EQ(calls[0], create) << c.name;
        EXPECT_EQ(calls[1], listArgs(QStringLiteral("feat/lanes"))) << c.name;
    }
}

TEST_F(GitHubClientTest, CreationErrors)
{
    {
        FakeGh fake;
        fake.respond({QStringLiteral("pr"), QStringLiteral("create")}, "", 1,
                     "a pull request for branch \"feat\" into branch \"main\" already exists\n");
        GitHubClient client(repo.path());
        EXPECT_THROW(client.createPR(QStringLiteral("feat"), QStringLiteral("main"), QStringLiteral("t"), {}, false),
                     GitHubClientError);
        EXPECT_EQ(fake.invocations().size(), 1u) << "a failed creation is not looked up";
    }
    {
        FakeGh fake;
        fake.respond({QStringLiteral("pr"), QStringLiteral("create")}, "https://github.com/o/r/pull/9\n");
        try {
            // A QString can hold a NUL, but a process argument ends at the first one, so gh would
            // receive the body "kept" and lose the rest without notice. The client has to refuse
            // before starting anything, although a successful response is registered.
            GitHubClient(repo.path()).createPR(QStringLiteral("feat"), QStringLiteral("main"), QStringLiteral("t"),
                                               QStringLiteral("kept") + QChar(0) + QStringLiteral("lost"), false);
            ADD_FAILURE() << "no error";
        } catch (const GitHubClientError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("gh: an argument holds a NUL character; nothing was run"));
        }
        EXPECT_TRUE(fake.invocations().empty()) << "nothing runs with a cut-short argument";
    }
    // The list does not know the new pull request yet: the address gh printed stands for it; only
    // without one is there no answer.
    const struct {
        const char* printed;
        // Without a value the case expects an error, so this field also decides which branch of
        // the try below is the right one.
        std::optional<qint64> number;
    } lookups[] = {
        {"Creating pull request for feat into main in o/r\n\nhttps://github.com/o/r/pull/9\n", 9},
        {"Warning: 1 uncommitted change\n", std::nullopt},
    };
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(lookup.printed);
        FakeGh fake;
        fake.respond({QStringLiteral("pr"), QStringLiteral("create")}, lookup.printed);
        fake.respond({QStringLiteral("pr"), QStringLiteral("list")}, "[]");
        try {
            const GitHubPR pr = GitHubClient(repo.path())
                                    .createPR(QStringLiteral("feat"), QStringLiteral("main"), QStringLiteral("t"), {}, true);
            // Reached only if createPR returned. The assertion leaves the test here when an error
            // was expected, before the empty optional is dereferenced on the next line.
            ASSERT_TRUE(lookup.number) << "no error";
            EXPECT_EQ(pr.number, *lookup.number);
            EXPECT_EQ(pr.url, QUrl("https://github.com/o/r/pull/9"));
            // Only the address and its number, 9, come from gh's output. The state is taken as
            // open, and the draft flag and title are those passed to createPR, which is why this
            // call asks for a draft titled "t".
            EXPECT_EQ(pr.state, GitHubPR::State::open);
            EXPECT_TRUE(pr.isDraft);
            EXPECT_EQ(pr.title, "t");
        } catch (const GitHubClientError& error) {
            EXPECT_FALSE(lookup.number) << error.message().toStdString();
            EXPECT_EQ(error, GitHubClientError::unexpectedEmptyResponse());
            EXPECT_EQ(error.message(), QStringLiteral("gh returned no data"));
        }
    }
}

TEST_F(GitHubClientTest, AvailabilityIsCheckedOnceAndKept)
{
    gh.respond({QStringLiteral("--version")}, "gh version 2.40.0 (2023-12-07)\n");
    GitHubClient available(repo.path());
    EXPECT_TRUE(available.isAvailable());
    EXPECT_TRUE(available.isAvailable());
    // Two questions but a single recorded run: the second answer comes from the client's own
    // memory.
    EXPECT_EQ(gh.invocations(), (std::vector<QStringList>{{QStringLiteral("--version")}}));

    FakeGh failing;
    failing.respond({QStringLiteral("--version")}, "", 1, "broken install\n");
    GitHubClient unavailable(repo.path());
    EXPECT_FALSE(unavailable.isAvailable());
    // The empty argument list matches any call. The second answer would be false with or without
    // remembering, so the count of one run below is what proves that a negative answer is kept as
    // well.
    failing.respond({}, "gh version 2.40.0\n"); // later responses lose to the first match; a new
    EXPECT_FALSE(unavailable.isAvailable());     // client would be needed anyway
    EXPECT_EQ(failing.invocations().size(), 1u);
}

// Uses TEST and not the fixture, whose FakeGh member would supply a gh.
TEST(GitHubClientWithoutGh, MissingGhFailsWithEnvsMessage)
{
    if (realGhReachable())
        GTEST_SKIP() << "a real gh is installed on the search path";
    QTemporaryDir repo;
    GitHubClient client(repo.path());
    EXPECT_FALSE(client.isAvailable());
    try {
        client.prForBranch(QStringLiteral("feat"));
        ADD_FAILURE() << "no error";
    } catch (const GitHubClientError& error) {
        // The child here is /usr/bin/env, which does start and then fails to find gh. That makes
        // it a failed command with a message on stderr, not ghNotFound.
        ASSERT_TRUE(error.is<GitHubClientError::CommandFailed>());
        // env's own message names the tool it could not find.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("gh: /usr/bin/env: ")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("No such file or directory")))
            << error.message().toStdString();
    }
}

TEST(GitHubClientWithoutGh, ChildThatCannotStartIsGhNotFound)
{
    // A gh that answers any call is in place, so the failure can only come from the working
    // directory, which does not exist. The child never starts, there is no stderr to quote, and
    // the client reports ghNotFound.
    FakeGh gh;
    gh.respond({}, "[]");
    GitHubClient client(QStringLiteral("/nonexistent/kelvo-repo"));
    EXPECT_FALSE(client.isAvailable());
    try {
        client.prForBranch(QStringLiteral("feat"));
        ADD_FAILURE() << "no error";
    } catch (const GitHubClientError& error) {
        EXPECT_EQ(error, GitHubClientError::ghNotFound());
        EXPECT_EQ(error.message(), QStringLiteral("gh CLI not found on PATH"));
    }
    EXPECT_TRUE(gh.invocations().empty());
}

// gh keeps the login; the client hands it nothing secret and the log shows only the operation and
// the branch, never the titles, bodies or field lists.
TEST_F(GitHubClientTest, RunsInTheRepositoryAndLogsOnlyTheOperationAndBranch)
{
    // The creation prints nothing at all, not even an address. That is no error as long as the
    // lookup that follows finds the pull request.
    gh.respond({QStringLiteral("pr"), QStringLiteral("create")}, "");
    gh.respond({QStringLiteral("pr"), QStringLiteral("list")}, mergedPR);
    const LogCapture log;
    GitHubClient client(repo.path());
    client.createPR(QStringLiteral("feat/lanes"), QStringLiteral("main"), QStringLiteral("secret title"),
                    QStringLiteral("body"), false);
    const QStringList lines = log.taggedLines();
    // Two runs with a START and an END line each. The lines are indexed below, so a different
    // number has to end the test here.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("gh-exec: [gh-exec] START pr create --head feat/lanes"));
    // Only the beginning is compared, since the duration after "dur=" differs from run to run.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("gh-exec: [gh-exec] END   pr create --head feat/lanes exit=0 dur=")));
    EXPECT_EQ(lines[2], QStringLiteral("gh-exec: [gh-exec] START pr list --head feat/lanes"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("gh-exec: [gh-exec] END   pr list --head feat/lanes exit=0 dur=")));
    for (const QStringList& call : gh.invocations()) {
        for (const QString& argument : call) {
            // Matches parts of words in any letter case, so an argument that merely contains
            // "auth", such as a field list with "author", would fail the check below too.
            EXPECT_FALSE(argument.contains(QStringLiteral("token"), Qt::CaseInsensitive)) << argument.toStdString();
            EXPECT_FALSE(argument.contains(QStringLiteral("auth"), Qt::CaseInsensitive)) << argument.toStdString();
        }
    }
}
