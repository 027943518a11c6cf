/*
 * Carries out an approved attachment by filling one journaled::SingleCommand with texts, scope and
 * callbacks and handing it to journaled::runSingleCommand. The callbacks share the local plan: it
 * starts as the approved one, freshPlan may replace it, and the command, the verification and the
 * record read it when they are called. So freshPlan has to run first for the others to see the
 * replacement. Verification reads everything at the resulting operation and reports differences as
 * findings rather than as errors.
 */
#include "ZUVer/planners/CompositionAttachmentExecution.h"

#include "ZUVer/base/Revset.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelvo {

namespace {

// Selects by change ID because a rebase gives each commit a new commit ID but keeps its change ID.
// Change IDs k and m give "(change_id(k) | change_id(m)) & ::visible_heads()". A divergent change
// may match several commits, which the caller sorts out.
QString changesRevset(const std::vector<JJCommit>& commits)
{
    QStringList terms;
    for (const JJCommit& c : commits)
        terms << QStringLiteral("change_id(") + c.changeID + u')';
    return u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()");
}

// The checks at the resulting operation, in their order; a failed read throws and leaves the
// findings gathered so far.
void verifyAttachment(const JJClient& client, const CompositionAttachmentPlan& plan, const QString& operation,
                      VerificationFindings& findings)
{
    // An included plan has an empty affected list, so the composition alone is checked, and it is
    // expected to be unchanged.
    const std::vector<JJCommit> scope =
        plan.alreadyIncluded ? std::vector<JJCommit>{plan.composition} : plan.affected;
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), operation); };

    // The state before the run, taken from the plan's own commits. The target and the retained
    // parents are added as well because the same object also judges the pinned commits further
    // down.
    ConflictsBefore conflictedBefore(scope);
    conflictedBefore.add(plan.composition);
    conflictedBefore.add(plan.target);
    for (const JJCommit& p : plan.retainedParents)
        conflictedBefore.add(p);
    const std::vector<JJCommit> visible = read(changesRevset(scope));
    // Holds pointers into visible, so that vector must neither change nor go away while the map is
    // in use.
    std::map<QString, std::vector<const JJCommit*>> byChange;
    for (const JJCommit& c : visible) {
        byChange[c.changeID].push_back(&c);
        if (conflictedBefore.madeByRun(c))
            findings.conflictedChangeIDs << c.changeID;
    }
    // Gives null both for a change that is gone and for one that now has several visible commits;
    // neither has a single commit to compare with.
    const auto unique = [&](const QString& changeID) -> const JJCommit* {
        const auto it = byChange.find(changeID);
        return it != byChange.end() && it->second.size() == 1 ? it->second.front() : nullptr;
    };
    // Old commit ID to new commit ID. It is filled completely before any parents are compared:
    // scope is ordered by commit ID, not by ancestry, so a child can come before its parent.
    std::map<QString, QString> rewritten;
    for (const JJCommit& planned : scope) {
        if (const JJCommit* now = unique(planned.changeID))
            rewritten[planned.commitID] = now->commitID;
        else
            findings.warnings << QStringLiteral("Missing or divergent affected change ") + planned.changeID.left(12);
    }
    for (const JJCommit& planned : scope) {
        const JJCommit* now = unique(planned.changeID);
        if (!now)
            continue;
        QStringList expected;
        // The composition gets its new parent list from the plan, with exact IDs. Any other commit
        // keeps its parents, with rewritten ones translated: if m1 became m2, a child with parents
        // [m1, x] is expected to have [m2, x].
        if (planned.commitID == plan.composition.commitID) {
            expected = plan.parentCommitIDs();
        } else {
            for (const QString& p : planned.parents)
                expected << (rewritten.count(p) ? rewritten[p] : p);
        }
        // The lists are compared in order, so the right parents in another order are reported too.
        if (now->parents != expected)
            findings.warnings << QStringLiteral("Unexpected ordered parents on ") + planned.changeID.left(12);
        for (const JJCommitRef& bookmark : planned.localBookmarks) {
            const bool follows = std::any_of(now->localBookmarks.begin(), now->localBookmarks.end(), [&](const JJCommitRef& ref) {
                // The bookmark must have this commit as its one target. A conflicted bookmark with
                // two targets fails even when one of them is the right commit.
                return ref.name == bookmark.name && ref.target == QStringList{now->commitID};
            });
            if (!follows)
                findings.warnings << QStringLiteral("Bookmark ") + bookmark.name + QStringLiteral(" no longer uniquely follows ")
                                         + planned.changeID.left(12);
        }
    }

    // The target and the retained parents are not to be rewritten, so they are looked up by commit
    // ID and not by change ID. The set merges the target with a retained parent when they are the
    // same commit.
    std::set<QString> pinned{plan.target.commitID};
    for (const JJCommit& p : plan.retainedParents)
        pinned.insert(p.commitID);
    QStringList pinTerms;
    for (const QString& id : pinned)
        pinTerms << Revset::commitTerm(id);
    std::set<QString> pinsNow;
    // Starts from the conflicts found in the scope, since one change may turn up in both readings;
    // the set below removes repeats and sorts the IDs.
    QStringList conflicts = findings.conflictedChangeIDs;
    for (const JJCommit& c : read(u'(' + pinTerms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"))) {
        pinsNow.insert(c.commitID);
        if (conflictedBefore.madeByRun(c))
            conflicts << c.changeID;
    }
    // The reading asks for pinned commits only, so a difference means that at least one of them is
    // missing.
    if (pinsNow != pinned)
        findings.warnings << QStringLiteral("An exact retained parent or feature target is no longer visible.");
    const std::set<QString> distinct(conflicts.begin(), conflicts.end());
    findings.conflictedChangeIDs = QStringList(distinct.begin(), distinct.end());

    // The bookmark must resolve to exactly one commit, still the planned target; the rebase is not
    // meant to move it.
    const std::vector<JJCommit> bookmark = read(Revset::bookmarkSetRevset(plan.bookmarkName));
    if (bookmark.size() != 1 || bookmark.front().commitID != plan.target.commitID)
        findings.warnings << QStringLiteral("Feature bookmark no longer points to the approved exact revision.");

    const std::vector<JJWorkspace> workspaces = client.workspaces(operation);
    for (const JJWorkspace& planned : plan.affectedWorkspaces) {
        const auto now = std::find_if(workspaces.begin(), workspaces.end(),
                                      [&](const JJWorkspace& ws) { return ws.name == planned.name; });
        // A working copy must keep its change and sit on the rewritten form of its old commit. If
        // that change had no unique commit above, there is no mapping and the workspace is
        // reported as well. An included plan lists no workspaces, so nothing is tested for it
        // here.
        const auto mapped = rewritten.find(planned.commitID);
        if (now == workspaces.end() || now->changeID != planned.changeID || mapped == rewritten.end()
            || now->commitID != mapped->second)
            findings.warnings << QStringLiteral("Unexpected working-copy identity or revision in ") + planned.name;
    }
    // An included plan runs no command, so any operation other than the planned one came from
    // something else.
    if (plan.alreadyIncluded && operation != plan.operationID)
        findings.warnings << QStringLiteral("Repository changed during the no-op attachment action.");
}

} // namespace

