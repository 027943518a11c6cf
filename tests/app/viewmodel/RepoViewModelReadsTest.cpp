// The window's reads against a stand-in session: which revision set a selection's diff reads, only
// the newest diff shown, failures as errors and never as patches or as "no files", the diff cache,
// one commit's parsed diff, the conflict review without a repository, and pull-request statuses
// cached first, then fresh.
#include "BoardFixture.h"
#include "FakeWindowSession.h"

#include "app/viewmodel/RepoViewModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Commit IDs are hexadecimal, as jj's are, so that their diffs are cached.
RepoState stack()
{
    // A straight chain a0, a1, a2, a3. feat lists its commits tip first, one holds a0 alone, and
    // feat alone has a role in the default workspace; the revision sets and pull-request limits
    // expected below follow from this.
    RepoState s;
    add(s, commit("a0"));
    add(s, commit("a1", {"a0"}));
    add(s, commit("a2", {"a1"}));
    add(s, commit("a3", {"a2"}));
    add(s, bookmark("feat", {"a3", "a2", "a1"}));
    add(s, bookmark("one", {"a0"}));
    add(s, bookmark("main", {"a0"}, QString("origin")));
    WorkspaceState w;
    w.workspace.name = "default";
    w.bookmarkRoles["feat"] = BookmarkInclusionRole::DirectParent{};
    s.workspaces["default"] = w;
    return s;
}

// A view model with a fake session and a first snapshot already applied, so a test can load at
// once without a repository. Tests that need other answers replace session->diff, and then asked()
// records nothing more.
struct Window {
    RepoViewModel vm;
    std::shared_ptr<FakeWindowSession> session = std::make_shared<FakeWindowSession>();
    // The fake's diff runs away from the test's thread, so revsets is touched only under this
    // lock.
    std::mutex mutex;
    QStringList revsets;

