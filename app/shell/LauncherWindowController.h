#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kelvo {

// Whether the launcher is on screen. The launcher comes up only when there is nothing else to show
// (no repository asked for, none to reopen) and whenever the last repository window closes; it goes
// away as soon as a repository window opens.
class LauncherWindowController : public QObject {
    Q_OBJECT

public:
    explicit LauncherWindowController(QObject* parent = nullptr);

    bool isVisible() const { return visible_; }
    QWidget* window() const { return window_; }

    // The launcher's window. It stays hidden until show(); registered after a show(), it appears.
    void registerWindow(QWidget* window);
    // Shows the launcher in front of everything and makes it the active window.
    void show();
    // Takes the launcher off screen.
    void hide();
    // The user closed the launcher's window: it is off screen now.
    void noteClosed();

signals:
    void visibilityChanged(bool visible);

private:
    void setVisible(bool visible);
    QString windowIdentity() const;

    bool visible_ = false;
    QPointer<QWidget> window_;
};

} // namespace kelvo
