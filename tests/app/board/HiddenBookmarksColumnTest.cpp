// The hidden bookmarks column as the user drives it: typing a search or a revset, walking the rows
// with the keyboard, the context menu's actions and the in-place rename, against a view model whose
// commands go to a stand-in session.
#include "app/board/HiddenBookmarksColumn.h"
#include "app/links/CommitDescriptionText.h"

#include "app/viewmodel/BoardFixture.h"
#include "app/viewmodel/FakeWindowSession.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"

#include "ZUVer/links/CommitLinkPreferences.h"
#include "ZUVer/persistence/Preferences.h"

#include "support/StderrCapture.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Builds the repository used by the column's tests. Everything hangs off T: feat is placed in the
// default workspace and so is on the board, hidden and stack are local bookmarks no workspace
// includes, r1 carries one remote bookmark per remote, and the orphan l1 becomes the entry
// one-off/kl1. The expected lists and counts below depend on this set, so a bookmark added here
// changes them.
RepoState state()
{
    RepoState s;
    add(s, commit("T"));
    add(s, commit("f1", {"T"}));
    add(s, commit("l1", {"T"}));
    add(s, commit("s1", {"T"}));
    // The description is set before the commit is added. Its two references, ZEP-42 and #7, are
    // what the link tests look for on the rows of stack.
    JJCommit s2 = commit("s2", {"s1"});
    s2.description = "Wire the parser, fixes ZEP-42 and #7\n";
    add(s, s2);
    JJCommit remote = commit("r1", {"T"});
    remote.remoteBookmarks.append(JJCommitRef{"review", QString("origin"), {"r1"}, std::nullopt});
    remote.remoteBookmarks.append(JJCommitRef{"review", QString("fork"), {"r1"}, std::nullopt});
    add(s, remote);
    add(s, bookmark("main", {"T"}, QString("origin")));
    add(s, bookmark("feat", {"f1"}));
    add(s, bookmark("hidden", {"T"}));
    // Tip first: selecting the entry is expected to give ks2 before ks1, and its expanded rows
    // follow the same order.
    add(s, bookmark("stack", {"s2", "s1"}));
    s.orphanWIPs = {orphan("l1")};
    WorkspaceState w;
    w.workspace.name = "default";
    // This role is what keeps feat out of the unsearched list and gives it the status "included"
    // during a search.
    w.bookmarkRoles["feat"] = BookmarkInclusionRole::DirectParent{};
    s.workspaces["default"] = w;
    return s;
}

struct Window {
    // Members are destroyed in reverse order, so the column goes before the view model and the
    // selection it was built on. Keep it declared after them.
    RepoViewModel viewModel;
    SelectionStore selection;
    std::shared_ptr<FakeWindowSession> session = std::make_shared<FakeWindowSession>();
    std::unique_ptr<HiddenBookmarksColumn> column;
    QStringList revsetsAsked;
    // Holds the promise behind the latest revset request and stays empty until the evaluator is
    // first called. Inside the result, nullopt stands for a revset that could not be evaluated,
    // while a set, even an empty one, is an answer.
    std::optional<QPromise<std::optional<std::set<QString>>>> pending;

    // The snapshot is applied before the column is built, so the column starts on a filled model
    // and a test can look at its entries straight away.
    Window()
    {
        viewModel.setWindowSession(session);
        RepoViewModel::SnapshotFields f;
        f.repoState = std::make_shared<const RepoState>(state());
        f.trunkCommitID = QString("T");
        f.generation = 1;
        viewModel.applySnapshotFields(f);
        column = std::make_unique<HiddenBookmarksColumn>(viewModel, selection);
        column->setRevsetEvaluator([this](const QString& revset) {
            // Records the text as the column passes it on, which lets a test check both the
            // trimming and the number of requests.
            revsetsAsked << revset;
            // Replaces the promise of an earlier request. Qt cancels the future of a promise
            // destroyed before it finished, so a test that wants an old answer delivered has to
            // call answer() before the next request.
            pending.emplace();
            pending->start();
            return pending->future();
        });
        column->resize(320, 420);
        column->show();
        // A widget reports hasFocus() only inside the active window, and the keyboard and rename
        // tests check exactly that.
        QApplication::setActiveWindow(column.get());
    }
    // Finishes the outstanding request with the given names, or with nullopt for an invalid
    // revset. The evaluator must have run first, since pending is dereferenced unchecked, and each
    // request can be answered once. The short wait runs the event loop so that the column has
    // taken in the result before the caller looks.
    void answer(const std::optional<std::set<QString>>& names)
    {
        pending->addResult(names);
        pending->finish();
        QTest::qWait(20);
    }
    // Names the entries left by the search. Commit rows of an expanded entry are not among them;
    // those are found through rowsModel().
    QStringList shown() const { return names(column->filtered()); }
    // Reads the label's text whether or not it is showing: the first test finds "No hidden
    // bookmarks" here while five entries are listed.
    QString emptyText() const { return column->findChild<QLabel*>("hiddenColumnEmpty")->text(); }
    QString count() const { return column->findChild<QLabel*>("hiddenColumnCount")->text(); }
};

