/*
 * Measures the repository at one operation against the shape a coordinated routing should have at
 * a given stage, and gathers mismatches as warnings instead of stopping at the first. Planned
 * commits are matched to current ones by change ID, and the parent, bookmark and workspace checks
 * translate through that map, so it must be filled first. Commits outside the affected set are
 * expected to keep their exact commit IDs.
 */
#include "ZUVer/planners/CoordinatedRoutingVerification.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/journal/JournaledExecution.h"

#include <algorithm>
#include <set>

namespace kelvo {

CoordinatedVerification verifyCoordinatedRouting(const JJClient& client, const CoordinatedFeatureRoutingPlan& plan,
                                                 const std::map<QString, QStringList>& expected,
                                                 const QString& operation, bool bookmarkAdvanced)
{
    CoordinatedVerification result;
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), operation); };
    const VisibleChanges visible(client, plan.affected, operation);

    for (const JJCommit& planned : plan.affected) {
        if (const JJCommit* now = visible.unique(planned.changeID))
            result.ids[planned.commitID] = now->commitID;
        else
            result.warnings << QStringLiteral("Missing or divergent affected change ") + planned.changeID.left(12);
    }
    // An ID without an entry passes through unchanged, which is right for parents outside the
    // affected set. With A1 rewritten to A2, planned parents [M, A1] become [M, A2].
    const auto translate = [&](const QString& id) {
        const auto it = result.ids.find(id);
        return it == result.ids.end() ? id : it->second;
    };
    // A second pass, because a commit's parent may come later in plan.affected and the map has to
    // be complete before parents are translated.
    for (const JJCommit& planned : plan.affected) {
        const JJCommit* now = visible.unique(planned.changeID);
        if (!now)
            continue;
        const auto entry = expected.find(planned.commitID);
        QStringList parents;
        if (entry != expected.end())
            for (const QString& p : entry->second)
                parents << translate(p);
        // The lists are compared in order, so swapped merge parents warn too, as does an affected
        // commit for which the stage has no expected entry.
        if (entry == expected.end() || now->parents != parents)
            result.warnings << QStringLiteral("Unexpected ordered parents on ") + planned.changeID.left(12);
        for (const JJCommitRef& bookmark : planned.localBookmarks) {
            const bool follows = std::any_of(now->localBookmarks.begin(), now->localBookmarks.end(), [&](const JJCommitRef& ref) {
                return ref.name == bookmark.name && ref.target == QStringList{now->commitID};
            });
            if (!follows)
                result.warnings << QStringLiteral("Bookmark ") + bookmark.name
                                       + QStringLiteral(" no longer uniquely follows its original change");
        }
    }

    // What remains are the parents that lie outside the affected set. For expected {A: [M], B: [A,
    // F]} with A and B affected, that is {F, M}.
    std::set<QString> retained;
    for (const auto& [id, parents] : expected)
        retained.insert(parents.begin(), parents.end());
    for (const JJCommit& c : plan.affected)
        retained.erase(c.commitID);
    // With no IDs the joined revset would hold only an empty pair of parentheses, so the read is
    // skipped.
    if (!retained.empty()) {
        QStringList terms;
        for (const QString& id : retained)
            terms << Revset::commitTerm(id);
        std::set<QString> found;
        // A full commit ID can still resolve after its commit was hidden; the intersection with
        // the ancestors of visible heads drops such commits.
        for (const JJCommit& c : read(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()")))
            found.insert(c.commitID);
        if (found != retained)
            result.warnings << QStringLiteral("An exact retained parent is no longer visible");
    }

    if (plan.appending) {
        const std::vector<JJCommit> tip =
            read(QStringLiteral("change_id(") + plan.featureTip.changeID + QStringLiteral(") & ::visible_heads()"));
        if (tip.size() != 1 || tip.front().commitID != plan.featureTip.commitID)
            result.warnings << QStringLiteral("Original feature tip changed during append");
    }

    // Stays empty when the change that should carry the bookmark is missing or divergent, and the
    // comparison below then warns.
    std::optional<QString> target;
    if (bookmarkAdvanced) {
        if (!plan.selected.empty())
            if (const auto it = result.ids.find(plan.selected.back().commitID); it != result.ids.end())
                target = it->second;
    } else if (plan.appending) {
        // Before the advance an append leaves the bookmark on the untouched tip, while an
        // insertion may rewrite the tip and carry the bookmark along, hence the lookup in the
        // other branch.
        target = plan.featureTip.commitID;
    } else if (const auto it = result.ids.find(plan.featureTip.commitID); it != result.ids.end()) {
        target = it->second;
    }
    const std::vector<JJCommit> bookmark = read(Revset::bookmarkSetRevset(plan.bookmarkName));
    if (bookmark.size() != 1 || !target || bookmark.front().commitID != *target)
        result.warnings << QStringLiteral("Unexpected feature bookmark target");

    const std::vector<JJWorkspace> workspaces = client.workspaces(operation);
    for (const JJWorkspace& planned : plan.affectedWorkspaces) {
        const auto now = std::find_if(workspaces.begin(), workspaces.end(),
                                      [&](const JJWorkspace& ws) { return ws.name == planned.name; });
        // Both the change and its current commit must match, so a workspace left on an older
        // commit of the right change is reported.
        const auto mapped = result.ids.find(planned.commitID);
        if (now == workspaces.end() || now->changeID != planned.changeID || mapped == result.ids.end()
            || now->commitID != mapped->second)
            result.warnings << QStringLiteral("Unexpected working-copy identity or revision in ") + planned.name;
    }

    // The reads above are pinned and cannot notice a newer operation, so the live one is asked for
    // last.
    if (client.currentOperationID() != operation)
        result.warnings << QStringLiteral("Repository changed during coordinated verification");
    result.conflicts = visible.conflictsMadeByRun(ConflictsBefore(plan.affected));
    return result;
}

} // namespace kelvo
