// The force-push, pull-request, conflict, tag and one-off naming sheets in a repository window
// over the real jj: opened by the window's own actions, answered as a user would, and checked in
// the repository, the remote, the stored settings and the calls of a stand-in gh.
#include "app/sheets/AddTagSheet.h"
#include "app/sheets/ConflictResolveSheet.h"
#include "app/sheets/CreatePRSheet.h"
#include "app/sheets/ForcePushWarningSheet.h"
#include "app/sheets/PromoteOneOffSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/BackgroundJoiner.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoWindow.h"
#include "app/window/BoardView.h"
#include "app/viewmodel/SelectionStore.h"

#include "feature/session/DesktopLinks.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/FakeGh.h"
#include "support/ProcessEnded.h"
#include "support/TestRepo.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kelvo;
using namespace kelvo::test;

namespace {

constexpr int slow = 60'000;

struct Window {
    RepoWindow window;

    explicit Window(const QString& root) : window(root)
    {
        window.resize(1100, 700);
        window.show();
    }
    RepoViewModel& vm() { return *window.viewModel(); }
    bool loaded()
    {
        return QTest::qWaitFor([&] { return vm().repoState() && !vm().isLoading(); }, slow);
    }
    template <class Sheet>
    Sheet* waitForSheet(RepoModals::Slot slot)
    {
        Sheet* sheet = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                sheet = qobject_cast<Sheet*>(window.modals()->dialog(slot));
                return sheet && sheet->isVisible();
            },
            slow);
        return shown ? sheet : nullptr;
    }
    std::optional<Bookmark> bookmark(const QString& name)
    {
        const auto& bookmarks = vm().repoState()->bookmarks;
        const auto it = bookmarks.find(name);
        return it == bookmarks.end() ? std::nullopt : std::optional<Bookmark>(it->second);
    }
    bool idle()
    {
        return QTest::qWaitFor([&] { return !vm().isMutating() && vm().pushInFlight().empty(); }, slow);
    }
};

QString remoteCommit(const TestRepo& repo, const QString& branch)
{
    return run("git", {"--git-dir", repo.remotePath(), "rev-parse", "refs/heads/" + branch}, repo.root()).out.trimmed();
}


// Makes the working copy a merge of two sides that each rewrote c.txt: c.txt is conflicted; returns
// the conflict as jj wrote it there.
QByteArray mergeConflictedInC(TestRepo& repo)
{
    repo.commit("base", {{"c.txt", "base\n"}});
    const QString base = repo.changeId("@-");
    const QString left = repo.commit("left", {{"c.txt", "left\n"}});
    repo.newChange({base});
    const QString right = repo.commit("right", {{"c.txt", "right\n"}});
    repo.newChange({left, right});
    return repo.readFile("c.txt");
}

} // namespace

TEST(SheetsWithJJ, ForcePushWarningCancelKeepsTheRemoteAndForcePushOverwritesIt)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature one", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.push("feat");
    const QString pushed = remoteCommit(repo, "feat");
    // Rewording the pushed commit leaves the bookmark diverged from its remote.
    repo.describe("feature one, reworded", "feat");

    Window w(repo.root());
    ASSERT_TRUE(w.loaded());
    const auto push = [&] {
        w.window.handleBookmarkAction(BookmarkAction::Simple::push, *w.bookmark("feat"));
        return w.waitForSheet<ForcePushWarningSheet>(RepoModals::Slot::forcePushWarning);
    };

    ForcePushWarningSheet* sheet = push();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "Force push feat");
    EXPECT_EQ(sheet->messageLabel()->text(),
              "Remote and local have diverged: 1 commit ahead, 1 commit behind. Force pushing will overwrite the 1 "
              "remote commit with your local version.");
    // Return is Cancel: nothing is pushed and the warning is gone.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm().forcePushConfirmation(); }, slow));
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(remoteCommit(repo, "feat"), pushed);

    sheet = push();
    ASSERT_NE(sheet, nullptr);
    sheet->forcePushButton()->click();
    const QString local = repo.commitId("feat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return remoteCommit(repo, "feat") == local; }, slow));
    ASSERT_TRUE(w.idle());
    EXPECT_FALSE(w.vm().pushError()) << w.vm().pushError()->toStdString();
    EXPECT_FALSE(w.vm().forcePushConfirmation());
    EXPECT_EQ(w.window.modals()->dialog(RepoModals::Slot::forcePushWarning), nullptr);
}