// Replaces the search text, then types it one key at a time, so the column sees a change per
// character as it would from a user. With an empty text just the clearing remains.
void typeSearch(Window& w, const QString& text)
{
    w.column->searchField()->clear();
    QTest::keyClicks(w.column->searchField(), text);
}

// A rule for every repository (Linear's "ZEP-42") and one for the repository at /repos/acme only
// ("#7"), stored in a preferences file of the test's own.
struct LinkRules {
    // Declared before preferences, whose initializer takes its path from this directory. The
    // reverse destruction order also keeps the directory until preferences is gone.
    QTemporaryDir dir;
    Preferences preferences{dir.filePath("preferences.json")};

    LinkRules()
    {
        // The lookbehind refuses a # that follows a word character, a slash or another #, and the
        // number may not start with 0. So "#7" matches with number = 7, while "acme#7" and "#07"
        // do not.
        CommitLinkRule issues("Repository issues", R"((?<![\w/#])#(?<number>[1-9][0-9]*)\b)",
                              "https://example.org/acme/issues/${number}");
        // The path narrows this rule to one repository; the other rule is stored without one and
        // applies everywhere.
        issues.repositoryPath = "/repos/acme";
        preferences.setValue(CommitLinkPreferences::key,
                             CommitLinkPreferences::encode({*CommitLinkRule::linear("acme", "ZEP"), issues}));
    }
};

// The links drawn on a row, by reference, each with a point over it.
QMap<QString, QPoint> linksOnRow(Window& w, const HiddenPanelRow& row)
{
    // Links are not ready the moment a row is drawn. The column is rendered first, then the
    // delegate is given time to finish, and only after that is linkAt() asked.
    w.column->grab();
    EXPECT_TRUE(w.column->rowDelegate()->waitForLinks());
    QListView* list = w.column->list();
    // A row that is not listed yields an empty map, just like a row without links, so a test
    // expecting no links should be sure that the row is there.
    const int at = int(w.column->rowsModel()->rows().indexOf(row));
    if (at < 0)
        return {};
    // In viewport coordinates, which is why the points returned can be handed to a mouse click on
    // the viewport.
    const QRect rect = list->visualRect(w.column->rowsModel()->index(at));
    const HiddenRowLook look = w.column->rowsModel()->look(at);
    // Filled by probing pixel by pixel from the left. The first hit for a reference is its left
    // edge, and the stored point lies 2 further in so that a click lands inside the link. The map
    // sorts its keys, hence "#7" before "ZEP-42" whatever their order in the text.
    QMap<QString, QPoint> found;
    // Along an entry's first line and through the middle of a commit row.
    for (const int y : {rect.top() + 12, rect.center().y()})
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (const auto link = w.column->rowDelegate()->linkAt(rect, list->font(), look, {x, y}, list))
                if (!found.contains(link->reference))
                    found[link->reference] = QPoint(x + 2, y);
    return found;
}

} // namespace

