// Settings-only commands, the cached-state tail and the pull-request refresh: no jj (a scripted
// snapshot gateway), the real settings file and pull-request cache, and a fake gh.
#include "feature/session/RepoSession.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include "SessionTestSupport.h"

#include "support/FakeGh.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Builds only the fields these tests read. An empty tip leaves commitIDs empty, and a caller that
// names no tip gets "c1", so bookmarks that must differ in their tip have to pass one.
Bookmark bookmark(const QString& name, BookmarkOrigin origin, RemoteSyncState state, const QString& tip = "c1")
{
    Bookmark b;
    b.name = name;
    b.origin = std::move(origin);
    b.remoteSyncState = std::move(state);
    if (!tip.isEmpty())
        b.commitIDs = {tip};
    return b;
}

// Keyed by name: of two bookmarks with the same name the later one replaces the earlier.
RepoState stateOf(const std::vector<Bookmark>& bookmarks)
{
    RepoState state;
    for (const Bookmark& b : bookmarks)
        state.bookmarks[b.name] = b;
    return state;
}

// A session over a temporary workspace whose repository reads come from a script. The session owns
// the gateway, so the raw pointer kept here for counting reads is valid only while the session
// lives.
struct SettingsFixture {
    FakeWorkspace workspace;
    FakeSnapshotGateway* gateway = nullptr;
    std::unique_ptr<RepoSession> session;

    explicit SettingsFixture(RepoState state = {},
                             const std::function<std::unique_ptr<GitHubClient>(const QString& root)>& github = {})
    {
        // The directory of operation heads is what makes the session accept the workspace as a
        // repository. Without it execute throws JJError before any command runs, as the command
        // gate test at the end shows.
        QDir(workspace.root()).mkpath(".jj/repo/op_heads/heads");
        auto fake = std::make_unique<FakeSnapshotGateway>();
        // The address has to be taken before the gateway is moved into the parts.
        gateway = fake.get();
        // The state is captured by value and the call's argument is ignored, so each read gives
        // the same bookmarks, however often the session asks.
        fake->onState = [state](int) {
            SnapshotGateway::StateRead read;
            read.repoState = state;
            return read;
        };
        RepoSession::Parts parts;
        parts.snapshotGateway = std::move(fake);
        // Without a factory the client stays unset in the parts. The tests that script gh through
        // FakeGh go this way; the one with TogglingGitHub passes its own client.
        if (github)
            parts.githubClient = github(workspace.root());
        parts.settingsStore = std::make_shared<BookmarkSettingsStore>(workspace.root());
        session = std::make_unique<RepoSession>(workspace.root(), std::move(parts));
    }
    // For commands that must end in Refreshed. Another result is recorded as a failure and gives
    // nullptr, so a test that reads the returned snapshot depends on that expectation holding.
    // Tests of other results call the session directly.
    RepoSnapshotPtr execute(const RepoCommand& command)
    {
        const RepoCommandResult result = session->execute(command);
        EXPECT_TRUE(result.is<RepoCommandResult::Refreshed>()) << result.caseName().toStdString();
        return result.is<RepoCommandResult::Refreshed>() ? result.as<RepoCommandResult::Refreshed>()->snapshot : nullptr;
    }
    // A bookmark with no stored settings looks here like one stored with the defaults. Tests that
    // must tell the two apart ask the store for has_value().
    BookmarkSettings stored(const QString& name) { return session->settingsStore().settings(name).value_or(BookmarkSettings{}); }
};

// Each call draws a new id, so the tests keep the rule they made and compare with that object
// instead of building an equal one later.
FileRoutingRule rule(const QString& pattern, const QString& bookmark)
{
    return {QUuid::createUuid(), pattern, bookmark, true};
}

// The counterpart of ghAnswer: the same number gives the same address, title and open state in
// both, so pr(7) has /pull/7 and "PR 7".
GitHubPR pr(qint64 number)
{
    GitHubPR p;
    p.number = number;
    p.url = QUrl(QStringLiteral("https://github.com/o/r/pull/%1").arg(number));
    p.state = GitHubPR::State::open;
    p.title = QStringLiteral("PR %1").arg(number);
    return p;
}