// jj refuses to push a conflicted commit: the activity area leads with jj's own reason, whole,
// and its details hold that reason and the command that failed, selectable.
TEST(SheetsWithJJ, ARefusedPushShowsJJsReasonNotJustTheCommand)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("left", {{"a.txt", "left\n"}});
    const QString left = repo.changeId("@-");
    repo.newChange({"main"});
    repo.commit("right", {{"a.txt", "right\n"}});
    const QString right = repo.changeId("@-");
    repo.newChange({left, right}, "merge of both");
    repo.createBookmark("fix-x", "@");
    repo.newChange({"main"});

    Window w(repo.root());
    ASSERT_TRUE(w.loaded());
    w.window.handleBookmarkAction(BookmarkAction::Simple::push, *w.bookmark("fix-x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm().pushError().has_value(); }, slow));
    ASSERT_TRUE(w.idle());
    const QString error = *w.vm().pushError();
    ASSERT_TRUE(error.contains("since it has conflicts")) << error.toStdString();

    ActivityStatusView* activity = w.window.activity();
    QPushButton* line = activity->errorButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 5'000));
    EXPECT_TRUE(line->text().startsWith("Won't push commit")) << line->text().toStdString();
    EXPECT_TRUE(line->text().contains("since it has conflicts")) << line->text().toStdString();
    QTest::mouseClick(line, Qt::LeftButton);
    QLabel* details = activity->errorDetails();
    ASSERT_TRUE(QTest::qWaitFor([&] { return details->isVisible(); }, 5'000));
    EXPECT_TRUE(details->text().startsWith("Won't push commit")) << details->text().toStdString();
    EXPECT_TRUE(details->text().contains("since it has conflicts"));
    EXPECT_TRUE(details->text().contains("jj git push")) << "the command that failed follows the reason";
    EXPECT_EQ(details->textFormat(), Qt::PlainText);
    EXPECT_TRUE(details->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

// A pushed "feat" one commit above a pushed "main", with the working copy moved off it onto main and
// "feat" pinned, so that it has a column of its own.
static void pushPinnedFeat(TestRepo& repo)
{
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("login form", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.push("feat");
    repo.newChange({"main"});
    BookmarkSettings pinned;
    pinned.pinned = true;
    BookmarkSettingsStore(repo.root()).set(pinned, "feat");
}

// gh prints the new pull request's address; its list may not know it yet. The address is opened
// all the same, the error of the attempt before it leaves the status area, and the window shows the
// pull request and says it was created; that no browser took the address is said there too.
TEST(SheetsWithJJ, ACreatedPullRequestIsOpenedByItsPrintedAddressAndClearsTheEarlierError)
{
    TestRepo repo(TestRepo::Remote::Origin);
    pushPinnedFeat(repo);
    QList<QUrl> opened;
    // As a desktop without a browser answers.
    RepoViewModel::setUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return QtFuture::makeReadyFuture(false);
    });

    auto gh = std::make_unique<FakeGh>();
    gh->respond({"--version"}, "gh version 2.0.0\n");
    gh->respond({"pr", "create"}, {}, 1, "pull request create failed: HTTP 502\n");
    gh->respond({"pr", "list"}, "[]");
    Window w(repo.root());
    ASSERT_TRUE(w.loaded());
    auto* status = w.window.findChild<ActivityStatusView*>();
    ASSERT_TRUE(status);
    const auto create = [&] {
        w.window.handleBookmarkAction(BookmarkAction::Simple::createPR, *w.bookmark("feat"));
        auto* sheet = w.waitForSheet<CreatePRSheet>(RepoModals::Slot::createPullRequest);
        ASSERT_NE(sheet, nullptr);
        sheet->titleField()->setText("Login form");
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    };

    create();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm().mutationError().has_value(); }, slow));
    ASSERT_TRUE(w.idle());
    EXPECT_TRUE(status->errorButton()->isVisible());

    // gh creates it and prints its address, but its list answers nothing yet.
    gh.reset();
    gh = std::make_unique<FakeGh>();
    gh->respond({"pr", "create"}, "Creating pull request for feat into main in o/r\n\nhttps://github.com/o/r/pull/9\n");
    gh->respond({"pr", "list"}, "[]");
    create();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, slow))
        << (w.vm().mutationError() ? w.vm().mutationError()->toStdString() : "");
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://github.com/o/r/pull/9")});
    ASSERT_TRUE(w.idle());
    EXPECT_FALSE(w.vm().mutationError()) << w.vm().mutationError()->toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(status->errorButton()->isVisible());

    // The badge and "View Pull Request" instead of "Create", though gh's list still answers nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* column = w.window.board()->column("bm:feat");
            return column && column->findChild<QWidget*>("prBadge");
        },
        slow));
    ASSERT_EQ(w.vm().prStatuses().count("feat"), 1u);
    EXPECT_EQ(w.vm().prStatuses().at("feat").number, 9);
    w.window.selection()->selectBookmark(QString("feat"), ColumnID::bookmark("feat"), {});
    QStringList items;
    for (QAction* action : w.window.bookmarkMenuActions())
        items.append(action->text());
    EXPECT_TRUE(items.contains("View Pull Request")) << items.join(", ").toStdString();
    EXPECT_FALSE(items.contains(QStringLiteral("Create Pull Request\u2026"))) << items.join(", ").toStdString();
    // The window says so, and that the page could not be opened, with its address.
    QCoreApplication::processEvents();
    EXPECT_EQ(status->line().kind, ActivityLine::Kind::partial);
    EXPECT_EQ(status->partialButton()->toolTip(),
              "Created pull request #9 for feat. No browser could be opened: the page is at "
              "https://github.com/o/r/pull/9");
    // A refresh keeps it: the window knows what gh reported.
    const QFuture<void> refreshed = w.vm().refreshPRStatuses(false, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.isFinished(); }, slow));
    EXPECT_EQ(w.vm().prStatuses().count("feat"), 1u);
    RepoViewModel::setUrlOpener({});
}

