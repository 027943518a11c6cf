#pragma once

#include "ZUVer/links/CommitLinkRule.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvo {

// What one reading of the stored rules gave: the rules to use, and the text of every stored
// element that could not be read (the whole stored text when it is not a JSON array at all), with
// what is wrong with each, in the same order ("rule 2: key \"enabled\": expected a boolean, ...").
struct CommitLinkDecoding {
    QList<CommitLinkRule> rules;
    QStringList unreadable;
    QStringList problems;
    bool operator==(const CommitLinkDecoding&) const = default;
};

// The one stored form of the rule list: a compact JSON array with sorted keys under the
// preference "kelvo.commitLinks.v1".
class CommitLinkPreferences {
public:
    CommitLinkPreferences() = delete;

    static inline const QString key = QStringLiteral("kelvo.commitLinks.v1");
    // Where the settings pane keeps stored text it could not read before a save replaces it.
    static inline const QString unreadableKey = QStringLiteral("kelvo.commitLinks.v1.unreadable");

    // The rules to use for a stored text. Empty or unreadable text gives the built-in GitHub rule
    // alone; a stored empty array gives no rules. Elements are read one by one, so one broken rule
    // does not take the others with it; only when no element is readable does the GitHub rule stand
    // in for them.
    static QList<CommitLinkRule> decode(const QString& stored);
    static CommitLinkDecoding decodeDetailed(const QString& stored);

    // The rules text of a stored preference value: the string itself; "" when nothing is stored; for a
    // value of another JSON type (written by hand or by another tool) its compact JSON text, so that
    // reading it does not pretend nothing was stored and a save can keep it aside.
    static QString storedText(const QJsonValue& value);

    // The stored text of a rule list, also the settings pane's test for unsaved edits.
    static QString encode(const QList<CommitLinkRule>& rules);
};

} // namespace kelvo
