#include "app/shell/LauncherWindowController.h"

#include "app/shell/ShellLog.h"

namespace kelvo {

LauncherWindowController::LauncherWindowController(QObject* parent)
    : QObject(parent)
{
}

QString LauncherWindowController::windowIdentity() const
{
    return window_ ? ShellLog::identity(window_) : QStringLiteral("nil");
}

void LauncherWindowController::setVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    emit visibilityChanged(visible);
}

void LauncherWindowController::registerWindow(QWidget* window)
{
    window_ = window;
    ShellLog::launcher(QStringLiteral("controller.register window=%1 isVisible=%2")
                           .arg(windowIdentity(), visible_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (visible_)
        show();
}

void LauncherWindowController::show()
{
    ShellLog::launcher(QStringLiteral("controller.show window=") + windowIdentity());
    setVisible(true);
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void LauncherWindowController::hide()
{
    ShellLog::launcher(QStringLiteral("controller.hide window=") + windowIdentity());
    setVisible(false);
    if (window_)
        window_->hide();
}

void LauncherWindowController::noteClosed()
{
    setVisible(false);
}

} // namespace kelvo
