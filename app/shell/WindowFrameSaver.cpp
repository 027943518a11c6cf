/*
 * Window events drive the saving: eventFilter starts a single-shot timer on a move, resize or
 * state change, and saveNow runs when it expires, or at once on close. The first show event sets
 * shown_, and until then saveNow returns without writing. restore goes the other way, from the
 * stored frame to the window, and uses the same store, path and preferences.
 */
#include "app/shell/WindowFrameSaver.h"

#include "app/shell/FrameClamp.h"
#include "app/shell/ShellLog.h"

#include "ZUVer/persistence/WindowFramesStore.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kelvo {

WindowFrameSaver::WindowFrameSaver(QWidget* window, QString path, Preferences& preferences)
    : QObject(window)
    , window_(window)
    , path_(std::move(path))
    , preferences_(preferences)
{
    pause_.setSingleShot(true);
    pause_.setInterval(savePauseMs);
    connect(&pause_, &QTimer::timeout, this, &WindowFrameSaver::saveNow);
    window->installEventFilter(this);
}

std::optional<QRect> WindowFrameSaver::restore()
{
    QString problem;
    const std::optional<QRectF> saved =
        WindowFramesStore::frame(path_, preferences_, WindowFramesStore::defaultKey(), &problem);
    if (!problem.isEmpty())
        ShellLog::error(problem + QStringLiteral("; the window opens at its default place"));
    if (!saved)
        return std::nullopt;
    QList<QRect> screens;
    // The available area leaves out panels and docks, so the frame is fitted to the space windows
    // can use.
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const std::optional<QRect> frame = FrameClamp::placed(*saved, screens, window_->minimumSizeHint());
    if (frame)
        window_->setGeometry(*frame);
    // Set before the first show, the window opens maximized and keeps the saved frame as the one it
    // returns to.
    if (frame && WindowFramesStore::isMaximized(path_, preferences_))
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
    return frame;
}

void WindowFrameSaver::saveNow()
{
    pause_.stop();
    if (!shown_)
        return;
    const bool enlarged = window_->isMaximized() || window_->isFullScreen();
    // While the window is enlarged, geometry() is the enlarged rectangle; saving that would lose
    // the size it returns to.
    const QRect frame = enlarged ? window_->normalGeometry() : window_->geometry();
    if (!frame.isValid())
        return;
    WindowFramesStore::save(QRectF(frame), path_, preferences_);
    // A window that is only full screen is stored as not maximized, so it opens at its normal
    // frame next time.
    WindowFramesStore::saveMaximized(window_->isMaximized(), path_, preferences_);
}

bool WindowFrameSaver::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
            shown_ = true;
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Starting a running timer begins its 400 ms again, so a long drag is written once,
            // after its last event.
            if (shown_)
                pause_.start();
            break;
        case QEvent::Close:
            saveNow();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kelvo
