#pragma once

#include "app/links/CommitLinkPlayground.h"
#include "ZUVer/base/NewestRequest.h"
#include "ZUVer/links/CommitLinkRule.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

class Preferences;

// The state and operations of the commit links settings pane, apart from its widgets. It edits a
// copy of the stored rules; only save() writes the preference "kelvo.commitLinks.v1". Every change
// of the rules, the selection or the sample starts a playground run off the GUI thread; a newer
// run makes the result of an older one void.
class CommitLinksSettingsModel : public QObject {
    Q_OBJECT

public:
    static inline const QString initialSample =
        QStringLiteral("ZEP-3407 Improve conflict resolution; fixes orvane/Kelvo#128.");

    explicit CommitLinksSettingsModel(Preferences& preferences, QObject* parent = nullptr);

    // The stored rules text ("" when nothing is stored).
    QString configuration() const;

    const QList<CommitLinkRule>& rules() const { return rules_; }
    std::optional<QString> selected() const { return selected_; }
    std::optional<qsizetype> selectedIndex() const;
    const CommitLinkRule* selectedRule() const;

    QString sample() const { return sample_; }
    QString workspace() const { return workspace_; }
    QString prefixes() const { return prefixes_; }
    QString project() const { return project_; }
    QString repositoryPath() const { return repositoryPath_; }

    const QStringList& errors() const { return result_.errors; }
    const QList<CommitLinkMatch>& preview() const { return result_.preview; }
    const QStringList& warnings() const { return result_.warnings; }
    bool previewReady() const { return previewReady_; }

    // The edited rules in their stored form: also the test for unsaved edits.
    QString draftKey() const;
    // The text of stored rules that could not be read at the last load(), if any.
    const QStringList& unreadable() const { return unreadable_; }
    // What is wrong with each of them, in the same order.
    const QStringList& unreadableProblems() const { return unreadableProblems_; }
    // Why the last save failed; empty after a successful one.
    QString saveError() const { return saveError_; }

    bool canRemove() const { return selected_.has_value(); }
    bool canMoveUp() const;
    bool canMoveDown() const;
    bool canAddLinear() const;
    bool canAddRepositoryIssues() const;
    bool canSave() const;

    void load();
    void add(const CommitLinkRule& rule);
    void addRegex();
    void addLinear();
    void addRepositoryIssues();
    void remove();
    void move(int offset);
    void select(const std::optional<QString>& id);
    // The editor's write into the rule at `index`.
    void setRule(qsizetype index, const CommitLinkRule& rule);
    // Stores the edited rules. Stored text that could not be read is first kept under
    // CommitLinkPreferences::unreadableKey, so that a save never silently destroys it.
    bool save();

    void setSample(const QString& text);
    void setWorkspace(const QString& text);
    void setPrefixes(const QString& text);
    void setProject(const QString& text);
    void setRepositoryPath(const QString& text);


signals:
    void rulesChanged();
    void selectedChanged();
    void formChanged();
    void resultsChanged();
    void configurationChanged();

private:
    void startRun();
    QString runKey() const;

    Preferences& preferences_;
    QList<CommitLinkRule> rules_;
    std::optional<QString> selected_;
    QString sample_ = initialSample;
    QString workspace_;
    QString prefixes_ = QStringLiteral("ZEP");
    QString project_;
    QString repositoryPath_;
    CommitLinkPlaygroundResult result_;
    bool previewReady_ = false;
    NewestRequest runs_;
    QString pendingKey_;
    QStringList unreadable_;
    QStringList unreadableProblems_;
    QString saveError_;
};

} // namespace kelvo
