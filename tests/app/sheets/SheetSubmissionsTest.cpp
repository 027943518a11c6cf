// The window's sheets against the real jj: each answer leaves as one command and changes the
// repository as the user asked, carved and split hunks included; a refused description comes back.
#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/CreateBookmarkSheet.h"
#include "app/sheets/DescribeCommitSheet.h"
#include "app/sheets/HunkList.h"
#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RenameBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/sheets/SplitCommitSheet.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoWindow.h"

#include "support/TestRepo.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;
using namespace kelvo::test;
using Slot = RepoModals::Slot;

namespace {

QByteArray lines(int count, const QMap<int, QByteArray>& changed = {})
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += changed.value(i, "line " + QByteArray::number(i)) + "\n";
    return text;
}

// main (pushed, so trunk): a.txt of 30 lines. feat on main changes lines 2 and 28 (two hunks); child stacks on feat;
// other stands on main. The working copy, on main, changes lines 3 and 27 of a.txt.
struct SheetRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    SheetRepo()
    {
        repo.commit("base", {{"a.txt", lines(30)}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feat work", {{"a.txt", lines(30, {{2, "feat two"}, {28, "feat twenty-eight"}})}});
        repo.createBookmark("feat");
        repo.commit("child work", {{"c.txt", "child\n"}});
        repo.createBookmark("child");
        repo.newChange({"main"});
        repo.commit("other work", {{"o.txt", "other\n"}});
        repo.createBookmark("other");
        repo.newChange({"main"});
        repo.writeFile("a.txt", lines(30, {{3, "wc three"}, {27, "wc twenty-seven"}}));
    }

    QString diffOf(const QString& revision) const { return repo.jj({"diff", "--git", "-r", revision}); }
};

struct Window {
    RepoWindow window;
    explicit Window(const QString& root)
        : window(root)
    {
        window.resize(1200, 700);
        window.show();
    }
    bool loaded()
    {
        return QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                               60'000);
    }
    template <class T>
    T* sheet(Slot slot)
    {
        return qobject_cast<T*>(window.modals()->dialog(slot));
    }
    const Bookmark& bookmark(const QString& name) { return window.viewModel()->repoState()->bookmarks.at(name); }
    JJCommit tipOf(const QString& name)
    {
        return *findCommit(window.viewModel()->repoState()->commits, bookmark(name).commitIDs.first());
    }
    // Waits for the window's read of the repository after a command.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !window.viewModel()->isMutating(); }, 60'000);
    }
};

} // namespace