// A list with one pull request, as gh prints it for a branch. One arg() call fills all three
// places of %1: the number, the address and the title. A branch without a pull request is scripted
// as "[]" instead.
QByteArray ghAnswer(qint64 number)
{
    return QStringLiteral(R"([{"number":%1,"url":"https://github.com/o/r/pull/%1","state":"OPEN","isDraft":false,)"
                          R"("title":"PR %1","reviewDecision":"","comments":[]}])")
        .arg(number)
        .toUtf8();
}

} // namespace

// Eight settings commands run on one cached snapshot. Each must change its own field alone, yield
// one snapshot and read no repository state.
TEST(RepoSessionSettings, DefaultsFollowTheOriginAndTogglesKeepEveryOtherField)
{
    SettingsFixture f(stateOf({bookmark("up", BookmarkOrigin::upstream("origin"), RemoteSyncState::UpToDate{"origin"}),
                               bookmark("loc", BookmarkOrigin::local(), RemoteSyncState::Untracked{})}));
    const RepoSnapshotPtr read = f.session->bootstrap();
    // The window already shows pull requests; the derived snapshot keeps them.
    auto withPRs = std::make_shared<RepoSnapshot>(*read);
    // Put in by hand because no gh runs here: if a command built its snapshot afresh instead of
    // deriving it from the last one, this entry would be lost.
    withPRs->prsByBookmark["up"] = pr(3);
    f.session->replaceLastSnapshot(withPRs);
    // Both counters are taken after the bootstrap, so the comparisons below count only what the
    // commands cause.
    const int reads = f.gateway->stateReads;
    const quint64 yields = f.session->snapshots().yieldCount();

    // None of the three has stored settings yet, so the first toggle creates them. The upstream
    // bookmark starts with mergeIn, the local one with rebase, and a name the snapshot does not
    // know is treated as local.
    f.execute(RepoCommand::TogglePinned{"up"});
    f.execute(RepoCommand::TogglePinned{"loc"});
    f.execute(RepoCommand::TogglePinned{"absent"});
    EXPECT_EQ(f.stored("up").updateStrategy, UpdateStrategy::mergeIn);
    EXPECT_TRUE(f.stored("up").pinned);
    EXPECT_EQ(f.stored("loc").updateStrategy, UpdateStrategy::rebase);
    EXPECT_EQ(f.stored("absent").updateStrategy, UpdateStrategy::rebase);

    // Two toggles bring the column back to where it began, hidden. The pin set above has to
    // survive both.
    f.execute(RepoCommand::ToggleBookmarkColumnVisibility{"loc"});
    f.execute(RepoCommand::ToggleBookmarkColumnVisibility{"loc"});
    ASSERT_TRUE(f.session->settingsStore().settings("loc").has_value());
    EXPECT_FALSE(f.stored("loc").columnVisible);
    EXPECT_TRUE(f.stored("loc").pinned);

    // Rebase differs from the mergeIn default of an upstream bookmark, so the close that follows
    // would be caught if it reset the entry instead of clearing the pin alone.
    f.execute(RepoCommand::SetUpdateStrategy{UpdateStrategy::rebase, "up"});
    f.execute(RepoCommand::CloseBookmarkColumn{"up"});
    EXPECT_EQ(f.stored("up").updateStrategy, UpdateStrategy::rebase);
    EXPECT_FALSE(f.stored("up").pinned);

    // Setting tags stores the list as given, duplicates and order included; only the toggle sorts.
    const RepoSnapshotPtr last = f.execute(RepoCommand::SetTags{{"b", "a", "b"}, "up"});
    EXPECT_EQ(f.gateway->stateReads, reads);
    // Three pins, two column toggles, one strategy, one close and one tag list: 3 + 2 + 1 + 1 + 1
    // = 8.
    EXPECT_EQ(f.session->snapshots().yieldCount(), yields + 8);
    EXPECT_EQ(last->prsByBookmark, withPRs->prsByBookmark);
    EXPECT_EQ(last->repoState, withPRs->repoState);
    // The generation counts reads of the repository, so snapshots derived from cached state keep
    // the number of the read they came from.
    EXPECT_EQ(last->generation, withPRs->generation);
    EXPECT_EQ(last->settingsByName.at("up").tags, QStringList({"b", "a", "b"}));
    EXPECT_EQ(f.session->lastSnapshot(), last);
}

