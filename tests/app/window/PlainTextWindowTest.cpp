// Repository text is shown as it is wherever the window shows it: bookmark, workspace and file
// names and jj's own refusals that look like HTML never become pictures, italics or live links, in
// labels, tooltips or questions. One window on one repository whose names are all markup; each row
// of the table brings one place on screen and every label, tooltip and action of it is checked.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/sheets/ConfirmationAlert.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/TestRepo.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// jj takes each of these as a name.
const QString picture = QStringLiteral("<img width=900 height=40 src=x>");
const QString italicParent = QStringLiteral("<i>parent</i>");
const QString linkBookmark = QStringLiteral(R"(<a href="file:///etc/passwd">x</a>)");
const QString linkWorkspace = QStringLiteral(R"(<a href="file:///etc/passwd">w</a>)");
// The slash in the closing tag is a path separator, so as a path this is the file "b>.txt" in the
// directory "<b>f<".
const QString boldPath = QStringLiteral("<b>f</b>.txt");

// Matches the names exactly as jj stores them. A name escaped for HTML, such as
// "&lt;i&gt;parent&lt;/i&gt;", doesn't match until tooltipAsShown has laid it out. A new markup
// name in the fixture has to join this list too, or the scan passes over it.
bool carriesData(const QString& text)
{
    for (const QString& name : {picture, italicParent, linkBookmark, linkWorkspace, boldPath})
        if (text.contains(name))
            return true;
    return false;
}

// What one place yields. The test needs both fields: an empty markup list proves nothing unless
// shown is above zero.
struct Scan {
    int shown = 0;        // labels and tooltips that show a name from the repository
    QStringList markup;   // those Qt would read as markup
};

// What the user reads in a tooltip: a rich one as Qt lays it out, any other as it is.
QString tooltipAsShown(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    // Laying the text out drops the tags and decodes the entities:
    // "<p>&lt;i&gt;parent&lt;/i&gt;</p>" comes back as "<i>parent</i>", which carriesData matches.
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

void scanTooltip(const QString& tip, const QString& where, Scan& result)
{
    if (!carriesData(tooltipAsShown(tip)))
        return;
    ++result.shown;
    // An escaped name in a rich tooltip is counted above but not listed here, because its source
    // spells the tags with entities.
    if (carriesData(tip) && Qt::mightBeRichText(tip))
        result.markup << "tooltip of " + where + ": " + tip;
}

// Walks the widgets and actions under root without asking whether they are visible, so a hidden
// label that carries a name is held to the same rule.
Scan scan(QWidget* root)
{
    Scan result;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants only, so root is added by hand to have its own text and
    // tooltip checked.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QString where = QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
        if (auto* label = qobject_cast<QLabel*>(w); label && carriesData(label->text())) {
            ++result.shown;
            // Only an explicit Qt::PlainText passes. QLabel's default, Qt::AutoText, picks the
            // format from the content, and these names are shaped like tags.
            if (label->textFormat() != Qt::PlainText)
                result.markup << "label " + where + ": " + label->text();
            if (label->openExternalLinks())
                result.markup << "label opens links " + where;
        }
        scanTooltip(w->toolTip(), where, result);
    }
    // An action with no tooltip of its own returns one made from its text, so names in action
    // texts are scanned here as well.
    for (QAction* action : root->findChildren<QAction*>())
        scanTooltip(action->toolTip(), "action " + action->text(), result);
    return result;
}

// Two stacks and a loose commit on main: italicParent with picture above it, linkBookmark by
// itself, and "local work" with no bookmark, which the compose question uses. A second workspace
// bears a markup name.
struct MarkupRepo {
    TestRepo repo{TestRepo::Remote::Origin};
    QString localCommit;
    QString localChange;

    MarkupRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("parent work", {{boldPath, "p\n"}});
        repo.createBookmark(italicParent);
        repo.commit("tip work", {{"t.txt", "t\n"}});
        repo.createBookmark(picture);
        repo.newChange({"main"});
        repo.commit("hidden work", {{"h.txt", "h\n"}});
        repo.createBookmark(linkBookmark);
        repo.jj({"workspace", "add", "--name", linkWorkspace, repo.scratchDir() + "/other", "-r", "main"});
        repo.newChange({"main"});
        repo.commit("local work", {{"local.txt", "local\n"}});
        // Both IDs are read while "@-" is still "local work"; the newChange below moves the
        // working copy onto the picture's stack.
        localCommit = repo.commitId("@-");
        localChange = repo.changeId("@-");
        // The working copy stands on the picture's stack, so the parent's column says it is
        // included through the picture.
        repo.newChange({"\"" + picture + "\""});
        // The pins are stored under the repository's root while the fixture is built, before the
        // test opens its window on that root.
        BookmarkSettingsStore store(repo.root());
        for (const QString& name : {picture, italicParent}) {
            BookmarkSettings pinned;
            pinned.pinned = true;
            // The working copy includes both: a shown column keeps them beside its stack.
            pinned.columnVisible = true;
            store.set(pinned, name);
        }
    }
};

// Returns a copy of the bookmark, or nullopt when the state has none of that name. The state must
// have been read already, which the test waits for first.
std::optional<Bookmark> bookmarkNamed(RepoViewModel* vm, const QString& name)
{
    const auto& bookmarks = vm->repoState()->bookmarks;
    const auto found = bookmarks.find(name);
    return found == bookmarks.end() ? std::nullopt : std::optional<Bookmark>(found->second);
}

} // namespace

