// What the previews and their questions say, read in the window the application opens, over the
// real jj, in the shapes users' repositories have: a colocated repository whose bookmarks were never
// pushed, a bookmark pushed to two remotes, a working copy that composes a feature with typed work.
#include "app/window/RepoWindow.h"

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReceiptItemsView.h"
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"

#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

constexpr int slow = 120'000;

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root})));
    window->resize(1300, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, slow));
    return window;
}

// Every text the widget shows, in the order of its labels, but the exact command it would run.
QStringList shownTexts(const QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->objectName() != "commandLine")
            texts << label->text();
    return texts;
}

// What a preview must never say: an ID longer than the 12 characters the window names IDs by
// elsewhere (commit and operation IDs in hex, change IDs in k to z), advice to refresh workspaces
// that Kelvo refreshes itself, a count of one with a plural, or a label with nothing after it.
void expectTruthfulWords(const QStringList& texts, const char* where)
{
    static const QRegularExpression longID(QStringLiteral("\\b([0-9a-f]{13,}|[k-z]{13,})\\b"));
    static const QRegularExpression onePlural(QStringLiteral("(^|[^0-9])1 [a-z ]*(changes|commits|compositions|repairs)\\b"));
    for (const QString& text : texts) {
        EXPECT_FALSE(longID.match(text).hasMatch()) << where << ": " << text.toStdString();
        EXPECT_FALSE(text.contains("update-stale")) << where << ": " << text.toStdString();
        EXPECT_FALSE(onePlural.match(text).hasMatch()) << where << ": " << text.toStdString();
        EXPECT_FALSE(text.endsWith(": ")) << where << ": " << text.toStdString();
    }
}

void addSecondRemote(const TestRepo& repo, const QString& name)
{
    const QString path = repo.scratchDir() + "/" + name + ".git";
    const RunResult made = run("git", {"init", "--bare", "-q", path});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    repo.jj({"git", "remote", "add", name, path});
}

} // namespace

