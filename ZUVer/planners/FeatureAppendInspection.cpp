/*
 * Works out how far a recorded append got by comparing its plan with the present repository.
 * inspectFeatureAppend validates the record, reads commits, bookmark and workspaces at one
 * operation, and passes the results to build, which runs no jj command itself. build classifies
 * the parents and the bookmark separately and collects warnings and conflicts, from which guidance
 * picks its advice. The text tables translate the two classifications to and from their raw
 * values.
 */
#include "ZUVer/planners/FeatureAppendInspection.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/JournaledExecution.h"
#include "ZUVer/planners/PlanCommand.h"

#include <map>
#include <set>

namespace kelvo {

namespace {

using Inspection = FeatureAppendInspection;

// Used in both directions, so the texts act as identifiers as well as messages: after rewording
// one, text written earlier no longer reads back.
const std::pair<Inspection::Topology, const char*> topologyTexts[] = {
    {Inspection::Topology::original, "Original parent topology"},
    {Inspection::Topology::routed, "Routed parent topology"},
    {Inspection::Topology::both, "Original and routed parent topology coincide"},
    {Inspection::Topology::changed, "Parent topology differs or cannot be verified"},
};
// Texts must differ within a table, since the reverse lookup returns the first row that matches.
const std::pair<Inspection::BookmarkState, const char*> bookmarkTexts[] = {
    {Inspection::BookmarkState::original, "Bookmark remains at the original feature tip"},
    {Inspection::BookmarkState::advanced, "Bookmark points to the uniquely visible moved tip"},
    {Inspection::BookmarkState::changed, "Bookmark is missing, divergent, or elsewhere"},
};

// A value without a row gives a null string, so a new enumerator needs a row in its table.
template <typename T, size_t N> QString textOf(const std::pair<T, const char*> (&table)[N], T value)
{
    for (const auto& [key, text] : table)
        if (key == value)
            return QString::fromUtf8(text);
    return {};
}

// The whole text must match exactly, including case; anything else gives no value instead of a
// default.
template <typename T, size_t N> std::optional<T> valueOf(const std::pair<T, const char*> (&table)[N], const QString& text)
{
    for (const auto& [key, raw] : table)
        if (text == QString::fromUtf8(raw))
            return key;
    return std::nullopt;
}

} // namespace

QString FeatureAppendInspection::rawValue(Topology topology)
{
    return textOf(topologyTexts, topology);
}

QString FeatureAppendInspection::rawValue(BookmarkState state)
{
    return textOf(bookmarkTexts, state);
}

std::optional<FeatureAppendInspection::Topology> FeatureAppendInspection::topologyFromRawValue(const QString& text)
{
    return valueOf(topologyTexts, text);
}

std::optional<FeatureAppendInspection::BookmarkState> FeatureAppendInspection::bookmarkStateFromRawValue(const QString& text)
{
    return valueOf(bookmarkTexts, text);
}

// The first matching case wins, so the order sets the priority: doubt about the state, then
// conflicts, then progress. A routed chain with the old bookmark and a conflict gets the conflict
// advice, not the one about advancing the bookmark.
QString FeatureAppendInspection::guidance() const
{
    if (!warnings.isEmpty() || topology == Topology::changed || bookmark == BookmarkState::changed)
        return QStringLiteral("Current state differs from the recorded action. Inspect the listed changes and intervening "
                              "operations before choosing any repair.");
    if (!conflictedChangeIDs.isEmpty())
        return QStringLiteral("Resolve and review the reported conflicts first. Advancing the feature bookmark can make "
                              "routed work immutable under repository rules.");
    // Topology::both is left out here, because parents that fit either state do not show that the
    // chain was moved.
    if (topology == Topology::routed && bookmark == BookmarkState::original)
        return QStringLiteral("The moved chain is present in the planned parent topology, but the feature bookmark still "
                              "points to its old tip. Do not rerun the rebase. Bookmark advancement requires a fresh, "
                              "explicit recovery plan.");
    // Here both is accepted, since the planned parents are present in that state too and the
    // bookmark shows the advance.
    if ((topology == Topology::routed || topology == Topology::both) && bookmark == BookmarkState::advanced)
        return QStringLiteral("The planned parent topology and advanced bookmark are present. This does not prove command "
                              "provenance or unchanged file contents; no automatic recovery is needed.");
    return QStringLiteral("The original bookmark and parent topology are present. Review the receipt and any intervening "
                          "operations before generating a new routing preview.");
}

// Works only on the values passed in. They must come from the same operation, and visible must
// hold the visible commits of the affected changes, because missing entries are reported as
// missing changes.
FeatureAppendInspection FeatureAppendInspection::build(const OperationRecord<FeatureAppendPlan>& record,
                                                       const QString& operationID, const std::vector<JJCommit>& visible,
                                                       const std::vector<JJCommit>& bookmarkCommits,
                                                       const std::vector<JJCommit>& originalTip,
                                                       const std::vector<JJWorkspace>& workspaces)
{
    const FeatureInsertionPlan& topology = record.plan.topology;
    const FeatureAppendPlan::BookmarkAdvance& advance = record.plan.bookmarkAdvance;
    FeatureAppendInspection inspection;
    inspection.recordID = record.id;
    inspection.operationID = operationID;

    // Grouping keeps divergent changes recognizable: a change with two visible commits has two
    // entries, and current then returns null just as it does for a missing one.
    std::map<QString, std::vector<const JJCommit*>> byChange;
    for (const JJCommit& c : visible)
        byChange[c.changeID].push_back(&c);
    const auto current = [&](const QString& changeID) -> const JJCommit* {
        const auto it = byChange.find(changeID);
        return it != byChange.end() && it->second.size() == 1 ? it->second.front() : nullptr;
    };

    std::map<QString, QString> rewritten;
    for (const JJCommit& a : topology.affected) {
        if (const JJCommit* c = current(a.changeID))
            rewritten[a.commitID] = c->commitID;
        else
            inspection.warnings << QStringLiteral("Missing or divergent change ") + a.changeID.left(12);
    }
    // IDs without a current counterpart stay as recorded, so parents outside the affected set are
    // compared by their exact commit ID.
    const auto translated = [&](const QStringList& ids) {
        QStringList result;
        for (const QString& id : ids)
            result << (rewritten.count(id) ? rewritten.at(id) : id);
        return result;
    };
    // The loop below skips unresolved changes, so without this start value they could not spoil a
    // match. An empty plan must not match either, though the loop would find nothing wrong with
    // it.
    const bool allResolve = !topology.affected.empty() && rewritten.size() == topology.affected.size();
    bool originalMatch = allResolve;
    bool routedMatch = allResolve;
    for (const JJCommit& a : topology.affected) {
        const JJCommit* c = current(a.changeID);
        if (!c)
            continue;
        // Recorded and planned parents are both translated to current IDs. Say A moves from M to F
        // and B sits on A, with A now A2: B has [A2] either way and fits both, while A's [F] fits
        // only the routed form, so the result is routed.
        const QStringList originalParents = translated(a.parents);
        const auto planned = topology.expectedParents.find(a.commitID);
        const std::optional<QStringList> routedParents =
            planned == topology.expectedParents.end() ? std::nullopt : std::optional<QStringList>(translated(planned->second));
        const bool isOriginal = c->parents == originalParents;
        const bool isRouted = routedParents && c->parents == *routedParents;
        // One form must hold for the whole set. If one commit fits only the original parents and
        // another only the routed ones, both flags end false and the topology counts as changed,
        // although neither commit causes a parent warning.
        originalMatch = originalMatch && isOriginal;
        routedMatch = routedMatch && isRouted;
        if (!isOriginal && !isRouted)
            inspection.warnings << QStringLiteral("Unexpected parents on ") + a.changeID.left(12);
        for (const JJCommitRef& r : a.localBookmarks) {
            const bool follows = std::any_of(c->localBookmarks.begin(), c->localBookmarks.end(), [&](const JJCommitRef& ref) {
                return ref.name == r.name && ref.target == QStringList{c->commitID};
            });
            if (!follows)
                inspection.warnings << QStringLiteral("Bookmark ") + r.name + QStringLiteral(" no longer uniquely follows ")
                                           + a.changeID.left(12);
        }
    }
    // No commit means hidden, several mean divergent, and a different ID means rewritten.
    if (originalTip.size() != 1 || originalTip.front().commitID != topology.featureTip.commitID)
        inspection.warnings << QStringLiteral("Original feature tip is rewritten, hidden, or divergent");
    for (const JJWorkspace& w : topology.affectedWorkspaces) {
        const auto now = std::find_if(workspaces.begin(), workspaces.end(), [&](const JJWorkspace& ws) { return ws.name == w.name; });
        // The commit ID is not compared, because recording edits in a workspace changes it while
        // the change ID stays.
        if (now == workspaces.end() || now->changeID != w.changeID)
            inspection.warnings << QStringLiteral("Working-copy identity changed in ") + w.name;
    }

    // No commit means the bookmark is missing; several mean it is conflicted.
    if (bookmarkCommits.size() != 1) {
        inspection.bookmark = BookmarkState::changed;
    } else if (bookmarkCommits.front().commitID == advance.expectedOldCommitID) {
        inspection.bookmark = BookmarkState::original;
    } else if (const JJCommit* target = current(advance.targetChangeID);
               target && target->commitID == bookmarkCommits.front().commitID) {
        inspection.bookmark = BookmarkState::advanced;
    } else {
        inspection.bookmark = BookmarkState::changed;
    }

    // The best available source wins: the receipt's final operation, then the latest step that has
    // one, then the operation of the plan.
    inspection.latestRecordedOperationID = topology.operationID;
    if (record.receipt && record.receipt->afterOperationID) {
        inspection.latestRecordedOperationID = *record.receipt->afterOperationID;
    } else if (record.steps) {
        // Searched from the end, skipping steps without a resulting operation. Without a receipt,
        // steps holding op1 and then nothing give op1.
        for (auto step = record.steps->crbegin(); step != record.steps->crend(); ++step) {
            if (step->afterOperationID) {
                inspection.latestRecordedOperationID = *step->afterOperationID;
                break;
            }
        }
    }
    // Takes in conflicts that existed before the append as well, unlike the check made during the
    // run, because advancing the bookmark over them matters just the same.
    for (const JJCommit& c : visible)
        if (c.conflict)
            inspection.conflictedChangeIDs << c.changeID;
    inspection.conflictedChangeIDs.sort();
    // An unrelated later operation sets this too, so it is kept apart from the warnings and does
    // not affect guidance.
    inspection.changedSinceCheckpoint = inspection.latestRecordedOperationID != operationID;
    inspection.topology = originalMatch && routedMatch ? Topology::both
                          : originalMatch             ? Topology::original
                          : routedMatch               ? Topology::routed
                                                      : Topology::changed;
    return inspection;
}

FeatureAppendInspection inspectFeatureAppend(const JJClient& client, const OperationRecord<FeatureAppendPlan>& record,
                                             const std::stop_token& stop)
{
    journaled::checkCancellation(stop);
    const FeatureInsertionPlan& topology = record.plan.topology;
    const QString foreign = QStringLiteral("This receipt is unsupported or belongs to another repository.");
    if (record.schemaVersion != 1)
        refuse(foreign);
    // Compares the shared repository path; the workspace root stored in the plan is not checked
    // here.
    if (JJRepoDetector::sharedRepositoryPath(client.repositoryPath()) != topology.repositoryID)
        refuse(foreign);
    QStringList changes;
    for (const JJCommit& a : topology.affected)
        changes << a.changeID;
    // These IDs come from a stored record and are pasted into revset text below, so each must be a
    // full change ID or the text could parse as a different expression. An empty affected list
    // would produce empty parentheses.
    const bool valid = !topology.affected.empty()
                       && std::all_of(changes.begin(), changes.end(), Revset::isFullChangeID)
                       && Revset::isFullChangeID(topology.featureTip.changeID)
                       && Revset::isFullChangeID(record.plan.bookmarkAdvance.targetChangeID);
    if (!valid)
        refuse(QStringLiteral("Receipt contains invalid change identities."));

    // The reads that follow are pinned to this operation, so a change made meanwhile cannot mix
    // two states in one result.
    const QString op = client.currentOperationID();
    const std::set<QString> distinct(changes.begin(), changes.end());
    QStringList terms;
    // present() turns an unknown change into an empty result instead of an error, which lets build
    // report it as a warning.
    for (const QString& id : distinct)
        terms << QStringLiteral("present(change_id(") + id + QStringLiteral("))");
    const std::vector<JJCommit> visible =
        client.log(u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"), QStringLiteral("log"), op);
    const std::vector<JJCommit> originalTip = client.log(
        QStringLiteral("present(change_id(") + topology.featureTip.changeID + QStringLiteral(")) & ::visible_heads()"),
        QStringLiteral("log"), op);
    const std::vector<JJCommit> bookmarkCommits =
        client.log(Revset::bookmarkSetRevset(topology.bookmarkName), QStringLiteral("log"), op);
    const std::vector<JJWorkspace> workspaces = client.workspaces(op);
    FeatureAppendInspection inspection =
        FeatureAppendInspection::build(record, op, visible, bookmarkCommits, originalTip, workspaces);
    journaled::checkCancellation(stop);
    // The pinned reads agree with each other even if the repository moved on, but the answer would
    // then describe a past state, so it is refused.
    if (client.currentOperationID() != op)
        refuse(QStringLiteral("Repository changed during inspection. Inspect again for a consistent result."));
    return inspection;
}

} // namespace kelvo