    explicit Window(SettingsByName settings = {})
    {
        vm.setWindowSession(session);
        RepoViewModel::SnapshotFields fields;
        fields.repoState = std::make_shared<RepoState>(stack());
        fields.settingsByName = std::make_shared<const SettingsByName>(std::move(settings));
        // Tests that bring in a further snapshot give it a higher generation than this, 2 or 9.
        fields.generation = 1;
        vm.applySnapshotFields(fields);
        // The answer echoes the revision set, so diffText() shows which read it came from.
        session->diff = [this](const QString& revset) {
            std::lock_guard lock(mutex);
            revsets.append(revset);
            return "diff of " + revset;
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while reads go on.
    QStringList asked()
    {
        std::lock_guard lock(mutex);
        return revsets;
    }
};

} // namespace

TEST(RepoViewModelReads, ASelectionReadsExactlyItsCommits)
{
    struct Case {
        const char* name;
        QStringList selected;
        QString revset; // empty: nothing is read
    };
    // A change ID here is "k" before the commit ID, so ka2 reads a2. Selecting ka3 and ka1 leaves
    // out a2 between them, a repeated change is named once, and one unknown change (kzz) stops the
    // whole read instead of showing ka1 alone as if it were the selection.
    const Case cases[] = {
        {"nothing selected", {}, ""},
        {"one", {"ka2"}, "a2"},
        {"two with one between", {"ka3", "ka1"}, "a3|a1"},
        {"the same change twice", {"ka1", "ka1"}, "a1"},
        {"a change the window does not hold", {"ka1", "kzz"}, ""},
    };
    for (const Case& c : cases) {
        // A new window for each case, since both the recorded revision sets and the diff cache
        // would carry over.
        Window w;
        ASSERT_TRUE(finish(w.vm.loadDiff(c.selected))) << c.name;
        // Comparing the whole list also catches a second, unwanted read.
        EXPECT_EQ(w.asked(), c.revset.isEmpty() ? QStringList{} : QStringList{c.revset}) << c.name;
        EXPECT_EQ(w.vm.diffText(), c.revset.isEmpty() ? QString() : "diff of " + c.revset) << c.name;
        EXPECT_FALSE(w.vm.isDiffLoading()) << c.name;
    }

    // A bookmark's stack reads from its bottom to its tip.
    Window w;
    // feat holds a3, a2, a1, so its range runs from the parent of the last to the first: a1-..a3.
    // A bookmark with a single commit is read by that commit's ID, without a range.
    ASSERT_TRUE(finish(w.vm.loadDiff(w.vm.repoState()->bookmarks.at("feat"))));
    ASSERT_TRUE(finish(w.vm.loadDiff(w.vm.repoState()->bookmarks.at("one"))));
    EXPECT_EQ(w.asked(), (QStringList{"a1-..a3", "a0"}));
}

TEST(RepoViewModelReads, CommitsWithGapsAreReadOneByOne)
{
    Window w;
    // Refuses a union the way jj does for commits that are not adjacent. The load first asks for
    // a3|a1, fails, then has to ask for a3 and a1 separately.
    w.session->diff = [](const QString& revset) -> QString {
        if (revset.contains('|'))
            throw JJError::commandFailed({"jj", "diff"}, 1, "Error: Cannot diff revsets with gaps in.\n");
        // The newline matters here: the separate answers are put together in selection order, and
        // the expected text has nothing else between them.
        return "diff of " + revset + "\n";
    };
    ASSERT_TRUE(finish(w.vm.loadDiff(QStringList{"ka3", "ka1"})));
    EXPECT_EQ(w.vm.diffText(), "diff of a3\ndiff of a1\n");
    EXPECT_FALSE(w.vm.diffError());
}

TEST(RepoViewModelReads, TwoDiffLoadsAnsweredInReverseShowTheNewer)
{
    Window w;
    // Acts as a gate: while the test holds it, the read of a1 blocks inside the fake and the read
    // of a2 can overtake it.
    std::mutex older;
    older.lock();
    w.session->diff = [&](const QString& revset) {
        if (revset == "a1") {
            std::lock_guard wait(older);
        }
        return "diff of " + revset;
    };
    const QFuture<void> first = w.vm.loadDiff(QStringList{"ka1"});
    const QFuture<void> second = w.vm.loadDiff(QStringList{"ka2"});
    ASSERT_TRUE(finish(second));
    EXPECT_EQ(w.vm.diffText(), "diff of a2");
    // The first load is still blocked at this point, yet the window no longer counts as loading,
    // because the flag follows the newest load.
    EXPECT_FALSE(w.vm.isDiffLoading());
    older.unlock();
    ASSERT_TRUE(finish(first));
    EXPECT_EQ(w.vm.diffText(), "diff of a2") << "the older answer, arriving last, is dropped";
    EXPECT_FALSE(w.vm.isDiffLoading());

    // It still fills the cache: asking for it again reads nothing.
    QSignalSpy loading(&w.vm, &RepoViewModel::isDiffLoadingChanged);
    // The fake's diff was replaced above, so asked() cannot prove a cache hit. The spy does
    // instead: a cached diff is shown without the loading flag changing at all.
    ASSERT_TRUE(finish(w.vm.loadDiff(QStringList{"ka1"})));
    EXPECT_EQ(w.vm.diffText(), "diff of a1");
    EXPECT_EQ(loading.count(), 0);
}

TEST(RepoViewModelReads, AFailedDiffIsAnErrorNotAPatchAndIsReadAgain)
{
    Window w;
    int calls = 0;
    w.session->diff = [&](const QString&) -> QString {
        if (++calls == 1)
            throw JJError::unsafeOperation("jj could not read the diff.");
        return "diff --git a/x b/x\n";
    };
    // The failure ends up in diffError() with an "Error: " prefix and the text stays empty, so the
    // message cannot be taken for a patch. The future itself still finishes normally.
    ASSERT_TRUE(finish(w.vm.loadDiff(QStringList{"ka1"})));
    EXPECT_EQ(w.vm.diffText(), QString());
    EXPECT_EQ(w.vm.diffError(), "Error: jj could not read the diff.");
    EXPECT_FALSE(w.vm.isDiffLoading());
    // Had the failure been cached, this load would not reach the fake and calls would stay at 1.
    ASSERT_TRUE(finish(w.vm.loadDiff(QStringList{"ka1"})));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(w.vm.diffText(), "diff --git a/x b/x\n");
    EXPECT_FALSE(w.vm.diffError());
}

TEST(RepoViewModelReads, TheDiffCacheKeepsThirtyTwoInOrderOfArrival)
{
    Window w;
    // One more than the cache holds. The IDs run from b00 to b20 in hexadecimal, so each counts as
    // a commit ID, and storing b20 pushes out b00.
    std::vector<Bookmark> lanes;
    for (int i = 0; i < 33; ++i)
        lanes.push_back(bookmark("b", {QString::number(0xb00 + i, 16)}));
    for (const Bookmark& b : lanes)
        ASSERT_TRUE(finish(w.vm.loadDiff(b)));
    ASSERT_EQ(w.asked().size(), 33);
    // This check has to come before the one for lanes[0]: reading lanes[0] again stores it again,
    // which pushes out the oldest entry left, lanes[1].
    ASSERT_TRUE(finish(w.vm.loadDiff(lanes[1])));
    EXPECT_EQ(w.asked().size(), 33) << "still cached";
    ASSERT_TRUE(finish(w.vm.loadDiff(lanes[0])));
    EXPECT_EQ(w.asked().size(), 34) << "the first one in went first";
    // Only commit IDs are cached: a revision set of anything else is read every time.
    const Bookmark upper = bookmark("u", {"ABC"});
    // The capital letters keep ABC from counting as a commit ID, so both loads reach the session:
    // 34 reads become 36.
    ASSERT_TRUE(finish(w.vm.loadDiff(upper)));
    ASSERT_TRUE(finish(w.vm.loadDiff(upper)));
    EXPECT_EQ(w.asked().size(), 36);
}

TEST(RepoViewModelReads, AFailedFileListIsNotKeptAsNoFiles)
{
    Window w;
    int calls = 0;
    w.session->changedFiles = [&](const QString& commitID) -> std::vector<ChangedFile> {
        if (++calls == 1)
            throw JJError::unsafeOperation("busy");
        return {ChangedFile{commitID + ".txt", "M", 1, 0}};
    };
    // An empty optional means the read failed, while an empty vector would mean a commit without
    // changed files. Callers have to keep the two apart.
    auto read = [&](const QString& id) {
        QFuture<std::optional<std::vector<ChangedFile>>> f = w.vm.loadChangedFiles(id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }));
        return f.result();
    };
    EXPECT_EQ(read("a1"), std::nullopt);
    EXPECT_TRUE(w.vm.commitFilesCache().empty());
    // The failure left nothing in the cache, so this read asks again and its answer is kept. The
    // next one is served from the cache, which makes two calls for three reads.
    EXPECT_EQ(read("a1"), (std::vector<ChangedFile>{{"a1.txt", "M", 1, 0}}));
    EXPECT_EQ(read("a1")->size(), 1u);
    EXPECT_EQ(calls, 2) << "the answer is kept until the next snapshot";
    RepoViewModel::SnapshotFields fields;
    fields.repoState = std::make_shared<RepoState>(stack());
    fields.generation = 2;
    w.vm.applySnapshotFields(fields);
    EXPECT_TRUE(w.vm.commitFilesCache().empty());
}

