#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/FeatureAppendPlan.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <stop_token>
#include <vector>

namespace kelvo {

// A stored append record compared, read-only at one operation, with the repository: which of its
// two steps are visible, what differs, and what the user should do.
struct FeatureAppendInspection {
    enum class Topology { original, routed, both, changed };
    enum class BookmarkState { original, advanced, changed };

    QUuid recordID;
    QString operationID;
    QString latestRecordedOperationID;
    Topology topology = Topology::changed;
    BookmarkState bookmark = BookmarkState::changed;
    QStringList warnings;
    QStringList conflictedChangeIDs; // ascending
    bool changedSinceCheckpoint = false;

    // One of five fixed sentences.
    QString guidance() const;

    static QString rawValue(Topology topology);
    static QString rawValue(BookmarkState state);
    static std::optional<Topology> topologyFromRawValue(const QString& text);
    static std::optional<BookmarkState> bookmarkStateFromRawValue(const QString& text);

    // The classification, from reads made at `operationID`; never fails.
    static FeatureAppendInspection build(const OperationRecord<FeatureAppendPlan>& record, const QString& operationID,
                                         const std::vector<JJCommit>& visible, const std::vector<JJCommit>& bookmarkCommits,
                                         const std::vector<JJCommit>& originalTip,
                                         const std::vector<JJWorkspace>& workspaces);

    bool operator==(const FeatureAppendInspection&) const = default;
};

// Validates the record, reads the repository at its current operation (no snapshot) and refuses a
// result when the operation moved meanwhile. Refusals are JJError::UnsafeOperation.
FeatureAppendInspection inspectFeatureAppend(const JJClient& client, const OperationRecord<FeatureAppendPlan>& record,
                                             const std::stop_token& stop = {});

} // namespace kelvo
