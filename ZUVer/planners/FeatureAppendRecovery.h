#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/FeatureAppendInspection.h"
#include "ZUVer/planners/FeatureAppendPlan.h"

#include <QJsonObject>
#include <QUuid>

#include <stop_token>
#include <vector>

namespace kelvo {

// The bookmark-only recovery of an append whose rebase landed and whose bookmark did not move:
// the feature bookmark advances from the old tip to the moved tip, nothing else.
struct FeatureAppendRecoveryPlan {
    QUuid sourceRecordID;
    QString repositoryID;
    QString workspaceRoot;
    QString operationID;
    QString lastRecordedOperationID;
    QString bookmarkName;
    JJCommit oldTip;
    JJCommit target;
    std::vector<JJCommit> routedCommits;        // by change ID
    std::vector<JJWorkspace> workspaces;        // by name
    std::vector<JJCommit> addedFeatureAncestry; // by change ID

    static QString journalDirectoryName();

    // Checks the inspection's evidence and that the move adds exactly the selected changes.
    static FeatureAppendRecoveryPlan build(const OperationRecord<FeatureAppendPlan>& record,
                                           const FeatureAppendInspection& inspection, const QString& workspaceRoot,
                                           const JJCommit& target, const JJCommit& oldTip,
                                           const std::vector<JJCommit>& routedCommits,
                                           const std::vector<JJWorkspace>& workspaces,
                                           const std::vector<JJCommit>& addedAncestry);

    // "bookmark", "move", "--to", <the target while visible>, "--", <the bookmark by exact name>.
    QStringList commandArguments() const;
    bool changedSinceReceipt() const { return operationID != lastRecordedOperationID; }

    bool operator==(const FeatureAppendRecoveryPlan&) const = default;
    QJsonObject toJson() const;
    static FeatureAppendRecoveryPlan fromJson(const QJsonObject& object);
};

FeatureAppendRecoveryPlan planFeatureAppendRecovery(const JJClient& client,
                                                    const OperationRecord<FeatureAppendPlan>& record,
                                                    const std::stop_token& stop = {});

// Runs an approved recovery journaled and verifies it by inspecting the source record again.
// Throws only before the pending record is stored.
OperationRecord<FeatureAppendRecoveryPlan> executeFeatureAppendRecovery(const JJClient& client,
                                                                        const FeatureAppendRecoveryPlan& plan,
                                                                        const OperationRecord<FeatureAppendPlan>& source,
                                                                        const std::stop_token& stop = {});
OperationRecord<FeatureAppendRecoveryPlan> executeFeatureAppendRecovery(
    const JJClient& client, const FeatureAppendRecoveryPlan& plan, const OperationRecord<FeatureAppendPlan>& source,
    const RecordStore<FeatureAppendRecoveryPlan>& persistRecord, const std::stop_token& stop = {});

} // namespace kelvo
