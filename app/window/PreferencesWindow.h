#pragma once

#include <QDialog>

namespace kelvo {

class CommitLinksSettings;
class Preferences;

// The application's settings window, opened from "Preferences…" in every repository window's Edit
// menu (where Linux desktops put it). One window for the whole application: opening it again
// raises it. It holds the commit-link rules, their presets and the playground.
class PreferencesWindow : public QDialog {
    Q_OBJECT

public:
    static inline const QString windowTitleText = QStringLiteral("Preferences");

    explicit PreferencesWindow(Preferences& preferences, QWidget* parent = nullptr);

    // Shows the one window over `near` (made the first time), raised and active.
    static PreferencesWindow* open(QWidget* near);
    // The window while it exists.
    static PreferencesWindow* current();

    CommitLinksSettings* commitLinks() const { return commitLinks_; }

private:
    CommitLinksSettings* commitLinks_ = nullptr;
};

} // namespace kelvo
