#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef KELVO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    kelvo::test::prepareEnvironment();
#ifdef KELVO_TEST_WIDGETS
    // QtWebEngine shares its OpenGL context with the widgets; it must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