// Move to Feature in a colocated repository whose bookmarks were never pushed: the append preview,
// the route-and-repair preview and its question say no more than is true. jj's own "git" remote
// (the colocated repository's branches) is no publication; IDs are short; one change is "1 change";
// the append preview counts the bookmark it advances among the affected ones; and no advice to
// refresh other workspaces, which the run refreshes itself.
TEST(PreviewWordsWindow, MoveToFeaturePreviewsAndTheirQuestionSayWhatIsTrue)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.newChange({"main"}, "Feature start");
    repo.writeFile("f.txt", "1\n");
    repo.newChange({"@"}, "Feature end");
    repo.writeFile("f.txt", "2\n");
    repo.createBookmark("feat", "@");
    repo.newChange({"main"}, "Finished helper");
    repo.writeFile("w.txt", "w\n");
    const QString work = repo.changeId("@");
    repo.newChange({"main"}, "Other work");
    repo.writeFile("o.txt", "o\n");
    repo.createBookmark("other", "@");
    // The working copy composes the work with other work but not the feature.
    repo.newChange({"other", work});
    const QString merge = repo.changeId("@");
    ASSERT_FALSE(repo.log("feat@git", "commit_id").isEmpty()) << "colocated: jj reports the git branch as a remote";

    auto window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    window->menuAction(RepoMenuItem::moveToFeature)->trigger();
    auto* sheet = qobject_cast<FeatureInsertionSheet*>(window->modals()->dialog(RepoModals::Slot::featureInsertion));
    ASSERT_TRUE(sheet);
    const auto idle = [&] { return QTest::qWaitFor([&] { return sheet->pending().isFinished() && !vm->isMutating(); }, slow); };

    sheet->modePicker()->setCurrentIndex(1);
    ASSERT_TRUE(sheet->form().appending);
    ASSERT_TRUE(sheet->commitToggle(work));
    sheet->commitToggle(work)->click();
    sheet->featurePicker()->setCurrentIndex(sheet->featurePicker()->findData("feat"));
    sheet->repairToggle()->click();
    ASSERT_TRUE(sheet->commitToggle(merge));
    sheet->commitToggle(merge)->click();
    ASSERT_TRUE(sheet->previewButton()->isEnabled());
    sheet->previewButton()->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(sheet->phase(), routing::Phase::coordinatedPreview) << vm->mutationError().value_or("").toStdString();
    auto* preview = qobject_cast<ReceiptItemsView*>(sheet->region());
    ASSERT_TRUE(preview);
    QStringList shown = preview->shownTexts();
    // An append forecasts what it writes into the working copy instead of the caution.
    EXPECT_TRUE(shown.contains("Working copy default: the run writes f.txt. Its typed changes stay as they are."))
        << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.contains("A preview that is out of date is planned again before anything runs, "
                              "and a plan that differs is shown first.")) << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.join('\n').contains("Conflicts are not predicted")) << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.join('\n').contains("have remote bookmarks")) << shown.join('\n').toStdString();
    expectTruthfulWords(shown, "route and repair preview");

    sheet->executeButton()->click();
    OrderedAlert* alert = sheet->confirmation();
    ASSERT_TRUE(alert);
    const QString operation = vm->journaledResults().coordinatedRoutingPlan->operationID;
    EXPECT_EQ(alert->message(),
              "Move 1 change into feat and repair 1 explicitly selected composition, based on operation "
                  + operation.left(12)
                  + ". This is not atomic: an interruption can leave the feature bookmark on its old tip. The feature "
                    "bookmark advances only after repairs verify. No automatic resume, rollback, or push.");
    alert->button(0)->click();

    // The working copy takes in the feature too: the work moves without a repair, and nothing it
    // rewrites holds a bookmark.
    sheet->changeSelectionButton()->click();
    ASSERT_EQ(sheet->phase(), routing::Phase::form);
    repo.jj({"rebase", "-r", "@", "-d", "feat", "-d", "other", "-d", work});
    const QString featTip = repo.commitId("feat");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& state = vm->repoState();
            if (!state || !state->workingCopy)
                return false;
            const JJCommit* commit = findCommit(state->commits, state->workingCopy->commitID);
            return commit && commit->parents.contains(featTip);
        },
        slow));
    sheet->repairToggle()->click();
    ASSERT_FALSE(sheet->form().repairing);
    sheet->previewButton()->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(sheet->phase(), routing::Phase::appendPreview) << vm->mutationError().value_or("").toStdString();
    shown = shownTexts(sheet->region());
    // The append's second step advances feat onto the moved work.
    EXPECT_TRUE(shown.contains("Affected bookmarks: feat")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.contains("Conflicts are not predicted. Publish separately after reviewing the result."))
        << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.join('\n').contains("carry remote bookmarks")) << shown.join('\n').toStdString();
    expectTruthfulWords(shown, "append preview");
    saveScreenshot(sheet, "preview-words-append");
}

// "Published history will change" counts the remotes the user pushed to, not jj's "git" remote of
// a colocated repository, and says one change as one.
TEST(PreviewWordsWindow, LocalStackPreviewWarnsOnlyOfWhatWasPushed)
{
    const struct {
        const char* name;
        QStringList pushedTo;
        QString warning;
    } cases[] = {
        {"never pushed, colocated", {}, {}},
        {"pushed to two remotes", {"origin", "upstream"},
         "1 change carries remote bookmarks. A later push may require force-pushing."},
    };
    for (const auto& c : cases) {
        TestRepo repo(TestRepo::Remote::Origin);
        addSecondRemote(repo, "upstream");
        repo.commit("base", {{"a.txt", "a\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feature work", {{"b.txt", "b\n"}});
        repo.createBookmark("feat");
        for (const QString& remote : c.pushedTo) {
            repo.jj({"bookmark", "track", "feat", "--remote", remote});
            repo.jj({"git", "push", "--bookmark", "feat", "--remote", remote});
        }
        repo.newChange({"main"});
        repo.commit("trunk moves", {{"c.txt", "c\n"}});
        repo.setBookmark("main", "@-");
        repo.push("main");
        repo.newChange({"main"});

        auto window = openWindow(repo.root());
        RepoViewModel* vm = window->viewModel();
        window->toolbarAction(ToolbarItem::rebaseLocalStacks)->trigger();
        auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window->modals()->dialog(RepoModals::Slot::localStackUpdate));
        ASSERT_TRUE(sheet) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, slow)) << c.name;
        ASSERT_TRUE(sheet->region()) << c.name;
        const QStringList shown = shownTexts(sheet->region());
        EXPECT_EQ(shown.contains("Published history will change"), !c.warning.isEmpty())
            << c.name << "\n" << shown.join('\n').toStdString();
        if (!c.warning.isEmpty()) {
            EXPECT_TRUE(shown.contains(c.warning)) << c.name << "\n" << shown.join('\n').toStdString();
        }
        QTest::keyClick(sheet, Qt::Key_Escape);
    }
}

