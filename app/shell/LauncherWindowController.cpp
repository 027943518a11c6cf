#include "app/shell/LauncherWindowController.h"

#include "app/shell/FrameClamp.h"
#include "app/shell/ShellLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <optional>

namespace kelvo {

namespace {

// Set on the launcher's window once it has been placed.
constexpr const char* placedProperty = "kelvoLauncherPlaced";

// Shows the launcher whole on its screen: centred there the first time, moved back inside the
// screen's free area afterwards.
void placeOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The desktop's title bar and borders, once it has drawn them, must fit as well.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins decoration = window->isVisible() || window->testAttribute(Qt::WA_WState_Created)
                                    ? QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                               frame.right() - inner.right(), frame.bottom() - inner.bottom())
                                    : QMargins();
    const QRect available = screen->availableGeometry() - decoration;
    if (!window->property(placedProperty).toBool()) {
        window->setProperty(placedProperty, true);
        // Where a desktop without a window manager of its own would leave it (the top-left corner,
        // or wherever the toolkit guesses) may reach past the screen's edge: the middle of the
        // screen it opens on never does.
        const QSize size = inner.size().boundedTo(available.size());
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
        return;
    }
    QList<QRect> screens;
    for (const QScreen* each : QGuiApplication::screens())
        screens << each->availableGeometry() - decoration;
    if (const std::optional<QRect> placed = FrameClamp::placed(QRectF(inner), screens, window->minimumSizeHint());
        placed && *placed != inner)
        window->setGeometry(*placed);
}

} // namespace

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
    if (!window_->isMaximized() && !window_->isFullScreen())
        placeOnScreen(window_);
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