// The callbacks capture locals by reference and are valid only during this call. The result is
// taken from final, which the last callback fills before runSingleCommand returns.
OperationRecord<CompositionAttachmentPlan> executeCompositionAttachment(
    const JJClient& client, const CompositionAttachmentPlan& approved,
    const RecordStore<CompositionAttachmentPlan>& persistRecord, const std::stop_token& stop)
{
    // What runs: the approved plan, or the same plan made again when jj only recorded typed files
    // since the preview.
    CompositionAttachmentPlan plan = approved;
    journaled::SingleCommand op;
    // The strings are matched to the members by position, so their order must follow the
    // declaration of the texts structure.
    op.texts = {
        QStringLiteral("Attachment preview belongs to another repository or workspace."),
        QStringLiteral("attachment/snapshot"),
        QStringLiteral("Attachment preview expired. Generate a fresh preview; no attachment was added."),
        QStringLiteral("Attachment scope or configuration changed. Generate a fresh preview."),
        QStringLiteral("Repository changed while saving the receipt; no attachment was added."),
        QStringLiteral("Resulting operation is unavailable."),
        QStringLiteral("Could not verify attachment: "),
        QStringLiteral("Repository changed during attachment verification."),
        QStringLiteral("Could not save final attachment receipt: "),
    };
    // Copied while plan still equals the approved plan; a later replacement by freshPlan does not
    // alter this scope.
    op.scope.repositoryID = plan.repositoryID;
    op.scope.workspaceRoot = plan.workspaceRoot;
    op.scope.operationID = plan.operationID;
    for (const JJWorkspace& ws : plan.affectedWorkspaces)
        op.scope.affectedWorkspaceNames << ws.name;
    // Returns the operation to run from, or nothing when the approval no longer covers what would
    // happen.
    op.freshPlan = [&]() -> std::optional<QString> {
        const CompositionAttachmentPlan fresh =
            planCompositionAttachment(client, approved.composition.changeID, approved.bookmarkName, stop);
        // At the same operation nothing may differ, so full equality decides. At another operation
        // the equality could never hold, because operationID is part of it.
        if (fresh.operationID == approved.operationID)
            return fresh == approved ? std::optional(approved.operationID) : std::nullopt;
        // The operation moved on. The plain fields must be equal, while commits and workspaces are
        // paired old with new; onlyRecorded is asked last, once every pair has been handed over.
        RecordedRewrites rewrites(client.workspaces(approved.operationID));
        if (fresh.repositoryID != approved.repositoryID || fresh.workspaceRoot != approved.workspaceRoot
            || fresh.bookmarkName != approved.bookmarkName || fresh.alreadyIncluded != approved.alreadyIncluded
            || !rewrites.pair(approved.composition, fresh.composition) || !rewrites.pair(approved.target, fresh.target)
            || !rewrites.pair(approved.retainedParents, fresh.retainedParents, true)
            || !rewrites.pair(approved.affected, fresh.affected)
            || !rewrites.pair(approved.affectedWorkspaces, fresh.affectedWorkspaces) || !rewrites.onlyRecorded())
            return std::nullopt;
        // From here on the command, the verification and the saved record use the new commit IDs,
        // not those of the preview.
        plan = fresh;
        return plan.operationID;
    };
    op.commandArguments = [&]() -> std::optional<QStringList> {
        // No arguments means no command: the run still goes through its records and checks.
        if (plan.alreadyIncluded)
            return std::nullopt;
        return plan.commandArguments();
    };
    op.commandReason = QStringLiteral("attachment/rebase");
    op.verify = [&](const QString& operation, VerificationFindings& findings) {
        verifyAttachment(client, plan, operation, findings);
    };
    // Conflicts do not undo the attachment; they add one general warning next to the list of
    // conflicted changes.
    op.concludeVerification = [](VerificationFindings& findings) {
        if (!findings.conflictedChangeIDs.isEmpty())
            findings.warnings << QStringLiteral("Attachment contains conflicts. Inspect and resolve them before further routing.");
    };

    // Created only in the pending callback, because the record must hold the plan as freshPlan
    // left it.
    std::optional<JournalRun<CompositionAttachmentPlan>> run;
    std::optional<OperationRecord<CompositionAttachmentPlan>> final;
    journaled::runSingleCommand(
        client, op,
        [&] {
            run.emplace(plan, persistRecord);
            run->savePending();
        },
        [&](const LocalStackUpdateReceipt& receipt) {
            final = run->saveFinal(receipt, op.texts.finalSaveText, QStringLiteral(". Inspect before retrying."));
            return *final->receipt;
        },
        stop);
    return *final;
}

OperationRecord<CompositionAttachmentPlan> executeCompositionAttachment(const JJClient& client,
                                                                        const CompositionAttachmentPlan& plan,
                                                                        const std::stop_token& stop)
{
    return executeCompositionAttachment(client, plan, journalRecordStore<CompositionAttachmentPlan>(client), stop);
}

} // namespace kelvo
