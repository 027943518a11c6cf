/*
 * Builds fixed plans and wraps them in records, so that tests can vary just the receipt and the
 * steps. Single characters stand for ids, and the same character means the same commit across the
 * builders: a parent hex('b') is the commit made with 'b'. Operation ids tie the records together,
 * since the original plans start from opPlan and the recovery plans name opRoute as the last
 * recorded operation. A recovery builder also takes the id of its source record, which the caller
 * must match to the record it recovers.
 */
#pragma once

// Small stored records of every journaled kind, in the states a receipt must tell apart.
#include "feature/commands/JournaledPlans.h"

#include "ZUVer/planners/CoordinatedRoutingInspection.h"
#include "ZUVer/planners/FeatureAppendInspection.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include <QUuid>

namespace kelvo::test::receipts {

// Repeats one character, so hex('a') is forty times "a", the length of a Git commit id. The caller
// must pass a hex digit, as nothing checks it.
inline QString hex(char c, int length = 40)
{
    return QString(length, QChar::fromLatin1(c));
}
// The callers use letters from k on, as jj writes change ids with k to z. A change id therefore
// never looks like a commit id.
inline QString changeID(char c)
{
    return QString(32, QChar::fromLatin1(c));
}
// Pads n with zeros to twelve decimal digits, so uuid(1) ends in 000000000001 and different small
// numbers give different ids.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("{0000000a-00bc-4def-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// A name passed in both lists becomes two separate refs, one local and one on origin.
inline JJCommit commit(char change, char id, const QString& description, const QStringList& parents = {},
                       const QStringList& bookmarks = {}, const QStringList& remotes = {})
{
    JJCommit c;
    c.changeID = changeID(change);
    c.commitID = hex(id);
    c.description = description;
    c.parents = parents;
    for (const QString& name : bookmarks) {
        JJCommitRef ref;
        ref.name = name;
        c.localBookmarks.append(ref);
    }
    for (const QString& name : remotes) {
        JJCommitRef ref;
        ref.name = name;
        ref.remote = QStringLiteral("origin");
        c.remoteBookmarks.append(ref);
    }
    return c;
}

inline JJWorkspace workspace(const QString& name)
{
    JJWorkspace w;
    w.name = name;
    return w;
}

// These ids use the digits 1, 2, 3 and 9, and steps() counts up from 4, so up to five steps stay
// clear of them.
inline const QString opPlan = hex('1', 24);
inline const QString opRoute = hex('2', 24);
// As long as jj's own: one word wider than any receipt.
inline const QString opRepair = hex('3', 128);
inline const QString opLater = hex('9', 24);

// Mind the order: warnings and conflicts come before workspaces in the parameters, but workspaces
// comes first in the receipt. Leaving after empty gives a receipt with no resulting operation.
inline LocalStackUpdateReceipt receipt(const std::optional<QString>& after, const std::optional<QString>& error = {},
                                       const QStringList& warnings = {}, const QStringList& conflicts = {},
                                       const QStringList& workspaces = {QStringLiteral("default")})
{
    return LocalStackUpdateReceipt{opPlan, after, error, workspaces, warnings, conflicts, {}};
}

// Models moving commit b from parent 0 onto the feature commit a. The composition c merges b and
// d, and e sits on top of c, so both are affected by the move.
inline CoordinatedFeatureRoutingPlan routingPlan(bool appending)
{
    CoordinatedFeatureRoutingPlan plan;
    plan.repositoryID = QStringLiteral("/repo/.jj/repo");
    plan.workspaceRoot = QStringLiteral("/repo");
    plan.operationID = opPlan;
    plan.bookmarkName = QStringLiteral("feat");
    plan.appending = appending;
    plan.destination = commit('k', 'a', QStringLiteral("Feature base"), {}, {QStringLiteral("feat")});
    plan.featureTip = plan.destination;
    plan.selected = {commit('m', 'b', QStringLiteral("Fix ZEP-12 parser"), {hex('0')})};
    const JJCommit composition = commit('n', 'c', QStringLiteral("composition"), {hex('b'), hex('d')},
                                        {QStringLiteral("wip"), QStringLiteral("b")});
    // Names gathered from these commits come as wip, b, a, b, with a again as a remote one. They
    // hold duplicates and are not in alphabetical order, so code that lists them has to deal with
    // both.
    plan.affected = {plan.selected[0], composition,
                     commit('o', 'e', QStringLiteral("Later work"), {hex('c')}, {QStringLiteral("a"), QStringLiteral("b")},
                            {QStringLiteral("a")})};
    plan.affectedWorkspaces = {workspace(QStringLiteral("second")), workspace(QStringLiteral("default"))};
    // After the move b has the parent a, and c has d before b, although the composition above
    // lists b first. The order of parents differs here, not just the set.
    plan.expectedParents = {{hex('b'), {hex('a')}}, {hex('c'), {hex('d'), hex('b')}}};
    // The repair goes through d alone and then d with b, ending at the parents expected for c.
    plan.repairs = {CoordinatedFeatureRoutingPlan::Repair{composition, {hex('d')}, {hex('d'), hex('b')}}};
    return plan;
}

// The id is fixed at uuid(1), so a recovery of this record takes uuid(1) as its source. The other
// record builders default to 2 up to 5, and each has a date 100 later than the one before.
inline OperationRecord<CoordinatedFeatureRoutingPlan> routingRecord(std::optional<LocalStackUpdateReceipt> r,
                                                                     std::optional<QList<OperationStep>> steps)
{
    return {1, uuid(1), ReferenceDate{800000000}, routingPlan(false), std::move(r), std::move(steps)};
}

// By default the plan's operation is opLater while the last recorded one is opRoute, so the
// repository has moved on since. Passing opRoute makes the two equal.
inline CoordinatedRoutingRecoveryPlan recoveryPlan(const QUuid& source, bool advance, const QString& operation = opLater)
{
    CoordinatedRoutingRecoveryPlan plan;
    plan.sourceRecordID = source;
    plan.repositoryID = QStringLiteral("/repo/.jj/repo");
    plan.workspaceRoot = QStringLiteral("/repo");
    plan.operationID = operation;
    plan.lastRecordedOperationID = opRoute;
    plan.bookmarkName = QStringLiteral("feat");
    plan.bookmarkBefore = commit('k', 'a', QStringLiteral("Feature base"));
    // Same change m as the commit selected in routingPlan, but commit f instead of b: a rewrite in
    // jj keeps the change id and gives a new commit id.
    plan.target = commit('m', 'f', QStringLiteral("Fix ZEP-12 parser"));
    plan.advanceBookmark = advance;
    plan.remainingRepairs = {CoordinatedRoutingRecoveryPlan::Repair{
        commit('n', '7', QStringLiteral("composition")), {hex('d')}, {hex('d'), hex('f')}}};
    // Bookmark b is on both commits and comes before a, so these names too are repeated and
    // unsorted.
    plan.currentCommits = {commit('m', 'f', QStringLiteral("Fix ZEP-12 parser"), {}, {QStringLiteral("b")}),
                           commit('n', '7', QStringLiteral("composition"), {}, {QStringLiteral("b"), QStringLiteral("a")})};
    plan.workspaces = {workspace(QStringLiteral("default"))};
    plan.addedFeatureAncestry = {commit('m', 'f', QStringLiteral("Fix ZEP-12 parser"))};
    return plan;
}

// The plan starts at opRoute, the last recorded operation, and always advances the bookmark.
inline OperationRecord<CoordinatedRoutingRecoveryPlan> recoveryRecord(const QUuid& source,
                                                                       std::optional<LocalStackUpdateReceipt> r,
                                                                       std::optional<QList<OperationStep>> steps,
                                                                       int id = 2)
{
    return {1, uuid(id), ReferenceDate{800000100}, recoveryPlan(source, true, opRoute), std::move(r), std::move(steps)};
}

inline FeatureAppendPlan appendPlan()
{
    FeatureAppendPlan plan;
    // A reference into the plan, so the assignments below fill plan.topology directly.
    FeatureInsertionPlan& t = plan.topology;
    t.repositoryID = QStringLiteral("/repo/.jj/repo");
    t.workspaceRoot = QStringLiteral("/repo");
    t.operationID = opPlan;
    t.bookmarkName = QStringLiteral("feat");
    t.destination = commit('k', 'a', QStringLiteral("Feature tip"), {}, {QStringLiteral("feat")});
    t.featureTip = t.destination;
    // Second has First as its parent, so the two form a chain that is appended in this order.
    t.selected = {commit('m', 'b', QStringLiteral("First"), {hex('0')}), commit('p', 'e', QStringLiteral("Second"), {hex('b')})};
    // Nothing sits on top of the chain, so only the selected commits are affected, and no
    // workspace is.
    t.affected = t.selected;
    t.affectedWorkspaces = {};
    // The bookmark's old place is given by commit id, but its new one by the change id of Second,
    // since the commit id changes when the commit is rewritten.
    plan.bookmarkAdvance = {QStringLiteral("feat"), hex('a'), changeID('p')};
    return plan;
}

inline OperationRecord<FeatureAppendPlan> appendRecord(std::optional<LocalStackUpdateReceipt> r,
                                                        std::optional<QList<OperationStep>> steps, int id = 3)
{
    return {1, uuid(id), ReferenceDate{800000200}, appendPlan(), std::move(r), std::move(steps)};
}

// Unlike recoveryPlan, the operation defaults to opRoute, so it equals the last recorded one
// unless the caller passes another.
inline FeatureAppendRecoveryPlan appendRecoveryPlan(const QUuid& source, const QString& operation = opRoute)
{
    FeatureAppendRecoveryPlan plan;
    plan.sourceRecordID = source;
    plan.repositoryID = QStringLiteral("/repo/.jj/repo");
    plan.workspaceRoot = QStringLiteral("/repo");
    plan.operationID = operation;
    plan.lastRecordedOperationID = opRoute;
    plan.bookmarkName = QStringLiteral("feat");
    plan.oldTip = commit('k', 'a', QStringLiteral("Feature tip"));
    plan.target = commit('p', 'e', QStringLiteral("Second"));
    plan.addedFeatureAncestry = {commit('m', 'b', QStringLiteral("First")), commit('p', 'e', QStringLiteral("Second"))};
    return plan;
}

// Takes no steps argument: the record holds none at all, which is different from an empty list.
inline OperationRecord<FeatureAppendRecoveryPlan> appendRecoveryRecord(const QUuid& source,
                                                                        std::optional<LocalStackUpdateReceipt> r,
                                                                        int id = 4)
{
    return {1, uuid(id), ReferenceDate{800000300}, appendRecoveryPlan(source), std::move(r), std::nullopt};
}

inline CompositionAttachmentPlan attachmentPlan(bool alreadyIncluded)
{
    CompositionAttachmentPlan plan;
    plan.repositoryID = QStringLiteral("/repo/.jj/repo");
    plan.workspaceRoot = QStringLiteral("/repo");
    plan.operationID = opPlan;
    plan.bookmarkName = QStringLiteral("feat");
    plan.composition = commit('n', 'c', QStringLiteral("composition"), {hex('b'), hex('d')});
    // Commit b is already a parent of the composition and a is not, so the target agrees with the
    // flag in both cases.
    plan.target = commit('k', alreadyIncluded ? 'b' : 'a', QStringLiteral("Feature tip"));
    plan.alreadyIncluded = alreadyIncluded;
    return plan;
}

inline OperationRecord<CompositionAttachmentPlan> attachmentRecord(std::optional<LocalStackUpdateReceipt> r,
                                                                    bool alreadyIncluded = false, int id = 5)
{
    return {1, uuid(id), ReferenceDate{800000400}, attachmentPlan(alreadyIncluded), std::move(r), std::nullopt};
}

// Chains the steps from opPlan, each one starting where the one before ended. With a completed and
// then an uncompleted step, the first goes from 1s to 4s, and the second starts at 4s with no
// after value.
inline QList<OperationStep> steps(const QList<std::pair<QString, bool>>& named)
{
    QList<OperationStep> out;
    QString before = opPlan;
    int n = 0;
    for (const auto& [name, completed] : named) {
        const QString after = hex(char('4' + n++), 24);
        out.append(OperationStep{name, before, completed ? std::optional(after) : std::nullopt, completed});
        // Moves on even when the step is not completed, so a step following it starts from an id
        // that the earlier one does not show.
        before = after;
    }
    return out;
}

} // namespace kelvo::test::receipts
