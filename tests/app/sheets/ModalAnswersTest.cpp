// What the force-push, pull-request, conflict, tag and one-off naming sheets are given and what
// their answers send, field by field, with the window's commands recorded instead of run.
#include "app/sheets/AddTagSheet.h"
#include "app/sheets/ConflictResolveSheet.h"
#include "app/sheets/CreatePRSheet.h"
#include "app/sheets/ForcePushWarningSheet.h"
#include "app/sheets/PromoteOneOffSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Drives RepoModals over a window state and view model that the test owns, so a sheet's whole
// round trip can be followed in one process. A test changes the state, the sync that follows opens
// the matching sheet, and the test answers it through its own widgets. The sheet's answer comes
// back two ways: state changes through the host's updateState, which syncs again, and commands
// through the sender, which records them in `sent`. Commands leave from the event loop, so a test
// settles before it reads `sent`.
struct Harness {
    QMainWindow window;
    RepoViewModel viewModel;
    RepoWindowState state;
    // Declared after window, viewModel and state, which its host refers to, so it is destroyed
    // before them.
    std::unique_ptr<RepoModals> modals;
    std::vector<RepoCommand> sent;
    // The answer the next commands get: carried out, or refused.
    bool succeed = true;
    // Raised before each snapshot is applied, so the first carries 1 and no two share a number.
    quint64 generation = 0;

    // The callbacks capture this harness's address, so it has to stay where it was built.
    Harness()
    {
        RepoModals::Host host;
        host.viewModel = &viewModel;
        host.window = &window;
        // The spelled-out return type hands back the harness's own state; a deduced one would
        // return a copy.
        host.state = [this]() -> const RepoWindowState& { return state; };
        // `modals` is still null at this point. The lambda reads it only when called, so it must
        // not run before the assignment below.
        host.updateState = [this](const std::function<void(RepoWindowState&)>& change) {
            change(state);
            modals->sync();
        };
        host.defaultPRTitle = [](const Bookmark& b) { return "Title of " + b.name; };
        modals = std::make_unique<RepoModals>(std::move(host));
        modals->attachAll();
        // `succeed` is read when a command is sent, so a test sets it before the click or key that
        // sends. The future is already finished; a test that needs a command to stay running
        // installs its own sender.
        modals->setSender([this](const RepoCommand& command) {
            sent.push_back(command);
            return QtFuture::makeReadyFuture(succeed);
        });
        window.resize(700, 500);
        window.show();
    }

    // Sheets follow the state at a sync, so writing `state` without one would leave them as they
    // were.
    void change(const std::function<void(RepoWindowState&)>& f)
    {
        f(state);
        modals->sync();
    }
    // Null when the slot holds no dialog or one of another type, which is why tests assert on the
    // result. Fetch it again after a change that may have replaced the dialog.
    template <class Sheet>
    Sheet* sheet(RepoModals::Slot slot) const
    {
        return qobject_cast<Sheet*>(modals->dialog(slot));
    }
    // Starts from the view model's present values for these three fields, so `f` need touch only
    // the one it is about and the other two carry over. The generation is set after `f`, so a test
    // cannot override it by accident.
    void apply(const std::function<void(RepoViewModel::SnapshotFields&)>& f)
    {
        RepoViewModel::SnapshotFields fields;
        fields.settingsByName = std::make_shared<const SettingsByName>(viewModel.settingsByName());
        fields.conflictedFiles = viewModel.conflictedFiles();
        fields.repoState = viewModel.repoState();
        f(fields);
        fields.generation = ++generation;
        viewModel.applySnapshotFields(fields);
    }
    // Lets the commands the sheets started leave.
    void settle() { QTest::qWait(20); }
};

// Both IDs derive from the name: "feat" gets change "kfeat" and commit "cfeat". Different names
// therefore never share an ID.
Bookmark bookmark(const QString& name)
{
    Bookmark b;
    b.name = name;
    b.changeIDs = {"k" + name};
    b.commitIDs = {"c" + name};
    return b;
}

} // namespace

TEST(ModalAnswers, ConflictSheetResolvesOneFilePerClickAndFollowsTheList)
{
    Harness h;
    h.apply([](auto& f) { f.conflictedFiles = {"a.txt", "src/b.cpp"}; });
    h.change([](RepoWindowState& s) { s.showConflictSheet = true; });
    auto* sheet = h.sheet<ConflictResolveSheet>(RepoModals::Slot::conflictResolve);
    ASSERT_NE(sheet, nullptr);
    // Clicked in the reverse of the list's order, so the commands can match only if each button
    // carries its own path and they leave in click order.
    sheet->resolveButton("src/b.cpp")->click();
    sheet->resolveButton("a.txt")->click();
    h.settle();
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[0].as<RepoCommand::ResolveFile>()->path, "src/b.cpp");
    EXPECT_EQ(h.sent[1].as<RepoCommand::ResolveFile>()->path, "a.txt");
    EXPECT_TRUE(sheet->isVisible());

    // The same sheet pointer is used after the snapshot: the open sheet updates its list in place.
    h.apply([](auto& f) { f.conflictedFiles = {"a.txt"}; });
    EXPECT_EQ(sheet->conflictedFiles(), QStringList{"a.txt"});
    sheet->doneButton()->click();
    h.settle();
    EXPECT_FALSE(h.state.showConflictSheet);
    // Still two: Done clears the flag without sending a command.
    EXPECT_EQ(h.sent.size(), 2u);
}

