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

QString CommitLinkPreferences::storedText(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return QString();
    if (value.isString())
        return value.toString();
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A number or a Boolean: its JSON text, which reads as no rule list.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString CommitLinkPreferences::encode(const QList<CommitLinkRule>& rules)
{
    QJsonArray array;
    for (const CommitLinkRule& rule : rules)
        array.append(rule.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace kelvo
