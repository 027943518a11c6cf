#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef KELVO_TEST_WIDGETS
#include "app/diff/DiffPageGraphics.h"
#include "app/diff/DiffPages.h"
#include "app/diffpage/DiffPageGuard.h"
#include "app/diffpage/WebDiffView.h"
#include "app/viewmodel/BackgroundJoiner.h"

#include <QApplication>
using TestApplication = QApplication;

namespace {

// What a test's closed windows left running ends within that test, so that it never writes into a
// later test's output or runs in a later test's time.
class JoinClosedWindows : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { kelvo::BackgroundJoiner::shared().joinAll(); }
};

} // namespace
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    kelvo::test::prepareEnvironment();
#ifdef KELVO_TEST_WIDGETS
    // As the application does: QtWebEngine shares its OpenGL context with the widgets, started
    // with the first diff page. It must be set up before the application.
    kelvo::DiffPageGraphics::deferToFirstPage();
    // The tests link the diff page in; Kelvo loads the same page from its module.
    kelvo::DiffPages::useMaker(&kelvo::WebDiffView::make, [] { kelvo::DiffWebPage::sharedProfile(); });
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef KELVO_TEST_WIDGETS
    ::testing::UnitTest::GetInstance()->listeners().Append(new JoinClosedWindows);
#endif
    return RUN_ALL_TESTS();
}
