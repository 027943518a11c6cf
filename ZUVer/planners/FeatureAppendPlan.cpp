/*
 * Builds, checks and stores the plan for putting selected work after a feature's tip. fromTopology
 * turns a routing plan into an append plan by adding the bookmark move and the merges whose
 * parents change. Once the work has been rebased, bookmarkCommand compares the state it is given
 * with that plan and returns the arguments of the move; it does not run them. The toJson and
 * fromJson pairs must keep the same keys, because reading back requires each of them.
 */
#include "ZUVer/planners/FeatureAppendPlan.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/PlanCommand.h"

#include <QJsonArray>

namespace kelvo {

namespace {

// One text serves all the checks in bookmarkCommand: whichever fails, the rebase may already have
// landed, so the action is half done.
const QString staleBookmarkStep = QStringLiteral(
    "Append bookmark step is stale or its rewritten target is invalid. Inspect the partial action; do not retry "
    "blindly.");

QStringList requiredStrings(const QJsonObject& object, const QString& key)
{
    return json::stringArray(json::requiredValue(object, key), key);
}

} // namespace

QJsonObject FeatureAppendPlan::BookmarkAdvance::toJson() const
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("expectedOldCommitID"), expectedOldCommitID},
            {QStringLiteral("targetChangeID"), targetChangeID}};
}

FeatureAppendPlan::BookmarkAdvance FeatureAppendPlan::BookmarkAdvance::fromJson(const QJsonObject& object)
{
    return {json::requiredString(object, QStringLiteral("name")),
            json::requiredString(object, QStringLiteral("expectedOldCommitID")),
            json::requiredString(object, QStringLiteral("targetChangeID"))};
}

QJsonObject FeatureAppendPlan::AttachmentChange::toJson() const
{
    return {{QStringLiteral("commitID"), commitID},
            {QStringLiteral("changeID"), changeID},
            {QStringLiteral("oldParentIDs"), json::toArray(oldParentIDs)},
            {QStringLiteral("expectedParentIDs"), json::toArray(expectedParentIDs)}};
}

FeatureAppendPlan::AttachmentChange FeatureAppendPlan::AttachmentChange::fromJson(const QJsonObject& object)
{
    return {json::requiredString(object, QStringLiteral("commitID")),
            json::requiredString(object, QStringLiteral("changeID")),
            requiredStrings(object, QStringLiteral("oldParentIDs")),
            requiredStrings(object, QStringLiteral("expectedParentIDs"))};
}

QString FeatureAppendPlan::journalDirectoryName()
{
    return QString::fromLatin1(JournalDirectory::featureAppend);
}

FeatureAppendPlan FeatureAppendPlan::fromTopology(const FeatureInsertionPlan& topology)
{
    const QString& tip = topology.featureTip.commitID;
    // bookmarkCommand later expects the bookmark at this exact commit. A rebase that rewrote the
    // tip would give it a new commit ID and that check could not pass. The test for an empty
    // selection also makes back() below valid.
    if (topology.destination.commitID != tip || topology.selected.empty()
        || std::any_of(topology.affected.begin(), topology.affected.end(), [&](const JJCommit& c) { return c.commitID == tip; }))
        refuse(QStringLiteral("Append must preserve the original feature tip."));
    FeatureAppendPlan plan;
    plan.topology = topology;
    // The target is named by change ID because the rebase gives the selected commits new commit
    // IDs. With tip T and selected [X, Y], the bookmark goes from T's commit to whatever commit Y
    // has by then.
    plan.bookmarkAdvance = {topology.bookmarkName, tip, topology.selected.back().changeID};
    for (const JJCommit& c : topology.affected) {
        if (c.parents.size() < 2)
            continue;
        const auto expected = topology.expectedParents.find(c.commitID);
        // Parent lists are compared in order. A merge with parents [T, M] that should become [Y,
        // M] is listed; one whose parents stay [T, M] is not.
        if (expected == topology.expectedParents.end() || expected->second == c.parents)
            continue;
        plan.attachmentChanges.push_back({c.commitID, c.changeID, c.parents, expected->second});
    }
    return plan;
}

QStringList FeatureAppendPlan::bookmarkCommand(const JJCommit& resolvedTip, const QStringList& currentBookmarkCommitIDs,
                                               const QString& currentOperationID,
                                               const QString& expectedOperationID) const
{
    // A commit ID has 40 lower-case hexadecimal characters, or 64 in a repository of SHA-256 objects.
    if (currentOperationID != expectedOperationID
        || currentBookmarkCommitIDs != QStringList{bookmarkAdvance.expectedOldCommitID}
        || resolvedTip.changeID != bookmarkAdvance.targetChangeID || !Revset::isCommitID(resolvedTip.commitID))
        refuse(staleBookmarkStep);
    // The "--" keeps a bookmark name from being read as an option. Without --allow-backwards, jj
    // itself also refuses a move that is not forward.
    return {QStringLiteral("bookmark"), QStringLiteral("move"), QStringLiteral("--to"),
            visibleCommitsArgument({resolvedTip.commitID}), QStringLiteral("--"),
            JJClient::bookmarkNamePattern(bookmarkAdvance.name)};
}

QJsonObject FeatureAppendPlan::toJson() const
{
    QJsonArray changes;
    for (const AttachmentChange& change : attachmentChanges)
        changes.append(change.toJson());
    return {{QStringLiteral("topology"), topology.toJson()},
            {QStringLiteral("bookmarkAdvance"), bookmarkAdvance.toJson()},
            {QStringLiteral("attachmentChanges"), changes}};
}

FeatureAppendPlan FeatureAppendPlan::fromJson(const QJsonObject& object)
{
    FeatureAppendPlan plan;
    plan.topology = FeatureInsertionPlan::fromJson(json::requiredObject(object, QStringLiteral("topology")));
    plan.bookmarkAdvance = BookmarkAdvance::fromJson(json::requiredObject(object, QStringLiteral("bookmarkAdvance")));
    const QJsonValue changes = json::requiredValue(object, QStringLiteral("attachmentChanges"));
    // toArray() returns an empty array for a value of another type, so without this test a damaged
    // record would load as a plan that changes no merges.
    if (!changes.isArray())
        throw JsonDecodeFailure(QStringLiteral("key \"attachmentChanges\": expected an array"));
    for (const QJsonValue& change : changes.toArray())
        plan.attachmentChanges.push_back(AttachmentChange::fromJson(json::asObject(change, QStringLiteral("attachmentChanges"))));
    return plan;
}

} // namespace kelvo