// A tag that is present loses its first occurrence; one that is absent is added and the list
// sorted by character code, which puts "C" before "a". The empty string counts as a tag like the
// others.
TEST(RepoSessionSettings, TagTogglesRemoveTheFirstOrAddAndSort)
{
    struct Case {
        QStringList tags;
        QString tag;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {{"b", "a", "b"}, "b", {"a", "b"}},
        {{"b", "a"}, "C", {"C", "a", "b"}},
        {{"z", "y"}, "y", {"z"}},
        {{}, "", {""}},
        // Canonically equivalent: a precomposed and a decomposed e acute.
        {{QString::fromUtf8("caf\u00e9")}, QString::fromUtf8("cafe\u0301"), {}},
    };
    for (const Case& c : cases) {
        // The toggle works in place, so it gets a copy: the failure message still needs the
        // original list.
        QStringList tags = c.tags;
        RepoSession::toggleTag(tags, c.tag);
        EXPECT_EQ(tags, c.expected) << c.tags.join(',').toStdString() << " / " << c.tag.toStdString();
    }
}

// From a1, b1, a2 the command for "a" drops both of a's rules, keeps b1 and appends the given one,
// which leaves b1, given.
TEST(RepoSessionSettings, RoutingRulesOfOneBookmarkAreReplacedAfterTheOthers)
{
    SettingsFixture f;
    f.session->bootstrap();
    const FileRoutingRule a1 = rule("*.a", "a"), b1 = rule("*.b", "b"), a2 = rule("*.aa", "a");
    f.execute(RepoCommand::SetRoutingRules{{a1, b1, a2}});
    // Names another bookmark on purpose: the command's own bookmark has to overwrite it.
    FileRoutingRule given = rule("*.new", "elsewhere");
    const RepoSnapshotPtr snapshot = f.execute(RepoCommand::SetRoutingRulesForBookmark{"a", {given}});
    // Changed only now, for the comparison: the command above was given a copy that still said
    // "elsewhere".
    given.bookmarkName = "a";
    EXPECT_EQ(snapshot->routingRules, QList<FileRoutingRule>({b1, given}));
    // An empty list removes the bookmark's rules and leaves those of the others.
    f.execute(RepoCommand::SetRoutingRulesForBookmark{"a", {}});
    EXPECT_EQ(f.session->settingsStore().routingRules(), QList<FileRoutingRule>({b1}));
}

// No bootstrap here, so there is no snapshot to derive from and the command must read once. The
// returned snapshot shows the pin, so the settings are written before it is put together.
TEST(RepoSessionSettings, WithoutALastSnapshotTheTailReadsTheRepository)
{
    SettingsFixture f(stateOf({bookmark("up", BookmarkOrigin::upstream("origin"), RemoteSyncState::UpToDate{"origin"})}));
    const RepoSnapshotPtr snapshot = f.execute(RepoCommand::TogglePinned{"up"});
    EXPECT_EQ(f.gateway->stateReads, 1);
    EXPECT_EQ(f.session->snapshots().yieldCount(), 1u);
    EXPECT_TRUE(snapshot->settingsByName.at("up").pinned);
    // No snapshot named the bookmark's origin yet: it is stored as a local one.
    EXPECT_EQ(snapshot->settingsByName.at("up").updateStrategy, UpdateStrategy::rebase);
}

