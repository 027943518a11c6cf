#pragma once

#include "ZUVer/persistence/FileRoutingRule.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace kelvo {

// The routing rules strip of a column, apart from its widgets: whether it is open, the pattern
// texts being typed, and the whole rule list each edit reports. It never keeps rules of its own:
// every operation takes the rules the column was given and answers the list to report (none when
// nothing is reported); the column shows whatever list comes back.
class RoutingRulesEditor {
public:
    struct Commit {
        std::optional<QList<FileRoutingRule>> report;
        // Why the draft was refused; it stays in the field.
        std::optional<QString> error;
    };

    static QString emptyPatternMessage();

    bool isExpanded() const { return expanded_; }
    // Open while the user opened it or while there is a rule to show.
    bool isOpen(const QList<FileRoutingRule>& rules) const { return expanded_ || !rules.isEmpty(); }
    void toggleExpanded() { expanded_ = !expanded_; }

    // The field's text: the draft while one is typed, else the stored pattern.
    QString fieldText(const FileRoutingRule& rule) const;
    bool hasDraft(const QUuid& id) const { return drafts_.count(id) > 0; }
    bool hasDrafts() const { return !drafts_.empty(); }
    void setDraft(const QUuid& id, const QString& text) { drafts_[id] = text; }

    // A new disabled rule with an empty pattern for the bookmark, after the others; opens the strip.
    QList<FileRoutingRule> addRoute(const QList<FileRoutingRule>& rules, const QString& bookmarkName);
    std::optional<QList<FileRoutingRule>> toggleRoute(const QList<FileRoutingRule>& rules, const QUuid& id,
                                                      bool enabled) const;
    // Return in the rule's field. A blank pattern would match nothing the user meant: it is
    // refused with a message and the draft stays.
    Commit commitPattern(const QList<FileRoutingRule>& rules, const FileRoutingRule& rule);
    QList<FileRoutingRule> deleteRoute(const QList<FileRoutingRule>& rules, const QUuid& id);

private:
    bool expanded_ = false;
    std::map<QUuid, QString> drafts_;
};

} // namespace kelvo