// Whether a browser opened is what the desktop's opener says once it ends, not that it started: on a
// desktop with no browser xdg-open finds no method and exits 3, and the window says so with the
// page's address; an opener that takes the address leaves only the word that the pull request was
// created.
TEST(SheetsWithJJ, ACreatedPullRequestWhoseBrowserDidNotOpenIsSaid)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("xdg-open").isEmpty()) << "xdg-open (xdg-utils) is not installed";
    // A desktop with no browser, whatever the machine running the test has: no desktop session for
    // xdg-open to hand over to, and the browser it is told to use fails.
    const char* session[] = {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER"};
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const char* name : session) {
        saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qunsetenv(name);
    }
    qputenv("BROWSER", "false");
    // A stand-in for a desktop whose browser takes the address.
    QTemporaryDir fakeDesktop;
    const QString openedFile = fakeDesktop.filePath("opened");
    {
        QFile script(fakeDesktop.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedFile.toUtf8() + "'\nexit 0\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    RepoViewModel::setUrlOpener(&DesktopLinks::open);
    const QString page = "https://github.com/o/r/pull/9";
    const struct {
        const char* name;
        bool browser;
    } cases[] = {{"xdg-open finds no browser", false}, {"a browser takes the address", true}};
    for (const auto& c : cases) {
        std::unique_ptr<PathPrepend> desktop;
        if (c.browser)
            desktop = std::make_unique<PathPrepend>(fakeDesktop.path());
        TestRepo repo(TestRepo::Remote::Origin);
        pushPinnedFeat(repo);
        FakeGh gh;
        gh.respond({"--version"}, "gh version 2.0.0\n");
        gh.respond({"pr", "create"}, "Creating pull request for feat into main in o/r\n\n" + page.toUtf8() + "\n");
        gh.respond({"pr", "list"}, "[]");
        std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root()})));
        window->resize(1100, 700);
        window->show();
        RepoViewModel& vm = *window->viewModel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.repoState() && !vm.isLoading(); }, slow)) << c.name;
        window->handleBookmarkAction(BookmarkAction::Simple::createPR, vm.repoState()->bookmarks.at("feat"));
        auto* sheet = qobject_cast<CreatePRSheet*>(window->modals()->dialog(RepoModals::Slot::createPullRequest));
        ASSERT_TRUE(sheet) << c.name;
        sheet->titleField()->setText("Login form");
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        if (c.browser) {
            // The shell makes the file before it writes the line: the whole line is waited for.
            QByteArray opened;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QFile file(openedFile);
                    opened = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                    return opened.endsWith('\n');
                },
                slow))
                << c.name;
            EXPECT_EQ(opened, page.toUtf8() + "\n") << c.name;
            // The opener's answer comes back to the window once it has ended.
            QTest::qWait(500);
            EXPECT_EQ(vm.toastMessage(), std::optional<QString>("Created pull request #9 for feat.")) << c.name;
            EXPECT_FALSE(vm.partialNotice()) << c.name << ": " << vm.partialNotice()->toStdString();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return vm.partialNotice().has_value(); }, slow)) << c.name;
            EXPECT_EQ(*vm.partialNotice(),
                      "Created pull request #9 for feat. No browser could be opened: the page is at " + page)
                << c.name;
            QApplication::processEvents();
            EXPECT_EQ(window->findChild<ActivityStatusView*>()->line().kind, ActivityLine::Kind::partial) << c.name;
        }
        EXPECT_EQ(vm.prStatuses().count("feat"), 1u) << c.name;
    }
    RepoViewModel::setUrlOpener({});
    for (const auto& [name, value] : saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

TEST(SheetsWithJJ, PullRequestTextRefusedByGhIsKeptAndSentAgainAsTyped)
{
    TestRepo repo(TestRepo::Remote::Origin);
    pushPinnedFeat(repo);
    QList<QUrl> opened;
    RepoViewModel::setUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return QtFuture::makeReadyFuture(true);
    });

    auto gh = std::make_unique<FakeGh>();
    gh->respond({"--version"}, "gh version 2.0.0\n");
    gh->respond({"pr", "create"}, {}, 1, "pull request create failed: GraphQL: No commits between main and feat\n");
    gh->respond({"pr", "list"}, "[]");
    Window w(repo.root());
    ASSERT_TRUE(w.loaded());
    const auto open = [&] {
        w.window.handleBookmarkAction(BookmarkAction::Simple::createPR, *w.bookmark("feat"));
        return w.waitForSheet<CreatePRSheet>(RepoModals::Slot::createPullRequest);
    };

    CreatePRSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->baseField()->text(), "main");
    sheet->titleField()->setText("-x  Login form ");
    QTest::keyClicks(sheet->bodyEditor(), "--help");
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm().mutationError().has_value(); }, slow));
    EXPECT_TRUE(w.vm().mutationError()->contains("No commits between")) << w.vm().mutationError()->toStdString();
    std::vector<QStringList> calls = gh->invocations();
    const auto create = std::find_if(calls.begin(), calls.end(), [](const QStringList& c) { return c.value(1) == "create"; });
    ASSERT_NE(create, calls.end());
    EXPECT_TRUE(create->contains("--title=-x  Login form ")) << create->join(' ').toStdString();
    EXPECT_TRUE(create->contains("--body=--help")) << create->join(' ').toStdString();
    EXPECT_FALSE(create->contains("--draft"));

    // gh answers now: the sheet opens with the kept text, and the created pull request is opened.
    gh.reset();
    gh = std::make_unique<FakeGh>();
    gh->respond({"pr", "create"}, "https://github.com/o/r/pull/8\n");
    gh->respond({"pr", "list", "--head", "feat"},
                R"([{"number":8,"url":"https://github.com/o/r/pull/8","state":"OPEN","isDraft":true,)"
                R"("title":"-x  Login form ","reviewDecision":"","comments":[]}])");
    gh->respond({"pr", "list"}, "[]");
    sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleField()->text(), "-x  Login form ");
    EXPECT_EQ(sheet->bodyEditor()->toPlainText(), "--help");
    sheet->draftToggle()->click();
    sheet->createButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, slow));
    EXPECT_EQ(opened.first(), QUrl("https://github.com/o/r/pull/8"));
    calls = gh->invocations();
    const auto created =
        std::find_if(calls.begin(), calls.end(), [](const QStringList& c) { return c.value(1) == "create"; });
    ASSERT_NE(created, calls.end());
    EXPECT_TRUE(created->contains("--draft"));

    // The window asks gh about the new pull request at once (its cached "none" would hide it): the
    // column shows the badge and the Bookmark menu offers to view it instead of creating another.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm().prStatuses().count("feat") > 0; }, slow));
    EXPECT_EQ(w.vm().prStatuses().at("feat").number, 8);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* column = w.window.board()->column("bm:feat");
            return column && column->findChild<QWidget*>("prBadge");
        },
        slow));
    w.window.selection()->selectBookmark(QString("feat"), ColumnID::bookmark("feat"), {});
    QStringList items;
    for (QAction* action : w.window.bookmarkMenuActions())
        items.append(action->text());
    EXPECT_TRUE(items.contains("View Pull Request")) << items.join(", ").toStdString();
    EXPECT_FALSE(items.contains(QStringLiteral("Create Pull Request\u2026"))) << items.join(", ").toStdString();
    RepoViewModel::setUrlOpener({});
}