TEST(ModalAnswers, NamingOneOffWorkCreatesABookmarkAtItsChange)
{
    Harness h;
    auto state = std::make_shared<RepoState>();
    state->bookmarks["main"] = bookmark("main");
    h.apply([&](auto& f) { f.repoState = state; });
    OrphanWIP wip;
    wip.changeID = "wipchange";
    wip.commitID = "wipcommit";
    wip.description = "Try things";
    h.change([&](RepoWindowState& s) { s.promoteOneOffTarget = wip; });
    auto* sheet = h.sheet<PromoteOneOffSheet>(RepoModals::Slot::promoteOneOff);
    ASSERT_NE(sheet, nullptr);
    // Typed through key events; "main" is refused because it is in the repository state applied
    // above.
    QTest::keyClicks(sheet->nameField(), "main");
    EXPECT_FALSE(sheet->createButton()->isEnabled()) << "the repository's bookmark names are taken";
    // The outer spaces are trimmed but the leading dash stays, so the command carries "-tried".
    sheet->nameField()->setText(" -tried ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    h.settle();
    ASSERT_EQ(h.sent.size(), 1u);
    const CreateBookmarkInput& input = h.sent[0].as<RepoCommand::CreateBookmark>()->input;
    EXPECT_EQ(input, (CreateBookmarkInput{"-tried", std::nullopt, BookmarkStartingPoint::SpecificRevision{"wipchange"},
                                          true, false}));
    EXPECT_FALSE(h.state.promoteOneOffTarget);

    // A commit shown as an unnamed branch is named through the same sheet...
    JJCommit commit;
    commit.changeID = "unnamedchange";
    commit.commitID = "unnamedcommit";
    commit.description = "Loose end\nmore";
    h.change([&](RepoWindowState& s) { s.unnamedBookmarkTarget = commit; });
    sheet = h.sheet<PromoteOneOffSheet>(RepoModals::Slot::promoteOneOff);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), "loose");
    sheet->createButton()->click();
    h.settle();
    ASSERT_EQ(h.sent.size(), 2u);
    // ...but exactly at its commit, and joining no workspace: it may be an input of another one's working copy.
    const CreateBookmarkInput& named = h.sent[1].as<RepoCommand::CreateBookmark>()->input;
    // The revision is wrapped as commit_id(...) where the one-off above passed its bare change ID.
    // A change ID can come to mean a rewritten commit; a commit ID cannot.
    EXPECT_EQ(named, (CreateBookmarkInput{"loose", std::nullopt,
                                          BookmarkStartingPoint::SpecificRevision{"commit_id(unnamedcommit)"}, false,
                                          false}));
    EXPECT_FALSE(h.state.unnamedBookmarkTarget);
}

