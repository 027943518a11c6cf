/*
 * Converts journal records to JSON objects and back, and picks the advice shown for a record from
 * its outcome. The envelope codes the shared fields and hands nested receipts and steps to their
 * own toJson and fromJson, while the plan passes through as an untouched JSON object.
 * OperationRecord<Plan> goes through the envelope both ways and codes only the plan itself. Each
 * toJson and fromJson pair must agree on key names and on which keys may be absent, or records
 * already on disk stop loading.
 */
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/persistence/StoredIdentifier.h"
#include "ZUVer/persistence/JsonFile.h"

#include <QJsonArray>

namespace kelvo {

namespace {

QStringList requiredStrings(const QJsonObject& object, const QString& key)
{
    return json::stringArray(json::requiredValue(object, key), key);
}

} // namespace

QJsonObject OperationStep::toJson() const
{
    QJsonObject object{
        {QStringLiteral("name"), name},
        {QStringLiteral("beforeOperationID"), beforeOperationID},
        {QStringLiteral("completed"), completed},
    };
    json::putOptional(object, QStringLiteral("afterOperationID"), afterOperationID);
    return object;
}

OperationStep OperationStep::fromJson(const QJsonObject& object)
{
    // Values are matched to members by declaration order. The name and beforeOperationID are both
    // QString, so swapping them would still compile and silently exchange the two.
    return {json::requiredString(object, QStringLiteral("name")),
            json::requiredString(object, QStringLiteral("beforeOperationID")),
            json::optionalString(object, QStringLiteral("afterOperationID")),
            json::requiredBool(object, QStringLiteral("completed"))};
}

QJsonObject ConflictedWorkingCopy::toJson() const
{
    return QJsonObject{{QStringLiteral("workspace"), workspace}, {QStringLiteral("paths"), json::toArray(paths)}};
}

ConflictedWorkingCopy ConflictedWorkingCopy::fromJson(const QJsonObject& object)
{
    return {json::requiredString(object, QStringLiteral("workspace")), requiredStrings(object, QStringLiteral("paths"))};
}

QJsonObject LocalStackUpdateReceipt::toJson() const
{
    // These three lists are written even when empty, because fromJson reads them as required keys.
    QJsonObject object{
        {QStringLiteral("beforeOperationID"), beforeOperationID},
        {QStringLiteral("affectedWorkspaceNames"), json::toArray(affectedWorkspaceNames)},
        {QStringLiteral("verificationWarnings"), json::toArray(verificationWarnings)},
        {QStringLiteral("conflictedChangeIDs"), json::toArray(conflictedChangeIDs)},
    };
    json::putOptional(object, QStringLiteral("afterOperationID"), afterOperationID);
    json::putOptional(object, QStringLiteral("commandError"), commandError);
    // Leaving the key out loses nothing: fromJson turns a missing key into an empty list, so the
    // receipt read back still compares equal.
    if (!conflictedWorkingCopies.isEmpty()) {
        QJsonArray copies;
        for (const ConflictedWorkingCopy& copy : conflictedWorkingCopies)
            copies.append(copy.toJson());
        object.insert(QStringLiteral("conflictedWorkingCopies"), copies);
    }
    return object;
}

LocalStackUpdateReceipt LocalStackUpdateReceipt::fromJson(const QJsonObject& object)
{
    // Assigning by member name keeps the neighbouring QStringList members from being exchanged
    // unnoticed, which a positional initializer would allow.
    LocalStackUpdateReceipt receipt;
    receipt.beforeOperationID = json::requiredString(object, QStringLiteral("beforeOperationID"));
    receipt.afterOperationID = json::optionalString(object, QStringLiteral("afterOperationID"));
    receipt.commandError = json::optionalString(object, QStringLiteral("commandError"));
    receipt.affectedWorkspaceNames = requiredStrings(object, QStringLiteral("affectedWorkspaceNames"));
    receipt.verificationWarnings = requiredStrings(object, QStringLiteral("verificationWarnings"));
    receipt.conflictedChangeIDs = requiredStrings(object, QStringLiteral("conflictedChangeIDs"));
    // Receipts written before this was recorded have none.
    for (const QJsonValue& copy : object.value(QStringLiteral("conflictedWorkingCopies")).toArray())
        receipt.conflictedWorkingCopies.append(ConflictedWorkingCopy::fromJson(copy.toObject()));
    return receipt;
}

QJsonObject OperationRecordEnvelope::toJson() const
{
    QJsonObject object{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("id"), canonicalUuidText(id)},
        {QStringLiteral("startedAt"), startedAt.secondsSince2001},
        {QStringLiteral("plan"), plan},
    };
    // A record without this key is still pending, or its run never got to save an outcome;
    // recoveryGuidance words its first answer for that case.
    if (receipt)
        object.insert(QStringLiteral("receipt"), receipt->toJson());
    // Absent steps and an empty list are different values: the first writes no key, the second
    // writes [], and fromJson restores each as it was.
    if (steps) {
        QJsonArray array;
        for (const OperationStep& step : *steps)
            array.append(step.toJson());
        object.insert(QStringLiteral("steps"), array);
    }
    return object;
}