// Three kinds of lookup are told apart: an answer with a pull request, an answer that there is
// none, and a failure. Only the failure leaves the cache entry and the settings as they were.
TEST(RepoSessionPullRequests, AFailedLookupKeepsTheAnswerKnownBefore)
{
    FakeGh gh;
    gh.respond({"pr", "list", "--head", "feat"}, ghAnswer(7));
    gh.respond({"pr", "list", "--head", "broken"}, {}, 1, "HTTP 502\n");
    gh.respond({"pr", "list", "--head", "none"}, "[]");
    // Four different tips, so that a cache entry can be matched to the commit it was answered for.
    const RepoState state =
        stateOf({bookmark("feat", BookmarkOrigin::upstream("origin"), RemoteSyncState::Ahead{"origin", 1}, "c1"),
                 bookmark("broken", BookmarkOrigin::local(), RemoteSyncState::UpToDate{"origin"}, "c2"),
                 bookmark("none", BookmarkOrigin::local(), RemoteSyncState::UpToDate{"origin"}, "c3"),
                 bookmark("local", BookmarkOrigin::local(), RemoteSyncState::Untracked{}, "c4")});
    SettingsFixture f(state);
    RepoSession& session = *f.session;
    PRCacheStore* cache = session.prCacheStore();
    ASSERT_NE(cache, nullptr);
    // broken was answered at an older tip; its settings remember that number.
    cache->set({"c0", pr(5), ReferenceDate::now()}, "broken");
    // The tag is there to show that the refresh does not replace the whole entry.
    BookmarkSettings brokenSettings;
    brokenSettings.cachedPRNumber = 5;
    brokenSettings.tags = {"keep"};
    session.settingsStore().set(brokenSettings, "broken");

    std::vector<std::map<QString, GitHubPR>> cachedCalls;
    const std::map<QString, GitHubPR> result = session.refreshPullRequestStatuses(
        state, false, {}, {}, [&](const std::map<QString, GitHubPR>& cached) { cachedCalls.push_back(cached); });

    // The callback runs once and gets what the cache held at the start: broken's old answer,
    // although its tip c0 is no longer the bookmark's c2.
    ASSERT_EQ(cachedCalls.size(), 1u);
    EXPECT_EQ(cachedCalls[0], (std::map<QString, GitHubPR>{{"broken", pr(5)}}));
    // Only feat and broken: none has no pull request and local is untracked, so neither has an
    // entry.
    EXPECT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at("feat").number, 7);
    EXPECT_EQ(result.at("broken").number, 5);
    EXPECT_EQ(session.settingsStore().settings("broken"), brokenSettings);
    EXPECT_EQ(session.settingsStore().settings("feat")->cachedPRNumber, 7);
    // feat had no settings, so storing its number creates them with the default of an upstream
    // bookmark.
    EXPECT_EQ(session.settingsStore().settings("feat")->updateStrategy, UpdateStrategy::mergeIn);
    EXPECT_FALSE(session.settingsStore().settings("none").has_value());
    // The failed lookup keeps the old tip c0. For none the answer "no pull request" is itself
    // cached, at c3, with an empty pr, so it need not be asked again while fresh.
    EXPECT_EQ(cache->entry("broken")->tipCommitID, "c0");
    EXPECT_EQ(cache->entry("none")->tipCommitID, "c3");
    EXPECT_FALSE(cache->entry("none")->pr.has_value());
    // One refresh stamps its answers with a single time.
    EXPECT_EQ(cache->entry("feat")->fetchedAt, cache->entry("none")->fetchedAt);

    // Fresh entries are not asked again; the failed one is.
    const size_t callsBefore = gh.invocations().size();
    session.refreshPullRequestStatuses(state, false, {}, {}, {});
    const std::vector<QStringList> calls = gh.invocations();
    ASSERT_EQ(calls.size(), callsBefore + 1);
    EXPECT_EQ(calls.back().mid(0, 4), QStringList({"pr", "list", "--head", "broken"}));

    // Limited to one name, a forced branch outside the limit is asked too; untracked never is.
    session.refreshPullRequestStatuses(state, false, {"none", "local"}, {"feat"}, {});
    const std::vector<QStringList> limited = gh.invocations();
    // One call more than after the second refresh. none is fresh but forced; feat is within the
    // limit but fresh; broken is due but outside the limit; local is forced but untracked.
    ASSERT_EQ(limited.size(), callsBefore + 2);
    EXPECT_EQ(limited.back().mid(0, 4), QStringList({"pr", "list", "--head", "none"}));
}