TEST(HiddenBookmarksColumn, PlainSearchAndRevsetEvaluation)
{
    Window w;
    EXPECT_TRUE(HiddenBookmarksColumn::hasEntries(w.viewModel));
    // Local bookmarks come first, then the untracked remote ones, fork before origin although
    // origin was added first, then the orphan's entry named after its change ID.
    EXPECT_EQ(w.shown(), (QStringList{"hidden", "stack", "review@fork", "review@origin", "one-off/kl1"}));
    EXPECT_EQ(w.count(), "5");

    typeSearch(w, "REVIEW");
    EXPECT_EQ(w.shown(), (QStringList{"review@fork", "review@origin"}));
    // The seven are the five hidden entries plus main and feat, which join as soon as something is
    // searched for.
    EXPECT_EQ(w.count(), "2 of 7") << "a search also lists the bookmarks on the board";

    typeSearch(w, " mine() ");
    EXPECT_EQ(w.emptyText(), "Evaluating revset\u2026");
    EXPECT_TRUE(w.revsetsAsked.isEmpty()) << "jj waits until typing stops";
    // Waits out the typing delay, with 150 ms to spare for a slow event loop.
    QTest::qWait(HiddenBookmarksColumn::revsetDelayMs + 150);
    // Eight keystrokes led to one request, and the blanks around the text were trimmed off.
    ASSERT_EQ(w.revsetsAsked, QStringList{"mine()"});
    w.answer(std::set<QString>{"stack", "feat"});
    // The order is that of the column's list: the set itself would yield feat before stack. feat
    // shows that a revset also reaches bookmarks on the board.
    EXPECT_EQ(w.shown(), (QStringList{"stack", "feat"}));
    EXPECT_EQ(w.column->boardStatus("feat"), QString("included"));

    typeSearch(w, "main..(");
    QTest::qWait(HiddenBookmarksColumn::revsetDelayMs + 150);
    w.answer(std::nullopt);
    EXPECT_EQ(w.emptyText(), "Invalid revset");
    EXPECT_TRUE(w.column->list()->isHidden());

    // A result that arrives after the text changed is dropped.
    typeSearch(w, "::stack");
    QTest::qWait(HiddenBookmarksColumn::revsetDelayMs + 150);
    // The request for "::stack" is already out at this point, so clearing the field cannot stop
    // it. Were its answer still applied, one entry would be shown instead of five.
    typeSearch(w, "");
    w.answer(std::set<QString>{"stack"});
    EXPECT_EQ(w.shown().size(), 5);
    EXPECT_EQ(w.emptyText(), "No hidden bookmarks");
}

TEST(HiddenBookmarksColumn, KeyboardWalksExpandsAndPins)
{
    Window w;
    // Starts after the window is built, so the log compared at the end covers the key presses and
    // nothing from the setup.
    StderrCapture capture;
    QListView* list = w.column->list();
    typeSearch(w, "");
    // Down in the search field hands the focus to the list and puts the cursor on its first row.
    // hidden points at T, so the selection becomes T's change ID, kT.
    QTest::keyClick(w.column->searchField(), Qt::Key_Down);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(w.viewModel.hiddenPanelCursor(), HiddenPanelRow::bookmark("hidden"));
    EXPECT_EQ(w.selection.selectedCommitIDs(), QStringList{"kT"});

    // Down reaches stack, Right expands it, the next Down lands on its commit s2, and Shift+Down
    // extends the selection to s1 instead of moving it.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(w.selection.selectedCommitIDs(), (QStringList{"ks2", "ks1"}));
    // From a commit row, Left goes back to the entry the commit belongs to.
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(w.viewModel.hiddenPanelCursor(), HiddenPanelRow::bookmark("stack"));

    // Return collapses the entry, moves to its neighbour and asks for the pin.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(w.viewModel.hiddenPanelCursor(), HiddenPanelRow::bookmark("review@fork"));
    QTest::qWait(10);
    ASSERT_TRUE(w.session->waitForCommands(1));
    ASSERT_TRUE(w.session->commands()[0].as<RepoCommand::TogglePinned>());
    EXPECT_EQ(w.session->commands()[0].as<RepoCommand::TogglePinned>()->bookmark, "stack");

    // Return on a row the search hides lets go of the cursor and pins nothing.
    typeSearch(w, "hidden");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(w.viewModel.hiddenPanelCursor().has_value());
    // Leaves time for a stray command to arrive, since the next check is that the count is still
    // 1.
    QTest::qWait(10);
    EXPECT_EQ(w.session->commands().size(), 1u);

    // Without a cursor, Up enters the list from the bottom. The search leaves a single row, so
    // that is hidden, as the log below confirms.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(w.viewModel.hiddenPanelCursor().has_value());

    // One line per change of the cursor or of the expanded entry, in order. Steps that should
    // change neither must add no line, so this also catches needless updates.
    EXPECT_EQ(capture.lines("[hidden-panel] "),
              (QStringList{R"([hidden-panel] cursor bookmark(name: "hidden"))",
                           R"([hidden-panel] cursor bookmark(name: "stack"))", "[hidden-panel] expand stack",
                           R"([hidden-panel] cursor commit(bookmark: "stack", commitID: "s2", changeID: "ks2"))",
                           R"([hidden-panel] cursor commit(bookmark: "stack", commitID: "s1", changeID: "ks1"))",
                           R"([hidden-panel] cursor bookmark(name: "stack"))", "[hidden-panel] collapse stack",
                           R"([hidden-panel] cursor bookmark(name: "review@fork"))", "[hidden-panel] cursor nil",
                           R"([hidden-panel] cursor bookmark(name: "hidden"))", "[hidden-panel] cursor nil"}));
}

