/*
 * Declares a pane whose widgets mirror a model that it creates and owns. The build methods run
 * once, from the constructor, and set the widget pointers; the refresh methods then copy model
 * state into those widgets as often as needed. Edits to a rule go the other way, through
 * editSelected().
 */
#pragma once

#include "ZUVer/links/CommitLinkRule.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class CommitLinksSettingsModel;
class Preferences;

// The pane in which the user edits the commit-link rules, for a settings window to host: the rule
// list on the left; presets, the rule editor, the live playground and Save/Revert on the right.
// It loads the stored rules each time it is shown and writes them only on Save.
class CommitLinksSettings : public QWidget {
    Q_OBJECT

public:
    explicit CommitLinksSettings(Preferences& preferences, QWidget* parent = nullptr);

    // The model is a child of the pane, so the reference is valid just as long as the pane exists.
    CommitLinksSettingsModel& model() { return *model_; }

    static inline const QString title = QStringLiteral("Commit Links");
    static inline const QString subtitle = QStringLiteral(
        "Turn references into links without changing commit text. Matching is local; no account or network "
        "access is required.");
    static inline const QString listFootnote =
        QStringLiteral("First matching rule wins. Settings are personal; repository files cannot add links.");
    static inline const QString editorHelp = QStringLiteral(
        "Use ${issue} for (?<issue>\u2026). Only http(s) web links and linear:// app links are allowed. For "
        "repository #123 references, use (?<![\\w/#])#(?<number>[1-9][0-9]*)\\b, set a repository path, and a "
        "fixed project URL ending in /issues/${number}.");

protected:
    // Loads the stored rules unless the event came from the window system.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Each returns a new widget that already has a parent; the caller then places it in the
    // splitter or the column.
    QWidget* buildLeft();
    QWidget* buildRight();
    QGroupBox* buildEditor();
    QGroupBox* buildPlayground();
    // The refreshes read from the model and do not change it.
    void refreshList();
    void refreshEditor();
    void refreshButtons();
    void refreshResults();
    void applyColours();
    void editSelected(const std::function<void(CommitLinkRule&)>& change);

    // Set in the constructor's initialiser list, and deleted by Qt along with the pane.
    CommitLinksSettingsModel* model_;

    // The widget pointers are null until the build methods run, and Qt's parent-child ownership
    // deletes what they point to.
    QListWidget* list_ = nullptr;
    QPushButton* addRegex_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* moveUp_ = nullptr;
    QPushButton* moveDown_ = nullptr;
    QLabel* listFootnote_ = nullptr;

    QLabel* subtitle_ = nullptr;
    QLineEdit* workspace_ = nullptr;
    QLineEdit* prefixes_ = nullptr;
    QPushButton* addLinear_ = nullptr;
    QLineEdit* project_ = nullptr;
    // Input for the repository issues preset. The path of the rule being edited is in
    // ruleRepositoryPath_.
    QLineEdit* repositoryPath_ = nullptr;
    QPushButton* addRepositoryIssues_ = nullptr;

    QGroupBox* editor_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QLineEdit* webTemplate_ = nullptr;
    QLineEdit* appTemplate_ = nullptr;
    QCheckBox* preferApp_ = nullptr;
    QLineEdit* ruleRepositoryPath_ = nullptr;
    QLabel* editorHelp_ = nullptr;

    QPlainTextEdit* sample_ = nullptr;
    QLabel* highlighted_ = nullptr;
    // Emptied and refilled by refreshResults(), so pointers to its contents must not be kept.
    QVBoxLayout* results_ = nullptr;
    QLabel* playgroundFootnote_ = nullptr;

    QLabel* saveError_ = nullptr;
    QLabel* unreadableNote_ = nullptr;
    QPushButton* revert_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace kelvo