TEST(SheetSubmissions, CreateABookmarkAtARevisionAndOneCarvedFromWorkingCopyHunks)
{
    SheetRepo fixture;
    Window w(fixture.repo.root());
    ASSERT_TRUE(w.loaded());

    w.window.setWindowState([] {
        RepoWindowState s;
        s.showCreateSheet = true;
        return s;
    }());
    auto* create = w.sheet<CreateBookmarkSheet>(Slot::createBookmark);
    ASSERT_TRUE(create);
    QTest::keyClicks(create->nameField(), "at-other");
    create->option(CreateBookmarkForm::StartingPoint::specificRevision)->click();
    QTest::keyClicks(create->revisionField(), "other");
    create->enableToggle()->setChecked(false);
    create->createButton()->click();
    EXPECT_FALSE(w.window.windowState().showCreateSheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.tryJJ({"log", "-r", "at-other"}).exitCode == 0; }, 30'000));
    EXPECT_EQ(fixture.repo.commitId("at-other"), fixture.repo.commitId("other"));
    ASSERT_TRUE(w.settled());

    // Carve the first of the working copy's two hunks into a new bookmark.
    w.window.setWindowState([] {
        RepoWindowState s;
        s.showCreateSheet = true;
        return s;
    }());
    create = w.sheet<CreateBookmarkSheet>(Slot::createBookmark);
    ASSERT_TRUE(create);
    ASSERT_TRUE(QTest::qWaitFor([&] { return create->form().carveAvailable(); }, 30'000));
    QTest::keyClicks(create->nameField(), "carved");
    create->option(CreateBookmarkForm::StartingPoint::carveWorkingCopy)->click();
    ASSERT_TRUE(create->hunkList()->hunkBox("a.txt", 0));
    create->hunkList()->hunkBox("a.txt", 0)->click();
    create->createButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.tryJJ({"log", "-r", "carved"}).exitCode == 0; }, 30'000));
    ASSERT_TRUE(w.settled());
    EXPECT_FALSE(w.window.viewModel()->mutationError()) << w.window.viewModel()->mutationError()->toStdString();
    const QString carved = fixture.diffOf("carved");
    EXPECT_TRUE(carved.contains("+wc three")) << carved.toStdString();
    EXPECT_FALSE(carved.contains("wc twenty-seven")) << carved.toStdString();
    const QString left = fixture.diffOf("@");
    EXPECT_TRUE(left.contains("+wc twenty-seven")) << left.toStdString();
    EXPECT_FALSE(left.contains("wc three")) << left.toStdString();
}

TEST(SheetSubmissions, SplitACommitByHunks)
{
    SheetRepo fixture;
    Window w(fixture.repo.root());
    ASSERT_TRUE(w.loaded());
    const QString featChange = fixture.repo.changeId("feat");

    w.window.handleCommitAction(CommitAction::split, w.tipOf("feat"));
    auto* split = w.sheet<SplitCommitSheet>(Slot::splitCommit);
    ASSERT_TRUE(split);
    EXPECT_TRUE(QTest::qWaitFor([&] { return split->fileList()->fileBox("a.txt") != nullptr; }, 30'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return split->hunksSwitch()->isVisible(); }, 30'000));
    split->hunksSwitch()->click();
    ASSERT_TRUE(split->hunkList()->hunkBox("a.txt", 1));
    split->hunkList()->hunkBox("a.txt", 0)->click();
    split->splitButton()->click();
    EXPECT_FALSE(w.window.windowState().splitTarget);

    // The change keeps the checked hunk; the rest moved into a new commit on top of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.diffOf(featChange).contains("twenty-eight"); }, 30'000));
    ASSERT_TRUE(w.settled());
    EXPECT_TRUE(fixture.diffOf(featChange).contains("+feat two"));
    const QStringList children = fixture.repo.log("children(" + featChange + ") ~ child", "change_id");
    ASSERT_EQ(children.size(), 1) << fixture.repo.jj({"log"}).toStdString();
    const QString moved = fixture.diffOf(children[0]);
    EXPECT_TRUE(moved.contains("+feat twenty-eight")) << moved.toStdString();
    EXPECT_FALSE(moved.contains("feat two")) << moved.toStdString();
}

TEST(SheetSubmissions, RenameDescribeRebaseAndRestore)
{
    SheetRepo fixture;
    Window w(fixture.repo.root());
    ASSERT_TRUE(w.loaded());
    const QString beforeRename = fixture.repo.operationId();

    // Rename.
    w.window.handleBookmarkAction(BookmarkAction::Simple::rename, w.bookmark("other"));
    auto* rename = w.sheet<RenameBookmarkSheet>(Slot::renameBookmark);
    ASSERT_TRUE(rename);
    rename->nameField()->setText("renamed");
    rename->renameButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.tryJJ({"log", "-r", "renamed"}).exitCode == 0; }, 30'000));
    ASSERT_TRUE(w.settled());

    // The editor holds the description as written, without the line feed jj ends it with: text typed at
    // its end continues the same line, and the saved description is that one line.
    w.window.handleCommitAction(CommitAction::describe, w.tipOf("child"));
    auto* describe = w.sheet<DescribeCommitSheet>(Slot::describeCommit);
    ASSERT_TRUE(describe);
    EXPECT_EQ(describe->editor()->toPlainText(), "child work");
    EXPECT_FALSE(describe->saveButton()->isEnabled());
    describe->editor()->setFocus();
    QTest::keyClick(describe->editor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(describe->editor(), " and more");
    QTest::keyClick(describe->editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.repo.log("child", "description.first_line()") != QStringList{"child work"}; }, 30'000));
    EXPECT_EQ(fixture.repo.log("child", "description").join("\n"), "child work and more\n");
    ASSERT_TRUE(w.settled());

    // Describe with a text jj could take for an option: it is stored as typed.
    w.window.handleCommitAction(CommitAction::describe, w.tipOf("feat"));
    describe = w.sheet<DescribeCommitSheet>(Slot::describeCommit);
    ASSERT_TRUE(describe);
    EXPECT_EQ(describe->editor()->toPlainText(), "feat work");
    describe->editor()->setPlainText("--help me\n\nbody");
    describe->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.log("feat", "description.first_line()") == QStringList{"--help me"}; }, 30'000))
        << fixture.repo.log("feat", "description.first_line()").join("|").toStdString();
    EXPECT_EQ(fixture.repo.log("feat", "description").join("\n"), "--help me\n\nbody\n");
    ASSERT_TRUE(w.settled());

    // Rebase: the bookmark's own dependents are no targets.
    w.window.handleBookmarkAction(BookmarkAction::Simple::rebase, w.bookmark("feat"));
    auto* rebase = w.sheet<RebaseBookmarkSheet>(Slot::rebaseBookmark);
    ASSERT_TRUE(rebase);
    EXPECT_EQ(rebase->targets().filter("child"), QStringList{});
    EXPECT_FALSE(rebase->targets().contains("feat"));
    // What moves is what the rebase's own checks say: feat's commit and child's on it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return rebase->previewText() == "2 commits will be rebased\nfeat's children: child"; }, 30'000))
        << rebase->previewText().toStdString();
    rebase->reject();
    EXPECT_FALSE(w.window.windowState().rebaseTarget);

    w.window.handleBookmarkAction(BookmarkAction::Simple::rebase, w.bookmark("renamed"));
    rebase = w.sheet<RebaseBookmarkSheet>(Slot::rebaseBookmark);
    ASSERT_TRUE(rebase);
    EXPECT_EQ(rebase->currentRowTarget(), QString("trunk()"));
    ASSERT_TRUE(rebase->targetRow("feat"));
    rebase->targetRow("feat")->click();
    // "Rebase" waits for the rebase's own checks of the chosen target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rebase->rebaseButton()->isEnabled(); }, 30'000))
        << rebase->refusalText().toStdString();
    rebase->rebaseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.repo.log("parents(renamed)", "commit_id") == QStringList{fixture.repo.commitId("feat")}; },
        30'000));
    ASSERT_TRUE(w.settled());

    // Restoring to the operation before the rename asks first; Confirm restores.
    const QString current = fixture.repo.operationId();
    w.window.modals()->restore(JJOp{beforeRename, "before", ""}, current);
    // The alert comes once the workspaces the restore would drop are read.
    ConfirmationAlert* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = w.window.confirmationAlert()) != nullptr; }, 30'000));
    EXPECT_EQ(alert->title(), "Restore to " + beforeRename.left(12) + "?");
    alert->confirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.tryJJ({"log", "-r", "other"}).exitCode == 0; }, 30'000));
    EXPECT_NE(fixture.repo.tryJJ({"log", "-r", "renamed"}).exitCode, 0);
}

