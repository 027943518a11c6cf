// A rebase dragged in the window that moves the working copies of two workspaces, both with typed
// files, killed before each of its jj runs in turn; then a file saved in each workspace (and, in
// some variants, a terminal's jj in the default workspace: a `jj new`, or a rewrite of ws2's
// working copy that keeps its files), a fresh start, and jj's own hint. The action's own workspace
// is brought up to date by jj; the other one by Kelvo's update after it, or by the start when the
// kill came first. Whatever the cut, after the start and again after the hint: every byte typed or
// saved in either workspace is on disk, nothing is stale, divergent or conflicted, what the
// terminal's jj made is still there, and the rebase is whole or not done. The cuts run in groups,
// each an entry of its own, so that they run side by side.
#include "feature/session/RepoSession.h"

#include "ZUVer/gateway/JJRepoDetector.h"

#include "support/CutGroups.h"
#include "support/QtPrinters.h"
#include "support/TypedWorkFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString sessionCommand = QStringLiteral(KELVO_TEST_SESSION_COMMAND);

// The cuts of each table in entries of this many, the last entry taking the rest (the command
// takes some 18 runs).
constexpr int cutsPerEntry = 6;
constexpr int entries = 3;

// main; side on main; feat on main; both working copies on feat, and typed in, nothing recorded.
struct TypedBeforeARebase {
    TestRepo repo;
    QString ws2;
    TypedBeforeARebase()
    {
        repo.commit("main", {{"main.txt", "main\n"}});
        repo.createBookmark("main");
        repo.newChange({"main"});
        repo.commit("side", {{"side.txt", "side\n"}});
        repo.createBookmark("side");
        repo.newChange({"main"});
        repo.commit("feat", {{"feat.txt", "feat\n"}, {"run.sh", "#!/bin/sh\n"}, {"old.txt", "old\n"}, {"gone.txt", "gone\n"}});
        repo.createBookmark("feat");
        ws2 = repo.addWorkspace("ws2", "feat");
        RebasedAndTyped::type(repo.root(), "default");
        RebasedAndTyped::type(ws2, "ws2");
    }
};

QStringList rebaseOf(const CopiedWorkspaces& c)
{
    // The commits as the board shows them: its read records the window's own workspace, not the
    // other one, whose typing the action records first.
    const QString atDefault = c.repo.jj({"log", "--no-graph", "-r", "default@", "-T", "commit_id"}).trimmed();
    const auto id = [&c](const QString& revision) {
        return c.repo.jj({"--ignore-working-copy", "log", "--no-graph", "-r", revision, "-T", "commit_id"}).trimmed();
    };
    return {"rebase", id("side"), id("feat"), atDefault, id("ws2@")};
}

bool rebased(const CopiedWorkspaces& c)
{
    return !c.repo.log("side & ::feat & ::default@ & ::ws2@", "commit_id").isEmpty();
}

const QString savedName = QStringLiteral("saved-after-cut.txt");
const QByteArray savedBytes = "saved after the cut\n";

QStringList without(QStringList listing, const QString& prefix)
{
    listing.erase(std::remove_if(listing.begin(), listing.end(), [&](const QString& e) { return e.startsWith(prefix); }),
                  listing.end());
    return listing;
}