TEST(HiddenBookmarksColumn, MenusSendTheirCommands)
{
    Window w;
    const QStringList other = {"Rename Bookmark", "Pin to Board", "", "Delete Bookmark"};
    // The menu depends on the kind of entry: an orphan's entry can just be shown, a remote
    // bookmark must be tracked first, and a local one can be renamed, pinned or deleted. Being on
    // the board makes no difference, as feat has the same items as hidden.
    EXPECT_EQ(w.column->menuItems("one-off/kl1"), QStringList{"Show on Board"});
    EXPECT_EQ(w.column->menuItems("review@origin"), (QStringList{"Track Bookmark", "Track and Pin to Board"}));
    EXPECT_EQ(w.column->menuItems("hidden"), other);
    EXPECT_EQ(w.column->menuItems("feat"), other);

    // Each command is awaited before the next is triggered, which fixes the order in which they
    // are checked below.
    w.column->triggerMenuItem("review@origin", "Track Bookmark");
    ASSERT_TRUE(w.session->waitForCommands(1));
    w.column->triggerMenuItem("review@fork", "Track and Pin to Board");
    ASSERT_TRUE(w.session->waitForCommands(2));
    w.column->triggerMenuItem("hidden", "Delete Bookmark");
    ASSERT_TRUE(w.session->waitForCommands(3));
    // Changes the view model and sends no command, so the count stays at three. The lane is known
    // by its tip's commit ID, l1, not by the kl1 in the entry's name.
    w.column->triggerMenuItem("one-off/kl1", "Show on Board");
    EXPECT_TRUE(w.viewModel.expandedOneOffLaneIDs().contains("l1"));

    const auto sent = w.session->commands();
    ASSERT_EQ(sent.size(), 3u);
    // The entry's name is split at the @ into bookmark and remote, and the two menu items differ
    // in the pin flag alone.
    const auto* origin = sent[0].as<RepoCommand::TrackRemoteBookmark>();
    const auto* fork = sent[1].as<RepoCommand::TrackRemoteBookmark>();
    ASSERT_TRUE(origin && fork);
    EXPECT_EQ(std::tie(origin->name, origin->remote, origin->pin), std::make_tuple(QString("review"), QString("origin"), false));
    EXPECT_EQ(std::tie(fork->name, fork->remote, fork->pin), std::make_tuple(QString("review"), QString("fork"), true));
    ASSERT_TRUE(sent[2].as<RepoCommand::DeleteBookmark>());
    EXPECT_EQ(sent[2].as<RepoCommand::DeleteBookmark>()->name, "hidden");
}