TEST(SheetsWithJJ, ConflictsResolveInTheMergeToolWithNoInputAndTheTerminalToolIsRefused)
{
    TestRepo repo;
    repo.commit("base", {{"notes/a b.txt", "base\n"}, {"b.txt", "base\n"}});
    const QString base = repo.changeId("@-");
    const QString left = repo.commit("left", {{"notes/a b.txt", "left\n"}, {"b.txt", "left\n"}});
    repo.newChange({base});
    const QString right = repo.commit("right", {{"notes/a b.txt", "right\n"}, {"b.txt", "right\n"}});
    repo.newChange({left, right});
    // The tool refuses to run when anything can be read from its standard input, and writes a
    // resolution otherwise.
    const QString tool = repo.scratchDir() + "/merge-tool";
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif read -r line; then exit 3; fi\nprintf 'resolved\\n' > \"$4\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    repo.jj({"config", "set", "--repo", "merge-tools.kelvo-test.program", tool});
    repo.jj({"config", "set", "--repo", "merge-tools.kelvo-test.merge-args",
             R"(["$base", "$left", "$right", "$output"])"});
    repo.jj({"config", "set", "--repo", "ui.merge-editor", "kelvo-test"});

    Window w(repo.root());
    ASSERT_TRUE(w.loaded());
    ASSERT_EQ(w.vm().conflictedFiles(), QStringList({"b.txt", "notes/a b.txt"}));
    // The window's conflicts entry opens the sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.activity()->conflictsButton()->isVisible(); }, slow));
    w.window.activity()->conflictsButton()->click();
    auto* sheet = w.waitForSheet<ConflictResolveSheet>(RepoModals::Slot::conflictResolve);
    ASSERT_NE(sheet, nullptr);
    sheet->resolveButton("notes/a b.txt")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->conflictedFiles() == QStringList{"b.txt"}; }, slow));
    EXPECT_EQ(repo.readFile("notes/a b.txt"), "resolved\n");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(w.vm().mutationError());

    // jj's own merge editor is a terminal interface: refused with a message, the file untouched.
    repo.jj({"config", "set", "--repo", "ui.merge-editor", ":builtin"});
    sheet->resolveButton("b.txt")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.vm().mutationError().has_value(); }, slow));
    EXPECT_TRUE(w.vm().mutationError()->contains("built-in merge editor runs in a terminal"))
        << w.vm().mutationError()->toStdString();
    EXPECT_EQ(w.vm().conflictedFiles(), QStringList{"b.txt"});
    sheet->doneButton()->click();
    EXPECT_FALSE(w.window.windowState().showConflictSheet);
}

