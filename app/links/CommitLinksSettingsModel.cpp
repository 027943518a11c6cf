/*
 * Holds a draft of the commit-link rules, apart from the stored preferences, and tests it against
 * a sample text. Changing the rules, the selection or the sample starts a playground run on a
 * thread pool, and only the newest run may deliver its result. The draft reaches the preferences
 * through save() alone; load() replaces it with what is stored. canSave() joins the two sides: it
 * needs a finished run without errors and a draft that differs from the stored text.
 */
#include "app/links/CommitLinksSettingsModel.h"

#include "app/shell/FutureDelivery.h"

#include "ZUVer/base/ReadPool.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/links/CommitLinkPreferences.h"
#include "ZUVer/persistence/Preferences.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvo {

CommitLinksSettingsModel::CommitLinksSettingsModel(Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences)
{
    // The stored text can change without save() being called here. The signal makes listeners ask
    // canSave() again, since it compares the draft with that text.
    connect(&preferences_, &Preferences::valueChanged, this, [this](const QString& key) {
        if (key == CommitLinkPreferences::key)
            emit configurationChanged();
    });
}

QString CommitLinksSettingsModel::configuration() const
{
    return CommitLinkPreferences::storedText(preferences_.value(CommitLinkPreferences::key));
}

// The selection is kept as an id, so it survives a reorder; the index is looked up on each call.
// The result is empty when nothing is selected or the id is no longer in the list.
std::optional<qsizetype> CommitLinksSettingsModel::selectedIndex() const
{
    if (!selected_)
        return std::nullopt;
    for (qsizetype i = 0; i < rules_.size(); ++i) {
        if (rules_[i].id == *selected_)
            return i;
    }
    return std::nullopt;
}

// The pointer leads into rules_, so use it at once: a change to the list can leave it dangling.
const CommitLinkRule* CommitLinksSettingsModel::selectedRule() const
{
    const auto index = selectedIndex();
    return index ? &rules_[*index] : nullptr;
}

// The same encoding is written by save() and compared by canSave(), so a draft changed and then
// changed back counts as unchanged.
QString CommitLinksSettingsModel::draftKey() const
{
    return CommitLinkPreferences::encode(rules_);
}

bool CommitLinksSettingsModel::canMoveUp() const
{
    const auto index = selectedIndex();
    return index && *index > 0;
}

bool CommitLinksSettingsModel::canMoveDown() const
{
    const auto index = selectedIndex();
    return index && *index + 1 < rules_.size();
}

bool CommitLinksSettingsModel::canAddLinear() const
{
    // A prefix list that cleans down to nothing would make a rule that links any bare "-42".
    return !text::trimBlanks(workspace_).isEmpty() && !CommitLinkRule::linearPrefixes(prefixes_).isEmpty();
}

bool CommitLinksSettingsModel::canAddRepositoryIssues() const
{
    return !project_.isEmpty() && !repositoryPath_.isEmpty();
}

// While a run is under way the errors of the current draft are not known yet, so saving has to
// wait for it.
bool CommitLinksSettingsModel::canSave() const
{
    return previewReady_ && result_.errors.isEmpty() && draftKey() != configuration();
}

void CommitLinksSettingsModel::load()
{
    const QString stored = configuration();
    const CommitLinkDecoding decoded = CommitLinkPreferences::decodeDetailed(stored);
    unreadable_ = decoded.unreadable;
    unreadableProblems_ = decoded.problems;
    rules_ = decoded.rules;
    selected_ = rules_.isEmpty() ? std::nullopt : std::optional<QString>(rules_.first().id);
    emit rulesChanged();
    emit selectedChanged();
    startRun();
}

// The selection is set before the first signal because listeners to rulesChanged already read the
// selected index.
void CommitLinksSettingsModel::add(const CommitLinkRule& rule)
{
    rules_ << rule;
    selected_ = rule.id;
    emit rulesChanged();
    emit selectedChanged();
    startRun();
}

void CommitLinksSettingsModel::addRegex()
{
    add(CommitLinkRule(QStringLiteral("Custom"), QStringLiteral(R"(\b(?<issue>ZEP-\d+)\b)"),
                       QStringLiteral("https://issues.example.com/issues/${issue}")));
}

void CommitLinksSettingsModel::addLinear()
{
    if (const auto rule = CommitLinkRule::linear(workspace_, prefixes_))
        add(*rule);
}

void CommitLinksSettingsModel::addRepositoryIssues()
{
    if (!canAddRepositoryIssues())
        return;
    // Strips slashes from both ends so that the join below has exactly one. "/org/repo//" gives
    // begin 1 and end 9, so "org/repo" is kept and the template becomes
    // "org/repo/issues/${number}". Testing begin < end stops the loops on text made of slashes
    // alone.
    qsizetype begin = 0;
    qsizetype end = project_.size();
    while (begin < end && project_[begin] == QLatin1Char('/'))
        ++begin;
    while (end > begin && project_[end - 1] == QLatin1Char('/'))
        --end;
    // The lookbehind rejects a "#" that follows a word character, a slash or another "#", so
    // "abc#12" does not match. The number cannot start with 0.
    CommitLinkRule rule(QStringLiteral("Repository issues"), QStringLiteral(R"((?<![\w/#])#(?<number>[1-9][0-9]*)\b)"),
                        project_.mid(begin, end - begin) + QStringLiteral("/issues/${number}"));
    rule.repositoryPath = repositoryPath_;
    add(rule);
}

