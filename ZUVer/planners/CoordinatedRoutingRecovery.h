#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"
#include "ZUVer/planners/CoordinatedRoutingInspection.h"

#include <QJsonObject>
#include <QUuid>

#include <functional>
#include <stop_token>
#include <vector>

namespace kelvo {

// The approved preview of finishing a coordinated routing that stopped in one verified stage: the
// composition repairs that remain, then for an insertion that stopped before its route step that
// step, and for an append the bookmark advance.
struct CoordinatedRoutingRecoveryPlan {
    struct Repair {
        JJCommit composition;          // as it is now
        QStringList expectedParentIDs; // its current parents: the routed ones, translated
        QStringList finalParentIDs;    // the parents the repair gives it, translated

        bool operator==(const Repair&) const = default;
        QJsonObject toJson() const;
        static Repair fromJson(const QJsonObject& object);
    };

    QUuid sourceRecordID;
    QString repositoryID;
    QString workspaceRoot;
    QString operationID;
    QString lastRecordedOperationID;
    QString bookmarkName;
    JJCommit bookmarkBefore;
    JJCommit target; // the current commit of the feature edge
    bool advanceBookmark = false;
    // The insertion's route step remains, after the remaining repairs, which then give each
    // composition the feature tip beside the work it holds.
    bool routeSelectedWork = false;
    std::vector<Repair> remainingRepairs;      // in the routing plan's order
    std::vector<JJCommit> currentCommits;      // by change ID
    std::vector<JJWorkspace> workspaces;       // by name
    std::vector<JJCommit> addedFeatureAncestry; // by change ID; empty for an insertion

    static QString journalDirectoryName();
    bool changedSinceReceipt() const { return operationID != lastRecordedOperationID; }

    // Pure; refusals are JJError::UnsafeOperation.
    static CoordinatedRoutingRecoveryPlan build(const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                                const CoordinatedRoutingInspection& inspection,
                                                const QString& workspaceRoot, const std::vector<JJCommit>& current,
                                                const JJCommit& bookmark, const std::vector<JJWorkspace>& workspaces,
                                                const std::vector<JJCommit>& descendants,
                                                const std::vector<JJCommit>& ancestry);

    bool operator==(const CoordinatedRoutingRecoveryPlan&) const = default;
    QJsonObject toJson() const;
    // Strict: every key is required but "routeSelectedWork", which records saved before an
    // insertion could stop ahead of its route step lack. Throws JsonDecodeFailure.
    static CoordinatedRoutingRecoveryPlan fromJson(const QJsonObject& object);
};

// Inspects the routing record and plans what remains, read-only at the inspection's operation.
CoordinatedRoutingRecoveryPlan planCoordinatedRoutingRecovery(const JJClient& client,
                                                              const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                                              const std::stop_token& stop = {});

// The step labels of a recovery record.
inline const QString recoveryRepairStepPrefix = QStringLiteral("Recover composition ");
inline const QString recoveryBookmarkStepName = QStringLiteral("Recover feature bookmark");
inline const QString recoveryRouteStepName = QStringLiteral("Recover routing of selected work");

// Runs an approved recovery as checkpointed journaled steps, stricter between steps than the
// routing itself: the reviewed identities must hold and no unreviewed consumer may appear.
// Throws only before the pending record is stored.
OperationRecord<CoordinatedRoutingRecoveryPlan> executeCoordinatedRoutingRecovery(
    const JJClient& client, const CoordinatedRoutingRecoveryPlan& plan,
    const OperationRecord<CoordinatedFeatureRoutingPlan>& source, const std::stop_token& stop = {});
OperationRecord<CoordinatedRoutingRecoveryPlan> executeCoordinatedRoutingRecovery(
    const JJClient& client, const CoordinatedRoutingRecoveryPlan& plan,
    const OperationRecord<CoordinatedFeatureRoutingPlan>& source,
    const RecordStore<CoordinatedRoutingRecoveryPlan>& persistRecord, const std::function<void()>& betweenSteps,
    const std::stop_token& stop = {});

} // namespace kelvo