TEST(RepoViewModelReads, OneCommitsDiffSaysWhenItFailed)
{
    Window w;
    w.session->diff = [](const QString& revset) -> QString {
        if (revset == "bad")
            throw JJError::unsafeOperation("The commit is gone.");
        return "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n";
    };
    // Takes the view model as a parameter so that the same helper also reads from one that has no
    // session.
    auto read = [&](RepoViewModel& vm, const QString& id) {
        QFuture<RepoViewModel::CommitDiff> f = vm.loadCommitDiff(id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }));
        return f.result();
    };
    const RepoViewModel::CommitDiff good = read(w.vm, "a1");
    ASSERT_TRUE(good.diff);
    EXPECT_EQ(good.diff->files.size(), 1u);
    const RepoViewModel::CommitDiff bad = read(w.vm, "bad");
    EXPECT_FALSE(bad.diff);
    // The bare message, without the "Error: " prefix that diffError() adds.
    EXPECT_EQ(bad.error, "The commit is gone.");
    RepoViewModel closed;
    EXPECT_EQ(read(closed, "a1").error, "No repository is open.");

    QFuture<RebaseConflictReview> review = closed.loadRebaseConflict(QString(32, 'k'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return review.isFinished(); }));
    try {
        // Unlike loadCommitDiff, which returns its error inside the result, this future carries
        // the failure as an exception that result() throws.
        review.result();
        ADD_FAILURE() << "no repository, no review";
    } catch (const JJError& e) {
        EXPECT_EQ(e.message(), "No repository is open.");
    }
}