// Selects the first remaining rule afterwards, whichever one was removed, or nothing if the list
// is now empty.
void CommitLinksSettingsModel::remove()
{
    if (!selected_)
        return;
    const QString id = *selected_;
    rules_.removeIf([&](const CommitLinkRule& r) { return r.id == id; });
    selected_ = rules_.isEmpty() ? std::nullopt : std::optional<QString>(rules_.first().id);
    emit rulesChanged();
    emit selectedChanged();
    startRun();
}

// Swaps the rule with the one offset places away and ignores a move past either end: with 3 rules,
// index 2 and offset 1 give 3, which is out of range.
void CommitLinksSettingsModel::move(int offset)
{
    const auto index = selectedIndex();
    if (!index || *index + offset < 0 || *index + offset >= rules_.size())
        return;
    rules_.swapItemsAt(*index, *index + offset);
    emit rulesChanged();
    emit selectedChanged(); // the position of the selection moved
    startRun();
}

void CommitLinksSettingsModel::select(const std::optional<QString>& id)
{
    if (selected_ == id)
        return;
    selected_ = id;
    emit selectedChanged();
    // The selected rule's repository path is the scope of the run, so a new selection can change
    // the matches.
    startRun();
}

void CommitLinksSettingsModel::setRule(qsizetype index, const CommitLinkRule& rule)
{
    if (index < 0 || index >= rules_.size() || rules_[index] == rule)
        return;
    rules_[index] = rule;
    emit rulesChanged();
    startRun();
}

// Unreadable stored text is copied to its own key before the rules are overwritten. If that copy
// fails, the method stops with the stored rules untouched.
bool CommitLinksSettingsModel::save()
{
    saveError_.clear();
    // Judged on the text stored now, not the one load() saw: another window or a hand edit may have
    // put unreadable text there since, and this save would otherwise destroy it unseen.
    const QString stored = configuration();
    if (!CommitLinkPreferences::decodeDetailed(stored).unreadable.isEmpty()) {
        if (!preferences_.setValue(CommitLinkPreferences::unreadableKey, stored)) {
            saveError_ = QStringLiteral("The rules were not saved: the unreadable stored rules could not be kept "
                                        "aside (%1).")
                             .arg(preferences_.lastError());
            emit configurationChanged();
            return false;
        }
    }
    if (!preferences_.setValue(CommitLinkPreferences::key, draftKey())) {
        saveError_ = QStringLiteral("The rules were not saved: %1").arg(preferences_.lastError());
        // Nothing was stored, but the signal is still needed so that listeners pick up the new
        // error text.
        emit configurationChanged();
        return false;
    }
    // The stored text now comes from the draft, so the earlier problems no longer apply to it.
    unreadable_.clear();
    unreadableProblems_.clear();
    emit configurationChanged();
    return true;
}

void CommitLinksSettingsModel::setSample(const QString& text)
{
    if (sample_ == text)
        return;
    sample_ = text;
    startRun();
}

// The preset fields are not part of a rule until one is added, so their setters emit formChanged
// and start no run.
void CommitLinksSettingsModel::setWorkspace(const QString& text)
{
    if (workspace_ != text) {
        workspace_ = text;
        emit formChanged();
    }
}

void CommitLinksSettingsModel::setPrefixes(const QString& text)
{
    if (prefixes_ != text) {
        prefixes_ = text;
        emit formChanged();
    }
}

void CommitLinksSettingsModel::setProject(const QString& text)
{
    if (project_ != text) {
        project_ = text;
        emit formChanged();
    }
}

void CommitLinksSettingsModel::setRepositoryPath(const QString& text)
{
    if (repositoryPath_ != text) {
        repositoryPath_ = text;
        emit formChanged();
    }
}

// Joins the things a run depends on; the selected id stands for the scope.
QString CommitLinksSettingsModel::runKey() const
{
    return draftKey() + sample_ + selected_.value_or(QString());
}

void CommitLinksSettingsModel::startRun()
{
    const QString key = runKey();
    if (key == pendingKey_ && !previewReady_)
        return; // that run is already under way
    // Both are set before the signal, so listeners see canSave() return false from the moment a
    // run starts.
    pendingKey_ = key;
    previewReady_ = false;
    emit resultsChanged();

    const auto index = selectedIndex();
    const QString scope = index ? rules_[*index].repositoryPath : QString();
    // Each run takes a number. If the user types twice quickly, the first run may finish last, and
    // its number shows that its result is out of date. QtConcurrent::run() copies its arguments,
    // so the worker does not read the members while they change.
    const NewestRequest::Number run = runs_.start();
    // The settings window may close while a run is under way.
    whenFinished(this, QtConcurrent::run(&ReadPool::pool(), &CommitLinkPlayground::run, rules_, sample_, scope),
                 [this, run](const QFuture<CommitLinkPlaygroundResult>& done) {
                     // The cancelled state must be tested before result(), since such a run may
                     // have no result to return.
                     if (!runs_.isNewest(run) || done.isCanceled())
                         return; // superseded by a newer run, or the run failed
                     result_ = done.result();
                     previewReady_ = true;
                     emit resultsChanged();
                 });
}

} // namespace kelvo
