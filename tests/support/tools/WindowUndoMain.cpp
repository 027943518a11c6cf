// Opens the window the application opens on a workspace, presses Ctrl+Z once its board is up and
// waits for the Undo to end, then prints the window's status line: a process of its own, so that a
// test can kill it in the middle of the Undo.
//   kelvo-test-window-undo <workspace root>
#include "app/shell/KelvoApp.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoWindow.h"

#include "ZUVer/persistence/Preferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace kelvo;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 2)
        return 2;
    QTemporaryDir config;
    Preferences preferences(config.filePath("preferences.json"));
    KelvoApp app(preferences, &RepoWindow::make);
    auto* window = qobject_cast<RepoWindow*>(app.openRepository(args.at(1)));
    if (!window)
        return 3;
    RepoViewModel* vm = window->viewModel();
    if (!QTest::qWaitFor([&] { return vm->repoState() && !vm->isLoading(); }, 60'000))
        return 4;
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return vm->undoInFlight(); }, 10'000))
        return 5;
    if (!QTest::qWaitFor([&] { return !vm->undoInFlight() && !vm->isLoading(); }, 120'000))
        return 6;
    QApplication::processEvents();
    std::printf("%s\n", window->activity()->line().text.toUtf8().constData());
    return 0;
}
