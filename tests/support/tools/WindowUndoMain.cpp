// Opens the window the application opens on a workspace, presses Ctrl+Z once its board is up and
// waits for the Undo to end, then prints the window's status line: a process of its own, so that a
// test can kill it in the middle of the Undo. With --quit-now it quits right after Ctrl+Z instead,
// and answers "Quit Now" when the quit's wait for the Undo runs out, as a user whose Undo does not
// end would: the process then ends as the application's does.
//   kelvo-test-window-undo <workspace root> [--quit-now]
#include "app/shell/KelvoApp.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoWindow.h"

#include "feature/session/ProcessEnd.h"

#include "ZUVer/persistence/Preferences.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace kelvo;

int main(int argc, char** argv)
{
    // Last, as in the application's main: whatever the quit left running goes too.
    struct EndChildren {
        ~EndChildren() { ProcessEnd::endRemainingChildren(); }
    } endChildren;
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const bool quitNow = args.size() == 3 && args.at(2) == QStringLiteral("--quit-now");
    if (args.size() != 2 && !quitNow)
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
    if (quitNow) {
        bool finished = false;
        QObject::connect(&app, &KelvoApp::finished, [&finished] {
            // As the application's main does once its windows are closed.
            ProcessEnd::beginQuitting();
            finished = true;
        });
        QAction* quit = nullptr;
        for (QAction* action : window->findChildren<QAction*>())
            if (action->menuRole() == QAction::QuitRole)
                quit = action;
        if (!quit)
            return 7;
        quit->trigger();
        const bool answered = QTest::qWaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                        for (QAbstractButton* button : box->buttons())
                            if (button->text() == QStringLiteral("Quit Now"))
                                button->click();
                return finished;
            },
            300'000);
        if (!answered)
            return 8;
        std::printf("quit\n");
        return 0;
    }
    if (!QTest::qWaitFor([&] { return !vm->undoInFlight() && !vm->isLoading(); }, 120'000))
        return 6;
    QApplication::processEvents();
    std::printf("%s\n", window->activity()->line().text.toUtf8().constData());
    return 0;
}