TEST(RepoViewModelReads, ASplitByHunksCarriesTheDiffItWasChosenFrom)
{
    Window w;
    const UnifiedDiff shown =
        UnifiedDiffParser::parse("diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n");
    DiffEditorProtocol::HunkSelection selection;
    // Names the hunk by its position in the shown diff, 0 being the first hunk of f.
    selection.files.push_back({"f", {0}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(finish(w.vm.splitCommitByHunks("kq", selection, shown, false, QString(40, u'c'))));
    // Without the helper program the split is refused before any command reaches the session, so
    // there is nothing further to check.
    if (!RepoViewModel::helperBinaryPath()) {
        EXPECT_EQ(w.vm.mutationError(), RepoViewModel::missingHelperMessage());
        EXPECT_TRUE(w.session->commands().empty());
        return;
    }
    const std::vector<RepoCommand> sent = w.session->commands();
    ASSERT_EQ(sent.size(), 1u);
    const auto* split = sent[0].as<RepoCommand::SplitCommitByHunks>();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->helperPath, *RepoViewModel::helperBinaryPath());
    // The view model has added the hunk's own lines from the shown diff, so the command says what
    // was chosen and not just its position.
    ASSERT_TRUE(split->selection.files[0].hunks);
    EXPECT_EQ(split->selection.files[0].hunks->size(), 1u);
    EXPECT_EQ(split->selection.files[0].hunks->at(0).lines, (QStringList{"-a", "+b"}));
    EXPECT_EQ(split->diffCommitID, QString(40, u'c'));
}

TEST(RepoViewModelReads, PullRequestsShowCachedThenFreshThenReadTheRepository)
{
    // pinned and visible are asked about because of their settings and feat without one, while
    // plain, whose settings are all defaults, is left out.
    SettingsByName settings;
    settings["pinned"].pinned = true;
    settings["visible"].columnVisible = true;
    settings["plain"] = BookmarkSettings{};
    Window w(settings);
    GitHubPR cachedPR;
    cachedPR.number = 1;
    GitHubPR freshPR;
    freshPR.number = 2;
    std::set<QString> limit;
    std::set<QString> forced;
    w.session->pullRequests = [&](const std::set<QString>& l, const std::set<QString>& f,
                                  const auto& cached) {
        limit = l;
        forced = f;
        cached({{"feat", cachedPR}});
        return WindowSession::PullRequests{{"pinned", freshPR}};
    };
    // What the session hands out once the pull requests are read. The bookmark "after" exists only
    // in this snapshot, so its appearance in the window proves that the repository was read again.
    auto snapshot = std::make_shared<RepoSnapshot>();
    snapshot->repoState = stack();
    add(snapshot->repoState, bookmark("after", {"a0"}));
    snapshot->generation = 9;
    w.session->snapshot = snapshot;

    std::vector<std::map<QString, GitHubPR>> shown;
    QObject::connect(&w.vm, &RepoViewModel::prStatusesChanged, [&] { shown.push_back(w.vm.prStatuses()); });
    ASSERT_TRUE(finish(w.vm.refreshPRStatuses(false, {"forced"})));
    EXPECT_EQ(limit, (std::set<QString>{"feat", "pinned", "visible"}));
    EXPECT_EQ(forced, std::set<QString>{"forced"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm.repoState()->bookmarks.count("after") > 0; }));
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(w.vm.prStatuses(), (std::map<QString, GitHubPR>{{"pinned", freshPR}}))
        << "the fresh map replaces the cached one whole, and a late cached answer does not come back";
    // The cached answer may arrive after the fresh one and be dropped, so one change or two are
    // both correct. Its content can be checked only when it was shown.
    if (shown.size() == 2) {
        EXPECT_EQ(shown[0], (std::map<QString, GitHubPR>{{"feat", cachedPR}}));
    }
}

TEST(RepoViewModelReads, OnlyTheNewestPullRequestRefreshIsShown)
{
    Window w;
    std::mutex older;
    older.lock();
    // Atomic because the test polls it while the fake counts calls on other threads.
    std::atomic<int> calls = 0;
    GitHubPR pr;
    w.session->pullRequests = [&](const auto&, const auto&, const auto&) {
        if (calls++ == 0) {
            std::lock_guard wait(older);
            pr.number = 1;
            return WindowSession::PullRequests{{"old", pr}};
        }
        pr.number = 2;
        return WindowSession::PullRequests{{"new", pr}};
    };
    const QFuture<void> first = w.vm.refreshPRStatuses(false, {});
    // Both refreshes look alike to the fake, which tells them apart by order alone. Without this
    // wait the second could arrive first and be the one that blocks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }));
    const QFuture<void> second = w.vm.refreshPRStatuses(true, {});
    ASSERT_TRUE(finish(second));
    // Released only after the second refresh has finished, so the two calls do not write to the
    // shared pr at the same time.
    older.unlock();
    ASSERT_TRUE(finish(first));
    EXPECT_EQ(w.vm.prStatuses().count("new"), 1u);
    EXPECT_EQ(w.vm.prStatuses().count("old"), 0u);

    RepoViewModel empty;
    // With no session there is nothing to wait for: the future comes back already finished.
    EXPECT_TRUE(empty.refreshPRStatuses(true, {}).isFinished());
}
