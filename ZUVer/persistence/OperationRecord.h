#pragma once

#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <optional>

namespace kelvo {

// The journal folder of each journaled plan type, in the repository's shared jj store.
namespace JournalDirectory {
inline constexpr char localStackUpdate[] = "Kelvo-update-receipts";
inline constexpr char featureInsertion[] = "Kelvo-feature-insertion-receipts";
inline constexpr char featureAppend[] = "Kelvo-feature-append-receipts";
inline constexpr char featureAppendRecovery[] = "Kelvo-feature-append-recovery-receipts";
inline constexpr char compositionAttachment[] = "Kelvo-composition-attachment-receipts";
inline constexpr char coordinatedRouting[] = "Kelvo-coordinated-routing-receipts";
inline constexpr char coordinatedRecovery[] = "Kelvo-coordinated-recovery-receipts";
} // namespace JournalDirectory

// A plan that is journaled: it names its journal folder and codes itself as a JSON object.
// fromJson throws JsonDecodeFailure (or another exception) for an object it cannot read.
template <typename Plan>
concept JournaledOperationPlan = requires(const Plan& plan, const QJsonObject& object) {
    { Plan::journalDirectoryName() } -> std::convertible_to<QString>;
    { plan.toJson() } -> std::convertible_to<QJsonObject>;
    { Plan::fromJson(object) } -> std::same_as<Plan>;
};

// A plan kept as the JSON object it was stored as, byte for byte in meaning, for plan types whose
// own coding is not at hand (the composition attachment and coordinated routing families, and a
// reader of the operation log that only needs the envelope).
template <const char* DirectoryName>
struct StoredPlanJson {
    QJsonObject json;

    static QString journalDirectoryName() { return QString::fromLatin1(DirectoryName); }
    QJsonObject toJson() const { return json; }
    static StoredPlanJson fromJson(const QJsonObject& object) { return {object}; }
    bool operator==(const StoredPlanJson&) const = default;
};

// One checkpoint of an operation of several steps.
struct OperationStep {
    QString name;
    QString beforeOperationID;
    std::optional<QString> afterOperationID;
    bool completed = false;

    bool operator==(const OperationStep&) const = default;
    QJsonObject toJson() const;
    static OperationStep fromJson(const QJsonObject& object);
};

// A working copy that a run left in conflict: its workspace and the files that hold conflicts.
struct ConflictedWorkingCopy {
    QString workspace;
    QStringList paths;

    bool operator==(const ConflictedWorkingCopy&) const = default;
    QJsonObject toJson() const;
    static ConflictedWorkingCopy fromJson(const QJsonObject& object);
};

// The outcome of every journaled operation, whatever its plan type.
struct LocalStackUpdateReceipt {
    QString beforeOperationID;
    std::optional<QString> afterOperationID;
    std::optional<QString> commandError;
    QStringList affectedWorkspaceNames;
    QStringList verificationWarnings;
    QStringList conflictedChangeIDs;
    // The working copies among the conflicted changes, read right after the run, so that the
    // receipt can say where the user meets the conflicts. Left out of the file when there are none.
    QList<ConflictedWorkingCopy> conflictedWorkingCopies;

    // No command error and no warnings; conflicts do not count.
    bool succeeded() const { return !commandError && verificationWarnings.isEmpty(); }

    bool operator==(const LocalStackUpdateReceipt&) const = default;
    QJsonObject toJson() const;
    static LocalStackUpdateReceipt fromJson(const QJsonObject& object);
};

// What every record holds besides its plan; the plan stays a JSON object here.
struct OperationRecordEnvelope {
    qint64 schemaVersion = 1;
    QUuid id;
    ReferenceDate startedAt;
    QJsonObject plan;
    std::optional<LocalStackUpdateReceipt> receipt;
    std::optional<QList<OperationStep>> steps;

    bool operator==(const OperationRecordEnvelope&) const = default;
    QJsonObject toJson() const;
    // Strict about the members every record must have; does not check the schema version.
    static OperationRecordEnvelope fromJson(const QJsonObject& object);
};

// One of the five fixed sentences telling the user what to do about a record.
QString recoveryGuidance(const std::optional<LocalStackUpdateReceipt>& receipt,
                         const std::optional<QString>& currentOperationID);

// The journal record of one operation: written pending before the first mutation, rewritten at each
// checkpoint and once more with the receipt. Every save builds a new value.
template <JournaledOperationPlan Plan>
struct OperationRecord {
    qint64 schemaVersion = 1;
    QUuid id;
    ReferenceDate startedAt;
    Plan plan;
    std::optional<LocalStackUpdateReceipt> receipt;
    std::optional<QList<OperationStep>> steps;

    bool operator==(const OperationRecord&) const = default;

    // Schema 1, a fresh random id, started now, no receipt, no steps.
    static OperationRecord pending(Plan plan)
    {
        return {1, QUuid::createUuid(), ReferenceDate::now(), std::move(plan), std::nullopt, std::nullopt};
    }

    QString recoveryGuidance(const std::optional<QString>& currentOperationID) const
    {
        return kelvo::recoveryGuidance(receipt, currentOperationID);
    }

    QJsonObject toJson() const
    {
        return OperationRecordEnvelope{schemaVersion, id, startedAt, plan.toJson(), receipt, steps}.toJson();
    }

    static OperationRecord fromJson(const QJsonObject& object)
    {
        OperationRecordEnvelope envelope = OperationRecordEnvelope::fromJson(object);
        return {envelope.schemaVersion, envelope.id, envelope.startedAt, Plan::fromJson(envelope.plan),
                std::move(envelope.receipt), std::move(envelope.steps)};
    }
};

} // namespace kelvo