TEST(HiddenBookmarksColumn, InlineRename)
{
    Window w;
    StderrCapture capture;
    w.column->triggerMenuItem("stack", "Rename Bookmark");
    // The field does not open within the trigger call, so the event loop has to run before it can
    // be found.
    QTest::qWait(120);
    QLineEdit* field = w.column->renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "stack");
    // The field takes the focus a moment after the menu has closed; a loaded machine is slower.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5'000));
    saveScreenshot(w.column.get(), "hidden-column-rename-light");
    // Sent straight to the list while the field is open. Were it handled as usual, the cursor
    // would move to the first row.
    QTest::keyClick(w.column->list(), Qt::Key_Down);
    EXPECT_FALSE(w.viewModel.hiddenPanelCursor().has_value()) << "the list's keys stand aside";

    // Moving the rename to another entry drops the first one's text.
    QTest::keyClicks(field, "-typed");
    w.column->triggerMenuItem("hidden", "Rename Bookmark");
    QTest::qWait(120);
    // Fetched again after each new rename, because the earlier pointer belongs to the previous
    // entry's field.
    field = w.column->renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "hidden");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(w.column->renameField());

    w.column->triggerMenuItem("hidden", "Rename Bookmark");
    QTest::qWait(120);
    field = w.column->renameField();
    ASSERT_TRUE(field);
    // Selecting the text makes the typing replace "hidden" instead of adding to it. The blanks
    // typed around the new name must not reach the command.
    field->selectAll();
    QTest::keyClicks(field, "  renamed ");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(w.session->waitForCommands(1));
    // Kept in a local copy so that the pointer taken from it stays valid through the checks.
    const std::vector<RepoCommand> sent = w.session->commands();
    const auto* rename = sent[0].as<RepoCommand::RenameBookmark>();
    ASSERT_TRUE(rename);
    EXPECT_EQ(std::tie(rename->oldName, rename->newName), std::make_tuple(QString("hidden"), QString("renamed")));
    // The field closes once the rename went through.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.viewModel.hiddenPanelRenaming().has_value(); }, 5'000));
    // The switch from stack to hidden logs neither a cancel nor a commit for stack; the second
    // begin simply takes over.
    EXPECT_EQ(capture.lines("[hidden-panel] rename"),
              (QStringList{"[hidden-panel] rename begin stack", "[hidden-panel] rename begin hidden",
                           "[hidden-panel] rename cancel hidden", "[hidden-panel] rename begin hidden",
                           "[hidden-panel] rename commit hidden -> renamed"}));
}

TEST(HiddenBookmarksColumn, MetadataLineTakesTheFirstLayoutThatFits)
{
    // The line starts at x 10; items are 6 apart.
    struct Case {
        const char* name;
        // The line's width followed by the width each item would like. A badge of 0 means there is
        // none: it then gets a null rectangle and takes up no gap.
        int width, author, badge, chip;
        bool intrinsic;
        QRect authorRect, badgeRect, chipRect;
    };
    // Author 80, gap 6 and chip 60 need 146, so 145 takes one from the author. With a badge of 40
    // the fixed part is 40 + 60 + 12 = 112, and a width of 150 leaves the author 38. At 80 the
    // author is down to 0 and the chip, starting at 62, is cut at the line's end at 90, which
    // leaves it 28.
    const Case cases[] = {
        {"roomy: every item at its own width", 300, 80, 0, 60, true, {10, 0, 80, 16}, {}, {96, 0, 60, 16}},
        {"exactly fitting is still intrinsic", 146, 80, 0, 60, true, {10, 0, 80, 16}, {}, {96, 0, 60, 16}},
        {"one point short: the author gives way", 145, 80, 0, 60, false, {10, 0, 79, 16}, {}, {95, 0, 60, 16}},
        {"badge and chip keep their widths", 150, 80, 40, 60, false, {10, 0, 38, 16}, {54, 0, 40, 16},
         {100, 0, 60, 16}},
        {"with a badge, roomy", 200, 80, 40, 60, true, {10, 0, 80, 16}, {96, 0, 40, 16}, {142, 0, 60, 16}},
        {"too narrow even for the chip", 80, 80, 40, 60, false, {10, 0, 0, 16}, {16, 0, 40, 16}, {62, 0, 28, 16}},
    };
    for (const Case& c : cases) {
        const HiddenMetadataLayout layout = HiddenMetadataLayout::make(QRect(10, 0, c.width, 16), c.author, c.badge, c.chip);
        EXPECT_EQ(layout.intrinsic, c.intrinsic) << c.name;
        EXPECT_EQ(layout.author, c.authorRect) << c.name;
        EXPECT_EQ(layout.badge, c.badgeRect) << c.name;
        EXPECT_EQ(layout.chip, c.chipRect) << c.name;
    }

    // In a row: a wide column sets the chip right after the author, a narrow one at the far edge.
    Window w;
    const int at = int(w.column->rowsModel()->rows().indexOf(HiddenPanelRow::bookmark("stack")));
    const HiddenRowLook look = w.column->rowsModel()->look(at);
    const QFont font = w.column->list()->font();
    const HiddenMetadataLayout wide = HiddenRowDelegate::metadataLayout(QRect(0, 0, 600, 44), font, look);
    const HiddenMetadataLayout narrow = HiddenRowDelegate::metadataLayout(QRect(0, 0, 120, 44), font, look);
    EXPECT_TRUE(wide.intrinsic);
    EXPECT_LT(wide.chip.right(), 300);
    EXPECT_FALSE(narrow.intrinsic);
    // The chip ends 8 short of the row's edge. The further 1 is there because QRect::right() is
    // the last column inside the rectangle, here 111.
    EXPECT_EQ(narrow.chip.right(), 120 - 8 - 1);
    EXPECT_EQ(narrow.chip.width(), wide.chip.width()) << "the author is cut short, not the chip";
}