TEST(PlainTextWindow, RepositoryTextNeverBecomesMarkup)
{
    // Declared before the window, so the repository is complete when the window opens it and
    // outlives the window at the end.
    MarkupRepo fixture;
    RepoWindow window(fixture.repo.root());
    window.resize(1500, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000));
    RepoViewModel* vm = window.viewModel();

    struct Place {
        const char* name;
        // Brings the place on screen and returns the widget to scan. ASSERT macros can't be used
        // in a function that returns a value, so the lambdas record failures with EXPECT or
        // ADD_FAILURE, and a null result stops the test in the loop below.
        std::function<QWidget*()> show;
    };
    const Place places[] = {
        {"board: column names, the parent arrow, tooltips",
         [&]() -> QWidget* {
             auto* column = qobject_cast<BookmarkColumn*>(window.board()->column("bm:" + picture));
             EXPECT_TRUE(column);
             // A missing column also ends in the else branch, so the lookup never goes through a
             // null pointer.
             if (auto* arrow = column ? column->findChild<QToolButton*>("parentArrow") : nullptr)
                 EXPECT_TRUE(arrow->text().contains(italicParent)) << arrow->text().toStdString();
             else
                 ADD_FAILURE() << "no parent arrow";
             auto* parent = qobject_cast<BookmarkColumn*>(window.board()->column("bm:" + italicParent));
             // Compares the words the user reads, since the tooltip's source may hold the name in
             // escaped form.
             if (auto* inclusion = parent ? parent->findChild<QCheckBox*>("inclusion") : nullptr)
                 EXPECT_TRUE(tooltipAsShown(inclusion->toolTip()).startsWith("Included through " + picture + ";"))
                     << inclusion->toolTip().toStdString();
             else
                 ADD_FAILURE() << "no inclusion box on the parent's column";
             return &window;
         }},
        {"compose question naming a workspace",
         [&]() -> QWidget* {
             auto* stack = qobject_cast<BookmarkColumn*>(window.board()->column("wcstack:" + linkWorkspace));
             EXPECT_TRUE(stack);
             if (!stack)
                 return nullptr;
             CommitDragPayload payload;
             payload.commits.append({fixture.localChange, fixture.localCommit, false});
             // Calls the column's callback directly, with no mouse drag. The box is fetched right
             // after, without a wait, so the question has to be up when the call returns.
             stack->inputs().onComposeCommits(payload);
             QMessageBox* ask = window.composeConfirmationBox();
             EXPECT_TRUE(ask && ask->informativeText().contains(linkWorkspace));
             return ask;
         }},
        {"abandon question",
         [&]() -> QWidget* {
             // The question is only raised and scanned, then rejected by the loop, so picture is
             // still there for the rebase and rename places.
             window.handleBookmarkAction(BookmarkAction::Simple::abandon, *bookmarkNamed(vm, picture));
             return window.confirmationAlert();
         }},
        {"rebase sheet",
         [&]() -> QWidget* {
             window.handleBookmarkAction(BookmarkAction::Simple::rebase, *bookmarkNamed(vm, picture));
             return window.modals()->dialog(RepoModals::Slot::rebaseBookmark);
         }},
        {"jj's refusal in the activity area",
         [&]() -> QWidget* {
             // linkBookmark already exists, so jj refuses the rename, and the scan then looks for
             // the names in the activity area.
             vm->send(RepoCommand::RenameBookmark{picture, linkBookmark});
             EXPECT_TRUE(QTest::qWaitFor([&] { return vm->mutationError().has_value(); }, 60'000));
             return window.activity();
         }},
    };
    for (const Place& place : places) {
        QWidget* root = place.show();
        ASSERT_TRUE(root) << place.name;
        const Scan found = scan(root);
        // Guards against an empty pass: a place that stopped showing names would otherwise have no
        // markup to report.
        EXPECT_GT(found.shown, 0) << place.name << ": shows no name from the repository";
        EXPECT_TRUE(found.markup.isEmpty()) << place.name << ":\n" << found.markup.join("\n").toStdString();
        // Closes a question or sheet without accepting it before the next place is shown; for a
        // root that is no dialog the cast gives null and nothing is closed.
        if (auto* dialog = qobject_cast<QDialog*>(root))
            dialog->reject();
    }
}
