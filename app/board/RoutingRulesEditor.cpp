/*
 * Works out the rule list that follows from each edit in the routes strip, on a copy, so that the
 * caller's list stays as it was. Typed text waits in drafts_ under its rule's id until
 * commitPattern() stores it or finds it unchanged, or deleteRoute() drops it together with the
 * rule.
 */
#include "app/board/RoutingRulesEditor.h"

namespace kelvo {

QString RoutingRulesEditor::emptyPatternMessage()
{
    return QStringLiteral("A routing pattern cannot be empty. Type a glob such as src/auth/**, or remove the route.");
}

QString RoutingRulesEditor::fieldText(const FileRoutingRule& rule) const
{
    const auto it = drafts_.find(rule.id);
    return it == drafts_.end() ? rule.pattern : it->second;
}

QList<FileRoutingRule> RoutingRulesEditor::addRoute(const QList<FileRoutingRule>& rules, const QString& bookmarkName)
{
    QList<FileRoutingRule> next = rules;
    FileRoutingRule rule;
    rule.id = QUuid::createUuid();
    rule.bookmarkName = bookmarkName;
    rule.enabled = false;
    next << rule;
    expanded_ = true;
    return next;
}

std::optional<QList<FileRoutingRule>> RoutingRulesEditor::toggleRoute(const QList<FileRoutingRule>& rules,
                                                                      const QUuid& id, bool enabled) const
{
    QList<FileRoutingRule> next = rules;
    for (auto& r : next) {
        if (r.id == id) {
            r.enabled = enabled;
            return next;
        }
    }
    // No rule has this id, so there is no new list to report.
    return std::nullopt;
}

RoutingRulesEditor::Commit RoutingRulesEditor::commitPattern(const QList<FileRoutingRule>& rules,
                                                             const FileRoutingRule& rule)
{
    const auto it = drafts_.find(rule.id);
    if (it == drafts_.end())
        return {};
    const QString draft = it->second;
    // This comes before the blank test, so an empty draft for a rule whose pattern is still empty
    // is dropped without a message.
    if (draft == rule.pattern) {
        drafts_.erase(it);
        return {};
    }
    // Trimming serves this test alone: a draft with other characters is stored with its outer
    // spaces.
    if (draft.trimmed().isEmpty())
        return {std::nullopt, emptyPatternMessage()};
    QList<FileRoutingRule> next = rules;
    for (auto& r : next) {
        if (r.id == rule.id) {
            r.pattern = draft;
            drafts_.erase(rule.id);
            return {next, std::nullopt};
        }
    }
    // The list holds no such rule: the draft goes and nothing is reported.
    drafts_.erase(rule.id);
    return {};
}

QList<FileRoutingRule> RoutingRulesEditor::deleteRoute(const QList<FileRoutingRule>& rules, const QUuid& id)
{
    QList<FileRoutingRule> next;
    for (const auto& r : rules)
        if (r.id != id)
            next << r;
    drafts_.erase(id);
    return next;
}

} // namespace kelvo