TEST(HiddenBookmarksColumn, SummaryReferencesAreLinksByTheUsersRules)
{
    // Declared before the window so that the preferences outlive the delegate that is given a
    // pointer to them.
    LinkRules rules;
    Window w;
    w.column->resize(560, 420);
    EXPECT_TRUE(linksOnRow(w, HiddenPanelRow::bookmark("stack")).isEmpty()) << "no rule of the user's yet";
    w.column->rowDelegate()->setPreferences(&rules.preferences);
    QList<QUrl> opened;
    // Collects the links in place of opening them, so the test can check what a click would have
    // opened.
    w.column->setLinkOpener([&](const CommitLinkMatch& link) { opened << link.webURL; });

    // Outside a repository window only the rules for every repository apply.
    EXPECT_EQ(linksOnRow(w, HiddenPanelRow::bookmark("stack")).keys(), QStringList{"ZEP-42"});
    CommitDescriptionText::setCommitLinkRepository(w.column.get(), "/repos/acme");
    EXPECT_EQ(linksOnRow(w, HiddenPanelRow::bookmark("stack")).keys(), (QStringList{"#7", "ZEP-42"}));
    EXPECT_TRUE(linksOnRow(w, HiddenPanelRow::bookmark("hidden")).isEmpty());
    // Expanded just long enough to check the commit row. Folding it again keeps the later clicks
    // on the layout with no commit rows, where stack is at index 1.
    w.viewModel.toggleHiddenPanelExpanded("stack");
    EXPECT_EQ(linksOnRow(w, HiddenPanelRow::commit("stack", "s2", "ks2")).keys(),
              (QStringList{"#7", "ZEP-42"}));
    w.viewModel.toggleHiddenPanelExpanded("stack");

    // A click on a link opens it and leaves the selection; a click beside it selects the entry.
    const QMap<QString, QPoint> links = linksOnRow(w, HiddenPanelRow::bookmark("stack"));
    QWidget* viewport = w.column->list()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, links["ZEP-42"]);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), "linear.app");
    EXPECT_TRUE(opened[0].path().endsWith("/ZEP-42")) << opened[0].toString().toStdString();
    EXPECT_FALSE(w.selection.selectionColumn().has_value());
    EXPECT_FALSE(w.viewModel.hiddenPanelCursor().has_value());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, links["#7"]);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], QUrl("https://example.org/acme/issues/7"));

    // On the same line as the link but 60 from the row's left edge, where the summary's opening
    // words stand.
    const QPoint beside(w.column->list()->visualRect(w.column->rowsModel()->index(1)).left() + 60, links["ZEP-42"].y());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, beside);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(w.selection.selectionColumn(), ColumnID::hidden());
    EXPECT_EQ(w.selection.selectedCommitIDs(), (QStringList{"ks2", "ks1"}));
    EXPECT_EQ(w.viewModel.hiddenPanelCursor(), HiddenPanelRow::bookmark("stack"));
}

