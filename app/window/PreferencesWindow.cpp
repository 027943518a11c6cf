/*
 * Keeps one settings dialog for the whole application. open() makes it on first use and afterwards
 * brings the same one forward, while current() just reports it.
 */
#include "app/window/PreferencesWindow.h"

#include "app/links/CommitLinksSettings.h"

#include "ZUVer/persistence/Preferences.h"

#include <QPointer>
#include <QVBoxLayout>

namespace kelvo {

namespace {
// The QPointer turns null when the dialog deletes itself on close, so the next open() builds a new
// one and current() gives null until then.
QPointer<PreferencesWindow>& shared()
{
    static QPointer<PreferencesWindow> window;
    return window;
}
} // namespace

PreferencesWindow::PreferencesWindow(Preferences& preferences, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(windowTitleText);
    auto* layout = new QVBoxLayout(this);
    commitLinks_ = new CommitLinksSettings(preferences, this);
    layout->addWidget(commitLinks_);
    resize(900, 620);
}

PreferencesWindow* PreferencesWindow::open(QWidget* near)
{
    QPointer<PreferencesWindow>& window = shared();
    if (!window) {
        // Not owned by a repository window: closing that window leaves the settings open.
        window = new PreferencesWindow(Preferences::shared());
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Centred only when made, so reopening leaves a window the user has moved in place.
        if (near)
            window->move(near->geometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

PreferencesWindow* PreferencesWindow::current()
{
    return shared();
}

} // namespace kelvo