namespace {

// gh answers while another window toggles the bookmark's pin.
class TogglingGitHub : public GitHubClient {
public:
    // The base is initialised before root_, so root still holds its text when GitHubClient
    // receives it.
    TogglingGitHub(QString root) : GitHubClient(root), root_(std::move(root)) {}
    std::optional<GitHubPR> prForBranch(const QString& branch) override
    {
        // A store object of its own, not the session's, so the session can learn of this write
        // only from the file.
        BookmarkSettingsStore otherWindow(root_);
        otherWindow.update(branch, BookmarkSettings{}, [](BookmarkSettings& s) {
            s.pinned = true;
            return true;
        });
        return pr(9);
    }

private:
    QString root_;
};

} // namespace

// The session writes the number 9 after another store has set the pin. Writing back its earlier
// view of the entry would lose the pin, so both fields are checked in the snapshot.
TEST(RepoSessionPullRequests, TheCommandWritesOnlyItsOwnFieldAndCarriesTheAnswers)
{
    const RepoState state =
        stateOf({bookmark("feat", BookmarkOrigin::upstream("origin"), RemoteSyncState::UpToDate{"origin"})});
    SettingsFixture f(state, [](const QString& root) { return std::make_unique<TogglingGitHub>(root); });
    f.session->bootstrap();
    // This session's store has read the file before the other window wrote it.
    EXPECT_FALSE(f.session->settingsStore().settings("feat").has_value());

    const RepoSnapshotPtr snapshot = f.execute(RepoCommand::RefreshPullRequestStatuses{});
    EXPECT_EQ(snapshot->prsByBookmark, (std::map<QString, GitHubPR>{{"feat", pr(9)}}));
    EXPECT_EQ(snapshot->settingsByName.at("feat").cachedPRNumber, 9);
    EXPECT_TRUE(snapshot->settingsByName.at("feat").pinned);
    EXPECT_EQ(f.session->lastSnapshot(), snapshot);
}

TEST(RepoSessionPullRequests, CreatingOneOpensItsAddressAndLeavesTheStreamAlone)
{
    FakeGh gh;
    gh.respond({"pr", "create"}, "https://github.com/o/r/pull/12\n");
    gh.respond({"pr", "list", "--head", "feat"}, ghAnswer(12));
    const Bookmark feat = bookmark("feat", BookmarkOrigin::upstream("origin"), RemoteSyncState::UpToDate{"origin"});
    SettingsFixture f(stateOf({feat}));
    // Called on the session directly, since this command answers with an address to open and the
    // fixture's execute accepts only Refreshed.
    const RepoCommandResult result = f.session->execute(RepoCommand::CreatePullRequest{feat, "Title", "-body", "main", true});
    ASSERT_TRUE(result.is<RepoCommandResult::OpenURL>()) << result.caseName().toStdString();
    EXPECT_EQ(result.as<RepoCommandResult::OpenURL>()->url, QUrl("https://github.com/o/r/pull/12"));
    // No bootstrap came before, so both counters must still be at zero: the command neither yields
    // a snapshot nor reads the repository.
    EXPECT_EQ(f.session->snapshots().yieldCount(), 0u);
    EXPECT_EQ(f.gateway->stateReads, 0);
    const QStringList create = gh.invocations().front();
    EXPECT_TRUE(create.contains("--head") && create.at(create.indexOf("--head") + 1) == "feat") << create.join(' ').toStdString();
}

// Built without SettingsFixture, which would create the operation heads. A reading command and a
// settings-only one are both refused, and the toggle leaves nothing in the store.
TEST(RepoSessionCommandGate, ARepositoryWithoutAStoreIsRefusedBeforeAnythingRuns)
{
    FakeWorkspace workspace; // ".jj/repo" without operation heads: not a store jj would recognise
    RepoSession::Parts parts;
    auto gateway = std::make_unique<FakeSnapshotGateway>();
    FakeSnapshotGateway* reads = gateway.get();
    parts.snapshotGateway = std::move(gateway);
    RepoSession session(workspace.root(), std::move(parts));
    EXPECT_THROW(session.execute(RepoCommand::Refresh{}), JJError);
    EXPECT_THROW(session.execute(RepoCommand::TogglePinned{"feat"}), JJError);
    EXPECT_EQ(reads->stateReads, 0);
    EXPECT_FALSE(session.settingsStore().settings("feat").has_value());
}
