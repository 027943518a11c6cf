// The repository window opens its workflow sheets from its menus and toolbar, in its modal
// layer, and takes them away again when they close.
#include "app/window/RepoWindow.h"

#include "app/sheets/FeatureInsertionSheet.h"
#include "app/sheets/LocalStackUpdateSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/RepoCommandsModel.h"

#include "support/TestRepo.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

bool waitForBoard(RepoWindow& window)
{
    return QTest::qWaitFor(
        [&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); }, 60'000);
}

} // namespace

TEST(WorkflowSheetsWindow, WorkflowSheetsOpenFromTheToolbarAndTheMenus)
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("feature work", {{"b.txt", "b\n"}});
    repo.createBookmark("feat");
    repo.newChange({"main"});

    RepoWindow window(repo.root());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitForBoard(window));
    RepoViewModel* vm = window.viewModel();

    for (QAction* action : {window.toolbarAction(ToolbarItem::rebaseLocalStacks),
                            window.menuAction(RepoMenuItem::rebaseLocalStacks)}) {
        ASSERT_TRUE(action);
        action->trigger();
        auto* sheet = qobject_cast<LocalStackUpdateSheet*>(window.modals()->dialog(RepoModals::Slot::localStackUpdate));
        ASSERT_TRUE(sheet) << action->text().toStdString();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->planning() && !vm->isMutating(); }, 60'000));
        EXPECT_EQ(sheet->selected(), std::set<QString>{"feat"});
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(vm->isSheetShown(RepoViewModel::Sheet::localStackUpdate));
        EXPECT_FALSE(window.modals()->dialog(RepoModals::Slot::localStackUpdate));
    }

    // "Move to Feature…" opens the routing sheet on its form; Escape closes it.
    window.menuAction(RepoMenuItem::moveToFeature)->trigger();
    auto* routing = qobject_cast<FeatureInsertionSheet*>(window.modals()->dialog(RepoModals::Slot::featureInsertion));
    ASSERT_TRUE(routing);
    EXPECT_TRUE(routing->isVisible());
    EXPECT_EQ(routing->windowModality(), Qt::WindowModal);
    EXPECT_EQ(routing->phase(), routing::Phase::form);
    QTest::keyClick(routing, Qt::Key_Escape);
    EXPECT_FALSE(vm->isSheetShown(RepoViewModel::Sheet::featureInsertion));
    EXPECT_FALSE(window.modals()->dialog(RepoModals::Slot::featureInsertion));
}
