#include "ZUVer/links/CommitLinkPreferences.h"

#include "ZUVer/base/JsonDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kelvo {

namespace {

// The compact JSON text of one value of any type: QJsonDocument takes only arrays and objects, so
// the value is written as the one element of an array and the enclosing brackets are cut off.
QString compactJsonText(const QJsonValue& value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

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
    QString problem;
    const std::optional<QJsonValue> document = parseJsonDocument(stored.toUtf8(), &problem);
    if (!document || !document->isArray()) {
        out.rules = {CommitLinkRule::github()};
        out.unreadable = {stored};
        out.problems = {QStringLiteral("the stored rules are ")
                        + (document ? QStringLiteral("not a JSON array") : QStringLiteral("not JSON (%1)").arg(problem))};
        return out;
    }
    const QJsonArray array = document->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (const std::optional<CommitLinkRule> rule = CommitLinkRule::fromJson(array.at(i), &problem)) {
            out.rules << *rule;
        } else {
            // The element exactly as it would stand in the array.
            out.unreadable << compactJsonText(array.at(i));
            out.problems << QStringLiteral("rule %1: %2").arg(i + 1).arg(problem);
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
    // An array or object, or a number or Boolean that reads as no rule list.
    return compactJsonText(value);
}

QString CommitLinkPreferences::encode(const QList<CommitLinkRule>& rules)
{
    QJsonArray array;
    for (const CommitLinkRule& rule : rules)
        array.append(rule.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace kelvo