// A merge tool that never comes back (as one waiting on a terminal would) holds the resolve until
// the user stops it: the tool and what it started end, and the file stays conflicted.
TEST(SheetsWithJJ, AMergeToolThatNeverReturnsIsStoppedWithWhatItStarted)
{
    TestRepo repo;
    const QByteArray conflicted = mergeConflictedInC(repo);
    const QString pids = repo.scratchDir() + "/pids";
    const QString tool = repo.scratchDir() + "/merge-tool";
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 300 &\necho $$ $! > '" + pids.toUtf8() + ".tmp'\nmv '" + pids.toUtf8() + ".tmp' '"
                 + pids.toUtf8() + "'\nwait\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    repo.jj({"config", "set", "--repo", "merge-tools.hangs.program", tool});
    repo.jj({"config", "set", "--repo", "merge-tools.hangs.merge-args", R"(["$output"])"});
    repo.jj({"config", "set", "--repo", "ui.merge-editor", "hangs"});

    Window w(repo.root());
    ASSERT_TRUE(w.loaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.activity()->conflictsButton()->isVisible(); }, slow));
    w.window.activity()->conflictsButton()->click();
    auto* sheet = w.waitForSheet<ConflictResolveSheet>(RepoModals::Slot::conflictResolve);
    ASSERT_NE(sheet, nullptr);
    sheet->resolveButton("c.txt")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pids); }, slow));
    EXPECT_EQ(sheet->runningTool(), QString("c.txt"));
    ASSERT_TRUE(sheet->stopButton()->isVisible());
    QFile pidFile(pids);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = pidFile.readAll().trimmed().split(' ');
    ASSERT_EQ(started.size(), 2);

    sheet->stopButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->runningTool(); }, slow));
    EXPECT_TRUE(w.vm().toastMessage() && w.vm().toastMessage()->contains("Stopped the merge tool"));
    // Ended, the tool and the process it started.
    for (const QByteArray& pid : started)
        EXPECT_TRUE(QTest::qWaitFor([&] { return test::processEnded(pid); }, 5'000)) << pid.toStdString();
    EXPECT_EQ(repo.readFile("c.txt"), conflicted);
    EXPECT_EQ(w.vm().conflictedFiles(), QStringList{"c.txt"});
    EXPECT_FALSE(w.vm().mutationError());
}

// Closing the window while a merge tool runs ends the tool and everything it started (the tool
// here starts a child, then sleeps), and leaves the file as it was: the window does not wait for
// the tool, and no process of it is left behind. The tool is set as a user sets one, in the
// repository's configuration file.
TEST(SheetsWithJJ, ClosingTheWindowWhileAMergeToolRunsLeavesNoProcessBehind)
{
    TestRepo repo;
    const QByteArray conflicted = mergeConflictedInC(repo);
    const QString started = repo.scratchDir() + "/started";
    const QString tool = repo.scratchDir() + "/slow-merge";
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 300 &\nread -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
                 "echo $sid $$ $! > '" + started.toUtf8() + ".tmp'\nmv '" + started.toUtf8() + ".tmp' '"
                 + started.toUtf8() + "'\nsleep 300\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    const QString configPath = repo.jj({"config", "path", "--repo"}).trimmed();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(configPath).path()));
    QFile config(configPath);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Append));
    config.write("[ui]\nmerge-editor = \"slow\"\n\n[merge-tools.slow]\nprogram = \"" + tool.toUtf8()
                 + "\"\nmerge-args = [\"$output\"]\n");
    config.close();

    auto* window = new RepoWindow(repo.root());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(1100, 700);
    window->show();
    const QPointer<RepoWindow> alive(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); },
                                slow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->conflictsButton()->isVisible(); }, slow));
    window->activity()->conflictsButton()->click();
    ConflictResolveSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = qobject_cast<ConflictResolveSheet*>(window->modals()->dialog(RepoModals::Slot::conflictResolve));
            return sheet && sheet->isVisible();
        },
        slow));
    sheet->resolveButton("c.txt")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, slow));
    QFile startedFile(started);
    ASSERT_TRUE(startedFile.open(QIODevice::ReadOnly));
    const QByteArrayList ids = startedFile.readAll().trimmed().split(' ');
    ASSERT_EQ(ids.size(), 3);
    const QByteArray session = ids[0];
    // jj, the tool and its child at least (the sleep the tool waits in may not have started yet).
    ASSERT_GE(test::processesLeftInSession(session).size(), 3) << session.toStdString();

    QElapsedTimer closing;
    closing.start();
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, slow));
    // Not a speed measure: far below the tool's five minutes, which a closing that waited would take.
    EXPECT_LT(closing.elapsed(), 60'000);
    const bool noneLeft = QTest::qWaitFor([&] { return test::processesLeftInSession(session).isEmpty(); }, 10'000);
    const QByteArrayList leftBehind = test::processesLeftInSession(session);
    for (const QByteArray& pid : ids.mid(1))
        EXPECT_TRUE(test::processEnded(pid)) << pid.toStdString();
    // A failure must not hold the run for the tool's five minutes.
    for (const QByteArray& pid : leftBehind)
        ::kill(pid.toInt(), SIGKILL);
    EXPECT_TRUE(noneLeft) << leftBehind.join(' ').toStdString();
    BackgroundJoiner::shared().joinAll();
    EXPECT_EQ(repo.readFile("c.txt"), conflicted);
    EXPECT_EQ(repo.jj({"resolve", "--list"}).section(' ', 0, 0).trimmed(), "c.txt");
}

TEST(SheetsWithJJ, NamingOneOffWorkAndAddingTwoTagsInQuickSuccession)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.newChange({"main"}, "one-off idea\n\nsketch");
    repo.writeFile("idea.txt", "idea\n");
    const QString idea = repo.changeId("@");
    repo.newChange({"main"});

    Window w(repo.root());
    ASSERT_TRUE(w.loaded());
    std::optional<OrphanWIP> tip;
    for (const OneOffLane& lane : w.vm().board().oneOffLanes)
        if (lane.tip.changeID == idea)
            tip = lane.tip;
    ASSERT_TRUE(tip);
    RepoWindowState state = w.window.windowState();
    state.promoteOneOffTarget = tip;
    w.window.setWindowState(state);
    auto* naming = w.waitForSheet<PromoteOneOffSheet>(RepoModals::Slot::promoteOneOff);
    ASSERT_NE(naming, nullptr);
    QTest::keyClicks(naming->nameField(), "main");
    EXPECT_FALSE(naming->createButton()->isEnabled());
    naming->nameField()->setText("  idea  ");
    QTest::keyClick(naming->nameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bookmark("idea").has_value(); }, slow));
    EXPECT_EQ(w.bookmark("idea")->changeIDs, QStringList{idea});

    // Two tags, the second typed before the first has been stored: both stay.
    for (const char* tag : {"  ui  ", "backend"}) {
        w.window.handleBookmarkAction(BookmarkAction::Simple::addTag, *w.bookmark("idea"));
        auto* sheet = w.waitForSheet<AddTagSheet>(RepoModals::Slot::addTag);
        ASSERT_NE(sheet, nullptr);
        QTest::keyClicks(sheet->tagField(), tag);
        QTest::keyClick(sheet->tagField(), Qt::Key_Return);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto it = w.vm().settingsByName().find("idea");
            return it != w.vm().settingsByName().end() && it->second.tags == QStringList({"backend", "ui"});
        },
        slow))
        << (w.vm().settingsByName().count("idea") ? w.vm().settingsByName().at("idea").tags.join(",").toStdString()
                                                  : std::string("no settings"))
        << " "
        << w.vm().mutationError().value_or("").toStdString();
    EXPECT_FALSE(w.vm().mutationError());

    // Another window stores a tag this one has not read yet; adding the same tag here keeps it: an
    // addition is merged with the tags as stored, never sent as a toggle.
    BookmarkSettingsStore(repo.root()).update("idea", BookmarkSettings{}, [](BookmarkSettings& settings) {
        settings.tags = {"backend", "shared", "ui"};
        return true;
    });
    w.window.handleBookmarkAction(BookmarkAction::Simple::addTag, *w.bookmark("idea"));
    auto* sheet = w.waitForSheet<AddTagSheet>(RepoModals::Slot::addTag);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->tagField(), "shared");
    QTest::keyClick(sheet->tagField(), Qt::Key_Return);
    ASSERT_TRUE(w.idle());
    QTest::qWait(200);
    ASSERT_TRUE(w.idle());
    EXPECT_EQ(BookmarkSettingsStore(repo.root()).settings("idea").value_or(BookmarkSettings{}).tags,
              QStringList({"backend", "shared", "ui"}));
}
