#pragma once

#include "ZUVer/planners/FeatureInsertionPlan.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvo {

// The approved append of selected work after a feature's tip: the routing topology (whose
// destination is the tip itself), the bookmark move that ends it, and the merges whose parent
// edges the rebase rewrites. Stored in every record of the append journal.
struct FeatureAppendPlan {
    struct BookmarkAdvance {
        QString name;
        QString expectedOldCommitID; // the tip the bookmark must still point at, alone
        QString targetChangeID;      // the last selected change: the bookmark moves to its commit

        bool operator==(const BookmarkAdvance&) const = default;
        QJsonObject toJson() const;
        static BookmarkAdvance fromJson(const QJsonObject& object);
    };

    struct AttachmentChange {
        QString commitID;
        QString changeID;
        QStringList oldParentIDs;
        QStringList expectedParentIDs;

        bool operator==(const AttachmentChange&) const = default;
        QJsonObject toJson() const;
        static AttachmentChange fromJson(const QJsonObject& object);
    };

    FeatureInsertionPlan topology;
    BookmarkAdvance bookmarkAdvance;
    std::vector<AttachmentChange> attachmentChanges; // in the order of the affected commits

    static QString journalDirectoryName();

    // Builds the plan of an append topology; refuses one whose destination is not the tip, that
    // selects nothing, or that would rewrite the tip.
    static FeatureAppendPlan fromTopology(const FeatureInsertionPlan& topology);

    // The arguments of the bookmark move, after checking that it is still the approved one: the
    // operation is the expected one, the bookmark points at the old tip alone, and the resolved tip
    // is the target change's commit with a full commit ID. The bookmark is named by an exact
    // pattern and the target commit only while it is visible.
    QStringList bookmarkCommand(const JJCommit& resolvedTip, const QStringList& currentBookmarkCommitIDs,
                                const QString& currentOperationID, const QString& expectedOperationID) const;

    bool operator==(const FeatureAppendPlan&) const = default;
    QJsonObject toJson() const;
    // Strict: every member is required. Throws JsonDecodeFailure.
    static FeatureAppendPlan fromJson(const QJsonObject& object);
};

} // namespace kelvo