TEST(SheetSubmissions, ARefusedDescriptionComesBackUntilOneIsSaved)
{
    SheetRepo fixture;
    Window w(fixture.repo.root());
    ASSERT_TRUE(w.loaded());
    const JJCommit other = w.tipOf("other");

    // The commit is abandoned behind the window's back: jj refuses to describe it.
    w.window.handleCommitAction(CommitAction::describe, other);
    auto* describe = w.sheet<DescribeCommitSheet>(Slot::describeCommit);
    ASSERT_TRUE(describe);
    fixture.repo.jj({"abandon", other.changeID});
    describe->editor()->setPlainText("kept text");
    describe->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.viewModel()->mutationError().has_value(); }, 30'000));
    ASSERT_TRUE(w.settled());

    w.window.handleCommitAction(CommitAction::describe, other);
    describe = w.sheet<DescribeCommitSheet>(Slot::describeCommit);
    ASSERT_TRUE(describe);
    EXPECT_EQ(describe->editor()->toPlainText(), "kept text");
    EXPECT_TRUE(describe->saveButton()->isEnabled());
    describe->reject();

    // Once a description of that change is saved, the draft is gone.
    fixture.repo.jj({"undo"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.tryJJ({"log", "-r", other.changeID}).exitCode == 0; }));
    w.window.handleCommitAction(CommitAction::describe, other);
    describe = w.sheet<DescribeCommitSheet>(Slot::describeCommit);
    ASSERT_TRUE(describe);
    describe->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.repo.log(other.changeID, "description.first_line()") == QStringList{"kept text"}; },
                                30'000));
    ASSERT_TRUE(w.settled());
    EXPECT_FALSE(w.window.modals()->drafts().draft(SheetDrafts::Kind::description, other.changeID));
}
