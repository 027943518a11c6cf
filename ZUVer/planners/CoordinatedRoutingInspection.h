#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <set>
#include <stop_token>
#include <vector>

namespace kelvo {

// A stored coordinated routing record compared, read-only at one operation, with the repository:
// which complete recorded stages the topology matches, each repair's state, the feature bookmark's
// state, and warnings. It resumes, retries and undoes nothing.
struct CoordinatedRoutingInspection {
    struct RepairState {
        QString changeID;
        bool matchesRoutedParents = false;
        bool matchesRepairedParents = false;
        // An insertion's repair before its route step: the original parents, then the feature tip.
        bool matchesAttachedParents = false;
        bool operator==(const RepairState&) const = default;
    };

    QUuid recordID;
    QString operationID;
    QString latestRecordedOperationID;
    QStringList matchingStages; // in stage order; may be empty
    // A stage matched in which an insertion repaired compositions but has not routed yet.
    bool awaitsRouteStep = false;
    QString bookmarkState;
    std::vector<RepairState> repairs; // in the plan's order
    QStringList warnings;
    QStringList conflictedChangeIDs; // distinct, ascending

    bool changedSinceCheckpoint() const { return operationID != latestRecordedOperationID; }
    static QString guidance();

    // The last operation a record knows: its receipt's, else its last step's, else its plan's.
    static QString latestRecordedOperation(const OperationRecord<CoordinatedFeatureRoutingPlan>& record);
    // The commit IDs the plan keeps as parents but does not rewrite.
    static std::set<QString> externalParentPins(const CoordinatedFeatureRoutingPlan& plan);

    // Pure; never fails.
    static CoordinatedRoutingInspection build(const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                              const QString& operation, const std::vector<JJCommit>& visible,
                                              const std::vector<JJCommit>& feature, const std::vector<JJCommit>& bookmark,
                                              const std::vector<JJWorkspace>& workspaces,
                                              const std::vector<JJCommit>& visiblePins);

    bool operator==(const CoordinatedRoutingInspection&) const = default;
};

// Validates the record (a damaged one is refused, never trusted), reads the repository at its
// current operation without a snapshot, and refuses the result when the operation moved meanwhile.
// Refusals are JJError::UnsafeOperation.
CoordinatedRoutingInspection inspectCoordinatedRouting(const JJClient& client,
                                                       const OperationRecord<CoordinatedFeatureRoutingPlan>& record,
                                                       const std::stop_token& stop = {});

} // namespace kelvo
