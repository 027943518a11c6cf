#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

class QWidget;

namespace kelvo {

class Preferences;

// Keeps one repository window's frame under its repository path: puts the window at its saved
// frame (moved onto the screens there are now) before it is first shown, and saves the frame once
// the user has stopped moving or resizing it for a moment, and when the window closes. Nothing is
// saved before the window has been shown, so the frame a new window gets while it is being set up
// never replaces the saved one.
class WindowFrameSaver : public QObject {
    Q_OBJECT

public:
    // How long moving and resizing must rest before the frame is written.
    static constexpr int savePauseMs = 400;

    // Becomes a child of `window` and watches it.
    WindowFrameSaver(QWidget* window, QString path, Preferences& preferences);

    // Before the first show: the saved frame, placed onto the current screens, maximized when it was
    // saved so, or nothing done when none is saved or it is unusable. Returns the frame applied.
    std::optional<QRect> restore();
    // Writes the window's frame now (its normal frame while maximized or full screen) and whether it
    // is maximized.
    void saveNow();

    const QString& path() const { return path_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QString path_;
    Preferences& preferences_;
    QTimer pause_;
    bool shown_ = false;
};

} // namespace kelvo
