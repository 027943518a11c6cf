// Renaming a hidden bookmark in place, in the window, against the real jj: a name jj refuses keeps
// the field open with what the user typed and jj's reason beside it; the next name that jj takes
// closes the field.
#include "app/window/RepoWindow.h"

#include "app/board/HiddenBookmarksColumn.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatus.h"

#include "support/DarkPalette.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

TEST(HiddenRenameWindow, ARefusedRenameKeepsTheTypedNameAndShowsWhy)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("old work", {{"o.txt", "o\n"}});
    repo.createBookmark("old-work");
    repo.createBookmark("taken");
    repo.newChange({"main"});

    RepoWindow window(repo.root());
    window.resize(1400, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                                60'000));
    RepoViewModel* vm = window.viewModel();
    HiddenBookmarksColumn* column = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (column = window.findChild<HiddenBookmarksColumn*>()) != nullptr; },
                                10'000));

    column->triggerMenuItem("old-work", "Rename Bookmark");
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->renameField() && column->renameField()->hasFocus(); }, 5'000));
    column->renameField()->selectAll();
    QTest::keyClicks(column->renameField(), "taken");
    QTest::keyClick(column->renameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hiddenPanelRenameError().has_value(); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isMutating(); }, 60'000));
    QTest::qWait(50);

    // Still open, with the typed name, and jj's reason under it.
    ASSERT_TRUE(column->renameField());
    EXPECT_TRUE(column->renameField()->isVisible());
    EXPECT_EQ(column->renameField()->text(), "taken");
    EXPECT_EQ(vm->hiddenPanelRenaming(), QString("old-work"));
    EXPECT_TRUE(column->renameError()->isVisible());
    EXPECT_TRUE(column->renameError()->text().startsWith(failureText(*vm->hiddenPanelRenameError()).reason));
    EXPECT_TRUE(column->renameError()->text().contains("taken")) << column->renameError()->text().toStdString();
    EXPECT_EQ(column->renameError()->textFormat(), Qt::PlainText);
    // Beside the field: right under it, the same width as the list, nothing of it hidden.
    const QRect field(column->renameField()->mapTo(column, QPoint(0, 0)), column->renameField()->size());
    const QRect error(column->renameError()->mapTo(column, QPoint(0, 0)), column->renameError()->size());
    EXPECT_GE(error.top(), field.bottom());
    EXPECT_LE(error.top() - field.bottom(), 8) << "field bottom " << field.bottom() << ", error top " << error.top();
    EXPECT_GE(error.height(), column->renameError()->heightForWidth(error.width()));
    EXPECT_EQ(repo.log("bookmarks(exact:\"old-work\")", "commit_id"), repo.log("bookmarks(exact:\"taken\")", "commit_id"));
    saveScreenshot(column, "hidden-rename-refused-light");
    window.setPalette(darkPalette());
    saveScreenshot(column, "hidden-rename-refused-dark");
    window.setPalette(QApplication::style()->standardPalette());

    // A name jj takes closes the field and clears the reason.
    column->renameField()->setFocus();
    QTest::keyClicks(column->renameField(), "-2");
    QTest::keyClick(column->renameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->hiddenPanelRenaming(); }, 60'000));
    EXPECT_FALSE(vm->hiddenPanelRenameError());
    EXPECT_FALSE(column->renameError()->isVisible());
    EXPECT_EQ(repo.log("bookmarks(exact:\"taken-2\")", "commit_id").size(), 1);
    EXPECT_TRUE(repo.log("bookmarks(exact:\"old-work\")", "commit_id").isEmpty());
}