// Whether jj would call ws2 stale, read without a jj run in it (that would record its disk): its
// disk was last written at an operation where it named a commit whose files differ from those of
// the commit it names now.
bool ws2Stale(const CopiedWorkspaces& c)
{
    const std::optional<QString> written = JJRepoDetector::workingCopyOperation(c.ws2);
    if (!written)
        return false;
    const auto ws2At = [&c](const QStringList& at) {
        return c.repo.jj(QStringList{"--ignore-working-copy"} + at + QStringList{"log", "--no-graph", "-r", "ws2@", "-T", "commit_id"})
            .trimmed();
    };
    return !c.repo
                .jj({"--ignore-working-copy", "diff", "--summary", "--from", ws2At({"--at-op", *written}), "--to", ws2At({})})
                .trimmed()
                .isEmpty();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The journals Kelvo left in the repository's store.
QStringList journalsIn(const CopiedWorkspaces& c)
{
    return QDir(c.repo.root() + "/.jj/repo/Kelvo-carry").entryList({"*.json"}, QDir::Files);
}

// A terminal's jj run in the default workspace after the cut and before the next start (in ws2
// it would only say that ws2 is stale), and whether jj updates stale workspaces by itself.
struct TerminalAfterCut {
    const char* name;
    QStringList args;
    bool autoUpdateStale = false;
    friend void PrintTo(const TerminalAfterCut& terminal, std::ostream* out) { *out << terminal.name; }
};

void cutAtEveryStep(const std::optional<TerminalAfterCut>& terminal, const CutGroup& group)
{
    TypedBeforeARebase base;
    if (terminal && terminal->autoUpdateStale)
        base.repo.jj({"config", "set", "--repo", "snapshot.auto-update-stale", "true"});
    const auto copyOf = [&base] { return std::make_unique<CopiedWorkspaces>(base.repo); };

    int runs = 0;
    QStringList wholeDefault;
    QStringList wholeWs2;
    {
        const auto whole = copyOf();
        const KillingJJ counting(0);
        QString said;
        ASSERT_TRUE(runSessionCommand(sessionCommand, whole->repo.root(), rebaseOf(*whole), counting, &said));
        ASSERT_TRUE(rebased(*whole)) << said.toStdString();
        runs = counting.runs();
        wholeDefault = diskListing(whole->repo.root());
        wholeWs2 = diskListing(whole->ws2);
        EXPECT_FALSE(whole->stale(whole->ws2)) << said.toStdString();
        EXPECT_EQ(journalsIn(*whole), QStringList{});
        // Everything typed stayed, and side.txt came into both.
        EXPECT_TRUE(wholeDefault.join('\n').contains("side.txt"));
        EXPECT_TRUE(wholeWs2.join('\n').contains("side.txt"));
    }
    ASSERT_GT(runs, 2);
    if (group.first > runs)
        GTEST_SKIP() << "the rebase takes " << runs << " runs, none of them in " << group.name();
    for (int cut = group.first; cut <= group.lastFor(runs); ++cut) {
        const std::string label = "rebase cut before run " + std::to_string(cut);
        const auto c = copyOf();
        const QStringList beforeDefault = diskListing(c->repo.root());
        const QStringList beforeWs2 = diskListing(c->ws2);
        const QStringList command = rebaseOf(*c);
        bool ended = false;
        {
            const KillingJJ killing(cut);
            ended = runSessionCommand(sessionCommand, c->repo.root(), command, killing);
        }
        // The user goes on typing in both workspaces before the next start.
        for (const QString& root : {c->repo.root(), c->ws2}) {
            QFile saved(root + "/" + savedName);
            ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
            saved.write(savedBytes);
        }
        if (terminal)
            c->repo.jj(terminal->args);
        const auto check = [&](const std::string& when) {
            const std::string at = label + ", " + when;
            EXPECT_FALSE(c->stale(c->repo.root())) << at;
            EXPECT_FALSE(c->stale(c->ws2)) << at;
            const bool whole = rebased(*c);
            EXPECT_TRUE(whole || !ended) << at << ": ended without being cut, yet not done";
            for (const QString& root : {c->repo.root(), c->ws2})
                EXPECT_EQ(contentOf(root + "/" + savedName), savedBytes) << at << " in " << root.toStdString();
            EXPECT_EQ(without(diskListing(c->repo.root()), savedName), whole ? wholeDefault : beforeDefault)
                << at << (whole ? " (whole)" : " (not done)");
            EXPECT_EQ(without(diskListing(c->ws2), savedName), whole ? wholeWs2 : beforeWs2)
                << at << (whole ? " (whole)" : " (not done)");
            EXPECT_EQ(c->repo.log("divergent()", "change_id"), QStringList{}) << at;
            EXPECT_EQ(c->repo.log("conflicts()", "change_id"), QStringList{}) << at;
            if (terminal) {
                EXPECT_EQ(c->repo.log("description(substring:\"in a terminal\") & ::(default@ | ws2@)", "change_id").size(), 1)
                    << at;
            }
        };
        const bool staleBeforeStart = ws2Stale(*c);
        {
            RepoSession next(c->repo.root());
            next.bootstrap();
            for (const TypedWorkCarry::Interrupted& left : next.interruptedRewrites())
                ADD_FAILURE() << label << ": left for the user: " << left.text.toStdString();
            // The window says what the start did to the other workspace.
            if (staleBeforeStart) {
                EXPECT_TRUE(next.startNotices().join(' ').contains("workspace \"ws2\""))
                    << label << ": " << next.startNotices().join(' ').toStdString();
            }
        }
        check("after the next start");
        EXPECT_EQ(journalsIn(*c), QStringList{}) << label;
        c->followJJsHint(c->repo.root());
        c->followJJsHint(c->ws2);
        check("after jj's hint");
    }
}

// A new working copy of its own; then ws2's working copy rewritten with its files kept, by a
// describe and by a commit put under it.
const TerminalAfterCut terminals[] = {
    {"New", {"new", "--message=made in a terminal"}},
    {"DescribeWs2", {"describe", "-r", "ws2@", "--message=described in a terminal"}},
    {"NewUnderWs2WithAutoUpdateStale",
     {"new", "--no-edit", "--insert-before", "ws2@", "--message=put under ws2 in a terminal"},
     true},
};

} // namespace

class InterruptedAction : public testing::TestWithParam<CutGroup> {};

TEST_P(InterruptedAction, ARebaseKilledAtAnyStepKeepsEveryTypedFileInBothWorkspaces)
{
    cutAtEveryStep(std::nullopt, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kill, InterruptedAction, testing::ValuesIn(cutGroups(cutsPerEntry, entries)), cutGroupName);

class InterruptedActionAndATerminal : public testing::TestWithParam<std::tuple<TerminalAfterCut, CutGroup>> {};

TEST_P(InterruptedActionAndATerminal, ARebaseKilledAtAnyStepKeepsEverythingWithATerminalsJJAfterTheCut)
{
    const auto& [terminal, group] = GetParam();
    SCOPED_TRACE("jj " + terminal.args.join(' ').toStdString()
                 + (terminal.autoUpdateStale ? ", snapshot.auto-update-stale on" : ""));
    cutAtEveryStep(terminal, group);
}

INSTANTIATE_TEST_SUITE_P(Kill, InterruptedActionAndATerminal,
                         testing::Combine(testing::ValuesIn(terminals), testing::ValuesIn(cutGroups(cutsPerEntry, entries))),
                         [](const testing::TestParamInfo<std::tuple<TerminalAfterCut, CutGroup>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name();
                         });
