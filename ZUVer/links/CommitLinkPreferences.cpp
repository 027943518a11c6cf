#include "ZUVer/links/CommitLinkPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kelvo {

QList<CommitLinkRule> CommitLinkPreferences::decode(const QString& stored)
{
    return decodeDetailed(stored).rules;
}

CommitLinkDecoding CommitLinkPreferences::decodeDetailed(const QString& stored)
{
    CommitLinkDecoding out;
    if (stored.isEmpty()) {
        out.rules = {CommitLinkRule::github()};
        return out;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        out.rules = {CommitLinkRule::github()};
        out.unreadable = {stored};
        return out;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        std::optional<CommitLinkRule> rule;
        if (element.isObject())
            rule = CommitLinkRule::fromJson(element.toObject());
        if (rule) {
            out.rules << *rule;
        } else {
            QJsonArray one{element};
            const QByteArray text = QJsonDocument(one).toJson(QJsonDocument::Compact);
            // Without its enclosing brackets: the element exactly as it would stand in the array.
            out.unreadable << QString::fromUtf8(text.mid(1, text.size() - 2));
        }
    }
    if (out.rules.isEmpty() && !out.unreadable.isEmpty())
        out.rules = {CommitLinkRule::github()};
    return out;
}

QString CommitLinkPreferences::encode(const QList<CommitLinkRule>& rules)
{
    QJsonArray array;
    for (const CommitLinkRule& rule : rules)
        array.append(rule.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace kelvo