OperationRecordEnvelope OperationRecordEnvelope::fromJson(const QJsonObject& object)
{
    OperationRecordEnvelope envelope;
    envelope.schemaVersion = json::requiredInteger(object, QStringLiteral("schemaVersion"));
    envelope.id = json::requiredUuid(object, QStringLiteral("id"));
    envelope.startedAt = json::requiredDate(object, QStringLiteral("startedAt"));
    // The plan is not interpreted here. OperationRecord::fromJson passes it to Plan::fromJson once
    // the whole envelope has been read.
    envelope.plan = json::requiredObject(object, QStringLiteral("plan"));

    // A missing key and an explicit null both mean no receipt; any other value has to decode as
    // one.
    const QJsonValue receipt = object.value(QStringLiteral("receipt"));
    if (!receipt.isUndefined() && !receipt.isNull())
        envelope.receipt = LocalStackUpdateReceipt::fromJson(json::asObject(receipt, QStringLiteral("receipt")));

    const QJsonValue steps = object.value(QStringLiteral("steps"));
    if (!steps.isUndefined() && !steps.isNull()) {
        // Without this test a value such as "steps": 5 would pass as zero steps, since toArray()
        // returns an empty array for anything that is not one.
        if (!steps.isArray())
            throw JsonDecodeFailure(QStringLiteral("key \"steps\": expected an array"));
        QList<OperationStep> list;
        for (const QJsonValue& step : steps.toArray())
            list.append(OperationStep::fromJson(json::asObject(step, QStringLiteral("steps"))));
        envelope.steps = list;
    }
    return envelope;
}

// The order of the checks matters, as each one relies on those before it. Take a receipt whose
// afterOperationID is "b2": with "c3" as the current operation the answer is that the repository
// has changed; with "b2" and one verification warning it asks for inspection; with "b2", no
// warning and no command error it reports a verified result.
QString recoveryGuidance(const std::optional<LocalStackUpdateReceipt>& receipt,
                         const std::optional<QString>& currentOperationID)
{
    if (!receipt)
        return QStringLiteral("No final outcome was saved. Execution may not have started, may still be running, "
                              "or may have finished. Inspect the operation log before retrying or recovering.");
    // Both optionals are dereferenced below, so this has to come first.
    if (!receipt->afterOperationID || !currentOperationID)
        return QStringLiteral("The current or resulting operation is unavailable. Refresh and inspect the "
                              "operation log before choosing recovery.");
    // Tested before success, so that a failed run followed by other work still warns that
    // restoring could discard that work.
    if (*currentOperationID != *receipt->afterOperationID)
        return QStringLiteral("The repository has changed since this receipt. Restoring its starting operation "
                              "could discard later work. Review intervening operations; do not restore blindly.");
    // Conflicts do not make succeeded() false, so a receipt listing conflicted changes can reach
    // the last answer, which therefore mentions them.
    if (!receipt->succeeded())
        return QStringLiteral("The observed operation matches this result, but the action needs inspection. "
                              "Compare the recorded before/after operations before choosing recovery.");
    return QStringLiteral("The observed operation matches the verified result. Inspect any reported conflicts; "
                          "no automatic recovery is needed.");
}

} // namespace kelvo