TEST(ModalAnswers, ForcePushWarningNamesTheLoadedPullRequestElseTheCachedNumber)
{
    GitHubPR loaded;
    loaded.number = 12;
    loaded.reviewCommentCount = 3;
    SettingsByName settings;
    // "feat" has both a loaded pull request and a cached number, so the expected 12 shows that the
    // loaded one wins over 99.
    settings["feat"].cachedPRNumber = 99;
    settings["cached"].cachedPRNumber = 41;
    // Indexing alone inserts an entry with default settings, so "plain" is known but has no cached
    // number, while "unknown" has no entry at all.
    settings["plain"];
    const std::map<QString, GitHubPR> statuses{{"feat", loaded}};
    struct Case {
        QString bookmark;
        AffectedPullRequest expected;
    };
    // A cached number comes without a review comment count, so "cached" expects 41 and no count
    // rather than a count of zero.
    const Case cases[] = {
        {"feat", {12, 3}},
        {"cached", {41, std::nullopt}},
        {"plain", {std::nullopt, std::nullopt}},
        {"unknown", {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(affectedPullRequest(statuses, settings, c.bookmark), c.expected) << c.bookmark.toStdString();
}

TEST(ModalAnswers, PullRequestSeedsAndARefusedOneKeepsItsTextForTheBookmark)
{
    Harness h;
    const Bookmark feat = bookmark("feat");
    h.change([&](RepoWindowState& s) { s.createPRTarget = feat; });
    auto* sheet = h.sheet<CreatePRSheet>(RepoModals::Slot::createPullRequest);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleField()->text(), "Title of feat");
    EXPECT_EQ(sheet->baseField()->text(), "main") << "no trunk bookmark known";
    sheet->titleField()->setText("-x starts like an option");
    sheet->bodyEditor()->setPlainText("--body too\n");
    // The trailing space is deliberate: title, body and base reach the command exactly as typed,
    // unlike the names in the naming sheet, which are trimmed.
    sheet->baseField()->setText("release ");

    h.succeed = false;
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    h.settle();
    ASSERT_EQ(h.sent.size(), 1u);
    const auto* pr = h.sent[0].as<RepoCommand::CreatePullRequest>();
    ASSERT_NE(pr, nullptr);
    EXPECT_EQ(pr->bookmark, feat);
    EXPECT_EQ(pr->title, "-x starts like an option");
    EXPECT_EQ(pr->body, "--body too\n");
    EXPECT_EQ(pr->base, "release ");
    EXPECT_FALSE(pr->draft);
    // The target is cleared although the command was refused, so the typed text has to outlive the
    // closed sheet to be offered again.
    EXPECT_FALSE(h.state.createPRTarget);

    // Opened again for the same bookmark: the refused text is back; another bookmark starts fresh.
    h.change([&](RepoWindowState& s) { s.createPRTarget = bookmark("other"); });
    sheet = h.sheet<CreatePRSheet>(RepoModals::Slot::createPullRequest);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleField()->text(), "Title of other");
    // Cancelling the sheet for "other" must leave the text kept for "feat" alone.
    sheet->cancelButton()->click();
    h.change([&](RepoWindowState& s) { s.createPRTarget = feat; });
    sheet = h.sheet<CreatePRSheet>(RepoModals::Slot::createPullRequest);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleField()->text(), "-x starts like an option");
    EXPECT_EQ(sheet->bodyEditor()->toPlainText(), "--body too\n");

    // Once a pull request is created the draft is gone.
    h.succeed = true;
    // The first request went out with draft false, so one click turns it on.
    sheet->draftToggle()->click();
    sheet->createButton()->click();
    h.settle();
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_TRUE(h.sent[1].as<RepoCommand::CreatePullRequest>()->draft);
    h.change([&](RepoWindowState& s) { s.createPRTarget = feat; });
    sheet = h.sheet<CreatePRSheet>(RepoModals::Slot::createPullRequest);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleField()->text(), "Title of feat");
    EXPECT_TRUE(sheet->bodyEditor()->toPlainText().isEmpty());
}

TEST(ModalAnswers, TagsAreAddedOneAtATimeEachMergedWhenItsCommandRuns)
{
    Harness h;
    h.apply([](auto& f) {
        // The snapshot holds its settings as a pointer to const, so they are copied, edited and
        // put back under a new pointer.
        SettingsByName settings = *f.settingsByName;
        settings["feat"].tags = {"gamma"};
        f.settingsByName = std::make_shared<const SettingsByName>(std::move(settings));
    });
    std::vector<std::shared_ptr<QPromise<bool>>> pending;
    // Nothing is answered yet: the window's settings still show only "gamma" throughout.
    h.modals->setSender([&](const RepoCommand& command) {
        h.sent.push_back(command);
        pending.push_back(std::make_shared<QPromise<bool>>());
        // Started but not finished, the future counts as running until the loop below finishes it,
        // which holds back the next addition.
        pending.back()->start();
        return pending.back()->future();
    });
    // A failed ASSERT_NE leaves only this lambda; the test itself goes on.
    const auto add = [&](const QString& typed) {
        h.change([&](RepoWindowState& s) { s.addTagTarget = bookmark("feat"); });
        auto* sheet = h.sheet<AddTagSheet>(RepoModals::Slot::addTag);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->shownTags(), QStringList{"gamma"});
        QTest::keyClicks(sheet->tagField(), typed);
        QTest::keyClick(sheet->tagField(), Qt::Key_Return);
        // Checked before settling: Return clears the target at once, without waiting for the
        // command's answer.
        EXPECT_FALSE(h.state.addTagTarget);
        h.settle();
    };
    add("  ui  ");
    add("alpha");
    add("gamma");
    // One addition runs at a time; each is the stored tags plus the new one, merged when it runs,
    // so no list this window read earlier can drop a tag stored meanwhile.
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].as<RepoCommand::AddTag>()->tag, "ui");
    EXPECT_EQ(h.sent[0].as<RepoCommand::AddTag>()->bookmark, "feat");
    // `pending` grows while this runs, so the size is read again on each pass and items are
    // reached by index. Finishing "ui" lets "alpha" leave during the settle, which adds a second
    // promise. Finishing "alpha" brings up "gamma", which adds none, so the loop ends after two
    // passes.
    for (std::size_t answered = 0; answered < pending.size(); ++answered) {
        pending[answered]->addResult(true);
        pending[answered]->finish();
        h.settle();
    }
    // A tag the bookmark carries sends nothing.
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[1].as<RepoCommand::AddTag>()->tag, "alpha");
}