// Unnamed stacks without a description read alike by their description alone: each row and each
// box of Rebase Local Stacks names its change ID beside "(no description set)", as the board does.
TEST(PreviewWordsWindow, UndescribedLocalStacksAreToldApartByTheirChangeIDs)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    QStringList undescribed;
    for (const char* file : {"x.txt", "y.txt"}) {
        repo.newChange({"main"});
        repo.writeFile(file, "w\n");
        undescribed << repo.changeId("@");
    }
    repo.newChange({"main"});
    repo.commit("trunk moves", {{"c.txt", "c\n"}});
    repo.setBookmark("main", "@-");
    repo.push("main");
    repo.newChange({"main"});

    auto window = openWindow(repo.root());
    RepoViewModel* vm = window->viewModel();
    window->toolbarAction(ToolbarItem::rebaseLocalStacks)->trigger();
    auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window->modals()->dialog(RepoModals::Slot::localStackUpdate));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, slow));
    ASSERT_TRUE(sheet->region());
    QStringList titles;
    for (const QLabel* title : sheet->region()->findChildren<QLabel*>("stackTitle"))
        if (title->isVisibleTo(sheet))
            titles << title->text();
    for (const QString& changeID : undescribed) {
        const QString named = changeID.left(12) + " · (no description set)";
        EXPECT_EQ(titles.count(named), 1) << titles.join('\n').toStdString();
    }
    EXPECT_EQ(titles.count(), QSet<QString>(titles.begin(), titles.end()).size()) << titles.join('\n').toStdString();
    saveScreenshot(sheet, "local-stacks-undescribed");
    QTest::keyClick(sheet, Qt::Key_Escape);
}

// Rebase Onto a bookmark that a working copy composes with another: the commit typed on it and the
// working copy's merge stand on its tip and move with it; the preview says so before a target is
// chosen, and counts them.
TEST(PreviewWordsWindow, RebasePreviewNamesTheWorkThatMovesAlong)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature a", {{"fa.txt", "a\n"}});
    repo.createBookmark("feat-a");
    repo.newChange({"main"});
    repo.commit("feature b", {{"fb.txt", "b\n"}});
    repo.createBookmark("feat-b");
    repo.commit("typed on b", {{"t.txt", "t\n"}});
    // The working copy merges feat-a with the typed commit and holds typed files of its own.
    repo.newChange({"feat-a", "@-"});
    repo.writeFile("typing.txt", "typing\n");
    repo.jj({"new", "main"});
    repo.commit("trunk moves", {{"c.txt", "c\n"}});
    repo.setBookmark("main", "@-");
    repo.push("main");
    repo.jj({"edit", "description(exact:\"typed on b\\n\")+"});

    auto window = openWindow(repo.root());
    window->handleBookmarkAction(BookmarkAction::Simple::rebase, window->viewModel()->repoState()->bookmarks.at("feat-b"));
    auto* sheet = qobject_cast<RebaseBookmarkSheet*>(window->modals()->dialog(RepoModals::Slot::rebaseBookmark));
    ASSERT_TRUE(sheet);
    const QString moving = "3 commits will be rebased\n"
                           "feat-b's children: 1 commit without a bookmark, the working copy of default";
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->previewText() == moving; }, slow)) << sheet->previewText().toStdString();
    ASSERT_TRUE(sheet->targetRow("feat-a"));
    sheet->targetRow("feat-a")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->rebaseButton()->isEnabled(); }, slow)) << sheet->refusalText().toStdString();
    EXPECT_EQ(sheet->previewText(), moving);
    saveScreenshot(sheet, "rebase-preview-moving-children");
    QTest::keyClick(sheet, Qt::Key_Escape);
}