TEST(HiddenBookmarksColumn, RowHelpNamesWhatThePointerIsOver)
{
    Window w;
    w.column->resize(560, 420);
    QTest::qWait(20);
    QListView* list = w.column->list();
    const QFont font = list->font();
    // Asks for the help at the centre of whichever part the callable picks out. The rectangles
    // come from the delegate's own layout functions, so the checks follow the layout when it
    // changes.
    const auto helpAt = [&](const QString& name, auto where) {
        const int at = int(w.column->rowsModel()->rows().indexOf(HiddenPanelRow::bookmark(name)));
        const QRect rect = list->visualRect(w.column->rowsModel()->index(at));
        const HiddenRowLook look = w.column->rowsModel()->look(at);
        return w.column->rowDelegate()->helpAt(rect, font, look, where(rect, look).center(), list);
    };
    const auto pin = [&](const QRect& r, const HiddenRowLook&) { return HiddenRowDelegate::pinRect(r, font); };
    const auto chip = [&](const QRect& r, const HiddenRowLook& l) { return HiddenRowDelegate::chipRect(r, font, l); };
    const auto author = [&](const QRect& r, const HiddenRowLook& l) {
        return HiddenRowDelegate::metadataLayout(r, font, l).author;
    };
    const auto time = [&](const QRect& r, const HiddenRowLook& l) { return HiddenRowDelegate::timeRect(r, font, l); };
    // Taking 300 off the right moves the centre 150 to the left, towards the start of the summary.
    const auto summary = [&](const QRect& r, const HiddenRowLook& l) {
        return HiddenRowDelegate::summaryRect(r, font, l).adjusted(0, 0, -300, 0);
    };
    EXPECT_EQ(helpAt("stack", pin), "Pin stack to the board");
    EXPECT_EQ(helpAt("stack", chip), "stack \u00B7 local");
    EXPECT_EQ(helpAt("stack", author), "Kelvo Test <test@kelvo.invalid>");
    // Only the start is compared, because the rest depends on the commit's time.
    EXPECT_TRUE(helpAt("stack", time).startsWith("Committed ")) << helpAt("stack", time).toStdString();
    EXPECT_TRUE(helpAt("stack", summary).startsWith("Wire the parser, fixes ZEP-42 and #7"));
    EXPECT_EQ(helpAt("one-off/kl1", pin), "Show one-off/kl1 on the board");
    EXPECT_EQ(helpAt("one-off/kl1", chip), "one-off/kl1 \u00B7 virtual bookmark for an unowned commit stack");
}

TEST(HiddenBookmarksColumn, Screenshots)
{
    LinkRules rules;
    for (const bool dark : {false, true}) {
        // A fresh window per palette, so neither the search nor the expanded entry carries over
        // from the light round.
        Window w;
        w.column->rowDelegate()->setPreferences(&rules.preferences);
        CommitDescriptionText::setCommitLinkRepository(w.column.get(), "/repos/acme");
        if (dark)
            w.column->setPalette(darkPalette());
        w.viewModel.toggleHiddenPanelExpanded("stack");
        w.viewModel.setHiddenPanelCursor(HiddenPanelRow::commit("stack", "s1", "ks1"));
        QTest::qWait(20);
        w.column->grab();
        EXPECT_TRUE(w.column->rowDelegate()->waitForLinks());
        // Every hidden bookmark listed, the expanded one with its commit row under it.
        EXPECT_EQ(w.shown(), (QStringList{"hidden", "stack", "review@fork", "review@origin", "one-off/kl1"}));
        // More rows than the five entries means that the commit rows of stack are in the model.
        EXPECT_GT(w.column->list()->model()->rowCount(), 5);
        EXPECT_FALSE(saveScreenshot(w.column.get(), dark ? "hidden-column-dark" : "hidden-column-light").isEmpty());
        // A search lists the bookmarks on the board too, with their status badges.
        typeSearch(w, "e");
        // A single letter is a plain name filter. Of the seven entries, main and stack have no "e"
        // and drop out.
        QTest::qWait(20);
        w.column->grab();
        EXPECT_TRUE(w.column->rowDelegate()->waitForLinks());
        EXPECT_EQ(w.shown(), (QStringList{"hidden", "review@fork", "review@origin", "one-off/kl1", "feat"}));
        EXPECT_EQ(w.count(), "5 of 7");
        EXPECT_FALSE(saveScreenshot(w.column.get(), dark ? "hidden-column-search-dark" : "hidden-column-search-light")
                         .isEmpty());
    }
}
