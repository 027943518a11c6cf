/*
 * Works out what the move-to-feature sheet can offer, run and say, using free functions that keep
 * no state between calls. The choosers read a loaded RepoState and the caller's bookmark list, and
 * a null state gives an empty result. One shared rule decides both which commits are offered and
 * the words that refuse a drag, so the two cannot disagree. A filled form is tested by canPreview
 * and turned into one of three commands by previewCommand; phase then ranks the plans and records
 * in the results to tell which screen applies. The remaining functions word confirmations and
 * compare an approved plan with a fresh one.
 */
#include "app/sheets/FeatureRoutingModel.h"

#include "app/receipts/ReceiptItems.h"

#include "ZUVer/base/Counted.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace kelvo::routing {

namespace {

// Counts loaded commits per change ID. A count above 1 means the change has several commits at
// once, so its change ID alone does not name one of them.
QHash<QString, int> changeCounts(const RepoState& state)
{
    QHash<QString, int> counts;
    for (const auto& [id, commit] : state.commits)
        ++counts[commit.changeID];
    return counts;
}

// A std::set iterates in ascending order, so copying it is enough: the same selection gives the
// same list whatever order it was ticked in.
QStringList sorted(const std::set<QString>& values)
{
    return QStringList(values.begin(), values.end());
}

bool byChangeID(const JJCommit& a, const JJCommit& b)
{
    return a.changeID < b.changeID;
}

} // namespace

// The chosen feature's tip, when it is loaded.
const JJCommit* featureTip(const RepoState& state, const QList<Bookmark>& features, const QString& bookmark)
{
    // Null comes back for an empty name, a name not in the list, a bookmark without commits, or a
    // tip that is not loaded, so callers must test the pointer. A bookmark with several commits is
    // represented by its first.
    if (bookmark.isEmpty())
        return nullptr;
    const auto feature = std::find_if(features.begin(), features.end(), [&](const Bookmark& b) { return b.name == bookmark; });
    if (feature == features.end() || feature->commitIDs.isEmpty())
        return nullptr;
    return findCommit(state.commits, feature->commitIDs.first());
}

// The loaded commits at or under `from`.
QSet<QString> ancestry(const RepoState& state, const QString& from)
{
    // An explicit stack replaces recursion, so a long history cannot exhaust the call stack. The
    // result includes `from` itself and is empty when `from` is not loaded.
    QSet<QString> seen;
    QStringList stack{from};
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        if (seen.contains(id))
            continue;
        // Only loaded commits enter the set, so findCommit succeeds for each ID in it.
        // insertionPoints relies on this and dereferences those lookups without a null test.
        if (const JJCommit* c = findCommit(state.commits, id)) {
            seen.insert(id);
            stack.append(c->parents);
        }
    }
    return seen;
}

namespace {

// What candidates() asks of every loaded commit, read once for all of them.
struct CandidateRule {
    // Held by reference: the rule must not outlive the state it was built from.
    const RepoState& state;
    QHash<QString, int> counts;
    // Every workspace's working copy, not only this window's: the move refuses them all.
    QSet<QString> workingCopies;
    // The commits at or under the feature's tip. It stays empty when the tip cannot be found, and
    // then no commit is refused for already being in the feature.
    QSet<QString> feature;
    QString bookmark;

    CandidateRule(const RepoState& s, const QList<Bookmark>& features, const QString& name)
        : state(s), counts(changeCounts(s)), bookmark(name)
    {
        for (const auto& [workspaceName, workspace] : state.workspaces)
            workingCopies.insert(workspace.workspace.commitID);
        if (const JJCommit* tip = featureTip(state, features, bookmark))
            feature = ancestry(state, tip->commitID);
    }

    // Why the commit is not offered, in words for the pointer of a drag that would bring it to the
    // feature; empty when it is offered.
    QString refusal(const JJCommit& c) const
    {
        // The tests run from top to bottom and the first match gives the words, so their order
        // decides which reason a commit with several gets. An immutable merge, for example, is
        // refused as immutable, not as a merge.
        const QString into = bookmark.isEmpty() ? QStringLiteral("a feature") : bookmark;
        if (c.workingCopy || workingCopies.contains(c.commitID))
            return QStringLiteral("The working copy cannot move into ") + into
                + QStringLiteral(": only finished commits do. Commit it first, then move the finished commit.");
        if (c.immutable)
            return QStringLiteral("Immutable commits cannot move into ") + into + QStringLiteral(".");
        if (c.parents.size() != 1)
            return QStringLiteral("A merge cannot move into ") + into
                + QStringLiteral(": only commits with one parent do.");
        // Only the first local bookmark is named, even when the commit carries several.
        if (!c.localBookmarks.isEmpty()) {
            const QString& name = c.localBookmarks.first().name;
            return QStringLiteral("This commit carries the bookmark ") + name + QStringLiteral(": it moves with ")
                + name + QStringLiteral(", not into ") + into + QStringLiteral(".");
        }
        if (feature.contains(c.commitID))
            return QStringLiteral("This commit is already part of ") + into + QStringLiteral(".");
        // Counted over the whole loaded state, so a change with two loaded commits is refused for
        // both of them.
        if (counts.value(c.changeID) != 1)
            return QStringLiteral("This change is divergent: it cannot move into ") + into
                + QStringLiteral(" while more than one of its commits is visible.");
        if (state.apex && state.apex->commitID == c.commitID)
            return QStringLiteral("The apex merge cannot move into ") + into + QStringLiteral(".");
        return {};
    }
};

} // namespace

std::vector<JJCommit> candidates(const RepoState* state, const QList<Bookmark>& features, const QString& bookmark)
{
    if (!state)
        return {};
    // Built once before the loop, because its constructor scans all commits and walks the
    // feature's ancestry.
    const CandidateRule rule(*state, features, bookmark);
    std::vector<JJCommit> kept;
    for (const auto& [id, c] : state->commits)
        if (rule.refusal(c).isEmpty())
            kept.push_back(c);
    // The rule admits only change IDs that occur once, so no two kept commits compare equal and
    // the order is the same on each call.
    std::sort(kept.begin(), kept.end(), byChangeID);
    return kept;
}

// Gives the first reason found, in the order of `commitIDs`. An empty string means no loaded
// commit was refused; it is also the answer when there is no state.
QString moveRefusal(const RepoState* state, const QList<Bookmark>& features, const QString& bookmark,
                    const QStringList& commitIDs)
{
    if (!state)
        return {};
    const CandidateRule rule(*state, features, bookmark);
    for (const QString& id : commitIDs)
        // A commit the window has not loaded is judged by the preview.
        if (const JJCommit* c = findCommit(state->commits, id))
            if (QString reason = rule.refusal(*c); !reason.isEmpty())
                return reason;
    return {};
}

// Offers mutable merges, those with two or more parents, whose change ID is held by one loaded
// commit. Repairs are chosen by change ID, so a divergent merge would be ambiguous.
std::vector<JJCommit> compositions(const RepoState* state)
{
    if (!state)
        return {};
    const QHash<QString, int> counts = changeCounts(*state);
    std::vector<JJCommit> kept;
    for (const auto& [id, c] : state->commits)
        if (!c.immutable && c.parents.size() >= 2 && counts.value(c.changeID) == 1)
            kept.push_back(c);
    std::sort(kept.begin(), kept.end(), byChangeID);
    return kept;
}

QList<Bookmark> features(const RepoState* state, const QList<Bookmark>& mutableBookmarks, bool appending)
{
    if (!state)
        return {};
    QList<Bookmark> kept;
    // An append may choose from all bookmarks in the state, an insertion only from the mutable
    // ones passed in. Divergent bookmarks are dropped in both cases, since they have no single
    // tip.
    if (appending) {
        for (const auto& [name, b] : state->bookmarks)
            kept.append(b);
    } else {
        kept = mutableBookmarks;
    }
    kept.removeIf([](const Bookmark& b) { return b.isDivergent; });
    std::sort(kept.begin(), kept.end(), [](const Bookmark& a, const Bookmark& b) { return a.name < b.name; });
    return kept;
}

std::vector<JJCommit> anchors(const RepoState* state, const QList<Bookmark>& features, const QString& bookmark)
{
    if (!state)
        return {};
    const auto feature = std::find_if(features.begin(), features.end(), [&](const Bookmark& b) { return b.name == bookmark; });
    if (feature == features.end() || feature->commitIDs.isEmpty())
        return {};
    const JJCommit* tip = findCommit(state->commits, feature->commitIDs.first());
    if (!tip)
        return {};
    // The walk starts at the tip's parents and marks the tip as visited, so the tip is never an
    // anchor. Parents that are not loaded are skipped, and the walk does not go beneath them.
    QStringList stack = tip->parents;
    std::set<QString> visited{tip->commitID};
    std::vector<JJCommit> walked;
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        // A commit reachable through both sides of a merge is taken once; a second entry would
        // raise its count below to 2 and drop it as divergent.
        if (!visited.insert(id).second)
            continue;
        if (const JJCommit* c = findCommit(state->commits, id)) {
            walked.push_back(*c);
            stack.append(c->parents);
        }
    }
    // Counts only the walked ancestors: a change is left out when two of its commits lie under the
    // tip, not when its other commit is elsewhere. The result keeps the walk's order and is not
    // sorted.
    QHash<QString, int> counts;
    for (const JJCommit& c : walked)
        ++counts[c.changeID];
    std::vector<JJCommit> kept;
    for (const JJCommit& c : walked)
        if (counts.value(c.changeID) == 1)
            kept.push_back(c);
    return kept;
}

// Narrower than anchors: follows the single-parent path down from the tip and keeps the commits
// after which work can be inserted without moving anything outside the feature and what stands on
// it. The point nearest the tip comes first.
std::vector<JJCommit> insertionPoints(const RepoState* state, const QList<Bookmark>& features, const QString& bookmark,
                                      const std::set<QString>& selectedChangeIDs)
{
    if (!state)
        return {};
    const JJCommit* tip = featureTip(*state, features, bookmark);
    if (!tip || tip->immutable)
        return {};
    const QSet<QString> underTip = ancestry(*state, tip->commitID);
    // One mutable commit at or under the tip without exactly one parent rules out all points.
    // Immutable merges are allowed.
    for (const QString& id : underTip) {
        const JJCommit* c = findCommit(state->commits, id);
        if (!c->immutable && c->parents.size() != 1)
            return {};
    }
    // Commits record only their parents, so this builds the reverse map, from a commit ID to the
    // loaded commits standing directly on it.
    QHash<QString, QStringList> children;
    for (const auto& [id, c] : state->commits)
        for (const QString& parent : c.parents)
            children[parent].append(id);
    // What stands on the tip moves with it and is no obstacle.
    QSet<QString> overTip;
    QStringList queue{tip->commitID};
    while (!queue.isEmpty()) {
        const QString id = queue.takeLast();
        if (overTip.contains(id))
            continue;
        overTip.insert(id);
        queue.append(children.value(id));
    }
    // The selection holds change IDs, so each commit of a selected change counts as chosen.
    const auto chosen = [&](const JJCommit& c) { return selectedChangeIDs.count(c.changeID) > 0; };
    QSet<QString> chosenUnder;
    for (const QString& id : underTip)
        if (chosen(*findCommit(state->commits, id)))
            chosenUnder.insert(id);

    std::vector<JJCommit> points;
    const JJCommit* above = tip;
    // `above` is the commit that would stand on the inserted work and `anchor` its parent, the
    // point under test. The walk ends at a chosen commit, at an anchor that is not loaded, or
    // after the first immutable anchor.
    while (above->parents.size() == 1 && !chosen(*above)) {
        const JJCommit* anchor = findCommit(state->commits, above->parents.first());
        if (!anchor)
            break;
        // Every descendant of the anchor must be on the feature's path or over its tip.
        bool clear = true;
        // Example: tip T stands on A, A stands on M, and S also stands on M. For anchor A the only
        // child is T, so A is clear. For anchor M the children are A and S; S is neither under nor
        // over T, so M is not offered.
        QStringList walk = children.value(anchor->commitID);
        QSet<QString> seen;
        while (clear && !walk.isEmpty()) {
            const QString id = walk.takeLast();
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (overTip.contains(id))
                continue;
            if (!underTip.contains(id)) {
                clear = false;
                break;
            }
            walk.append(children.value(id));
        }
        // Nothing chosen may lie under the anchor: the chosen work would then descend from where it goes.
        if (clear && !chosenUnder.isEmpty()) {
            // The ancestry includes the anchor itself, so a chosen commit cannot be its own
            // insertion point either.
            const QSet<QString> underAnchor = ancestry(*state, anchor->commitID);
            clear = !underAnchor.intersects(chosenUnder);
        }
        if (clear)
            points.push_back(*anchor);
        // The test comes after the push: an immutable commit can be a point, since only what
        // stands on it is rewritten, but a point below it would require rewriting the immutable
        // commit.
        if (anchor->immutable)
            break;
        above = anchor;
    }
    QHash<QString, int> counts;
    for (const JJCommit& c : points)
        ++counts[c.changeID];
    // The caller gets points to be named by change ID, so those sharing one with another point are
    // all removed, not reduced to one.
    std::erase_if(points, [&](const JJCommit& c) { return counts.value(c.changeID) != 1; });
    return points;
}

// Several results can be set at once, and the order settles which one shows: coordinated results
// outrank the rest, and each record or receipt outranks the plan of its own kind. With an
// insertion receipt and an append plan both set, the answer is insertionOutcome.
Phase phase(const RepoViewModel::JournaledResults& r)
{
    if (r.coordinatedRoutingRecord)
        return Phase::coordinatedOutcome;
    if (r.coordinatedRoutingPlan)
        return Phase::coordinatedPreview;
    if (r.featureAppendRecord)
        return Phase::appendOutcome;
    if (r.featureInsertionReceipt)
        return Phase::insertionOutcome;
    if (r.featureAppendPlan)
        return Phase::appendPreview;
    if (r.featureInsertionPlan)
        return Phase::insertionPreview;
    return Phase::form;
}

bool isOutcome(Phase p)
{
    return p == Phase::coordinatedOutcome || p == Phase::appendOutcome || p == Phase::insertionOutcome;
}

bool isPreview(Phase p)
{
    return p == Phase::coordinatedPreview || p == Phase::appendPreview || p == Phase::insertionPreview;
}

QString phaseName(Phase p)
{
    switch (p) {
    case Phase::form:
        return QStringLiteral("form");
    case Phase::coordinatedPreview:
        return QStringLiteral("coordinated preview");
    case Phase::appendPreview:
        return QStringLiteral("append preview");
    case Phase::insertionPreview:
        return QStringLiteral("insertion preview");
    case Phase::coordinatedOutcome:
        return QStringLiteral("coordinated outcome");
    case Phase::appendOutcome:
        return QStringLiteral("append outcome");
    case Phase::insertionOutcome:
        return QStringLiteral("insertion outcome");
    }
    // Reached only by a value outside the enumerators; without a default label, a compiler can
    // warn when a new phase has no name here.
    return {};
}

Form seededForm(const std::set<QString>& changeIDs, const QString& bookmark, const QString& after)
{
    Form form;
    form.selected = changeIDs;
    form.bookmark = bookmark;
    form.after = after;
    // Work given without a place to put it starts as an append. With no change IDs the form starts
    // as an insertion, even when `after` is empty.
    form.appending = !changeIDs.empty() && after.isEmpty();
    return form;
}

// Fields the current mode does not use are ignored: a leftover `after` does not block an append,
// and leftover repairs do not matter once repairing is off.
bool canPreview(const Form& form)
{
    if (form.selected.empty() || form.bookmark.isEmpty())
        return false;
    if (!form.appending && form.after.isEmpty())
        return false;
    if (form.repairing && form.repairs.empty())
        return false;
    return true;
}

// Assumes canPreview holds and does not check again. Repairing is tested first because the
// coordinated command covers both modes: a missing anchor there means append, a present one means
// insert after it.
RepoCommand previewCommand(const Form& form)
{
    if (form.repairing)
        return RepoCommand::PlanCoordinatedRouting{
            sorted(form.selected), form.appending ? std::nullopt : std::optional<QString>(form.after), form.bookmark,
            sorted(form.repairs)};
    if (!form.appending)
        return RepoCommand::PlanFeatureInsertion{sorted(form.selected), form.after, form.bookmark};
    return RepoCommand::PlanFeatureAppend{sorted(form.selected), form.bookmark};
}

// Only the preview phases have something to execute; the form and the outcomes get an empty title.
QString executeTitle(Phase p)
{
    switch (p) {
    case Phase::coordinatedPreview:
        return QString::fromUtf8("Route and Repair\u2026");
    case Phase::appendPreview:
        return QString::fromUtf8("Append Selected Work\u2026");
    case Phase::insertionPreview:
        return QString::fromUtf8("Move Selected Work\u2026");
    default:
        return {};
    }
}

QString shortLabel(const JJCommit& commit)
{
    return commit.shortChangeID() + QString::fromUtf8(" \u00b7 ") + receiptItems::summaryOrNone(commit);
}

QString confirmationMessage(const CoordinatedFeatureRoutingPlan& plan)
{
    return QStringLiteral("Move ") +
           counted(qint64(plan.selected.size()), QStringLiteral("change"), QStringLiteral("changes")) +
           QStringLiteral(" into ") + plan.bookmarkName + QStringLiteral(" and repair ") +
           counted(qint64(plan.repairs.size()), QStringLiteral("explicitly selected composition"),
                   QStringLiteral("explicitly selected compositions")) +
           QStringLiteral(", based on operation ") + receiptItems::shortOperationID(plan.operationID) +
           // An append repairs in its route step, an insertion before it: no interruption leaves a
           // consumer without the work.
           (plan.repairsInRouteStep()
                ? QStringLiteral(". This is not atomic: an interruption can leave the feature bookmark on its old tip. "
                                 "The feature bookmark advances only after repairs verify.")
                : QStringLiteral(". This is not atomic: an interruption can leave the selected work where it was, "
                                 "under compositions already repaired with the feature. The feature bookmark follows "
                                 "its rewritten tip.")) +
           QStringLiteral(" No automatic resume, rollback, or push.");
}

namespace {

// "Move 2 changes (kkkkkkkkkkkk, llllllllllll) into feat after mmmmmmmmmmmm": the selection by its
// 12-character change IDs, bottom first.
QString movesInto(const FeatureInsertionPlan& plan, const QString& after)
{
    QStringList ids;
    for (const JJCommit& commit : plan.selected)
        ids << commit.shortChangeID();
    return QStringLiteral("Move ") +
           counted(qint64(plan.selected.size()), QStringLiteral("change"), QStringLiteral("changes")) +
           QStringLiteral(" (") + ids.join(QStringLiteral(", ")) + QStringLiteral(") into ") + plan.bookmarkName +
           QStringLiteral(" after ") + after + QStringLiteral(", based on operation ") +
           receiptItems::shortOperationID(plan.operationID) + QStringLiteral(".");
}

} // namespace

QString confirmationMessage(const FeatureInsertionPlan& plan)
{
    return movesInto(plan, plan.destination.shortChangeID()) +
           QStringLiteral(" The feature bookmark stays on its tip.");
}

QString confirmationMessage(const FeatureAppendPlan& plan)
{
    const FeatureInsertionPlan& topology = plan.topology;
    // The selection runs bottom first, so its last commit is the new top of the feature, where the
    // bookmark lands. The test for empty matters because back() on an empty vector is undefined
    // behaviour.
    const QString last = topology.selected.empty() ? QString() : topology.selected.back().shortChangeID();
    // The rebase and the bookmark move are two jj commands.
    return movesInto(topology, QStringLiteral("its tip ") + topology.destination.shortChangeID()) +
           QStringLiteral(" The feature bookmark then advances to ") + last +
           QStringLiteral("; an interruption between the two steps can leave it on its old tip.");
}

// Reduces a plan to the three parts replannedText compares, so plans of different types can be set
// side by side. An append plan fits through its `topology`, which is a FeatureInsertionPlan.
PlanShape shapeOf(const FeatureInsertionPlan& plan)
{
    return {plan.bookmarkName, plan.featureTip, plan.affected};
}

PlanShape shapeOf(const CoordinatedFeatureRoutingPlan& plan)
{
    return {plan.bookmarkName, plan.featureTip, plan.affected};
}

bool isOutOfDateRefusal(const QString& error)
{
    // The match is on the whole text, character for character. Rewording one of these messages
    // where it is raised, or adding a prefix, makes this return false, so both places must change
    // together.
    static const QStringList outOfDate{
        QStringLiteral("Routing preview expired. Refresh and preview again before moving work."),
        QStringLiteral("Routing scope or configuration changed. Generate a new preview."),
        QStringLiteral("Append preview expired. Generate a fresh preview."),
        QStringLiteral("Append scope or configuration changed. Replan before moving work."),
        QStringLiteral("Coordinated preview expired. Generate a fresh preview."),
        QStringLiteral("Coordinated scope or configuration changed. Replan before execution."),
    };
    return outOfDate.contains(error);
}

// Collects up to three differences: a moved tip, a different number of rewritten changes, and
// changes that now have another commit. Example: approved a=1, b=2 and fresh a=1, b=3, c=4 report
// 3 changes instead of 2, and 1 change that is another commit now.
QString replannedText(const PlanShape& approved, const PlanShape& fresh)
{
    QStringList changes;
    // The three values go into one arg() call, which fills all places together. In chained calls,
    // a `%1` inside a bookmark name or a commit summary would be taken for a placeholder.
    if (fresh.featureTip.commitID != approved.featureTip.commitID)
        changes << QString::fromUtf8("%1 is now at %2 \u00b7 %3")
                       .arg(fresh.bookmarkName, fresh.featureTip.shortCommitID(), fresh.featureTip.summary());
    if (fresh.affected.size() != approved.affected.size())
        changes << QStringLiteral("it now rewrites %1 instead of %2")
                       .arg(counted(qint64(fresh.affected.size()), QStringLiteral("change"), QStringLiteral("changes")))
                       .arg(approved.affected.size());
    // A change the preview showed that is now another commit: edited, reworded or rebased since.
    QHash<QString, QString> approvedCommits;
    for (const JJCommit& c : approved.affected)
        approvedCommits.insert(c.changeID, c.commitID);
    qint64 rewritten = 0;
    // The contains test keeps newly affected changes out of this count: value() gives an empty
    // string for an unknown ID, which would differ from any commit ID. New changes show in the
    // size comparison above.
    for (const JJCommit& c : fresh.affected)
        if (approvedCommits.contains(c.changeID) && approvedCommits.value(c.changeID) != c.commitID)
            ++rewritten;
    if (rewritten > 0)
        changes << counted(rewritten, QStringLiteral("change it rewrites is another commit now"),
                           QStringLiteral("changes it rewrites are other commits now"));
    if (changes.isEmpty())
        return QStringLiteral("Planned again: another jj operation came in after your preview. This plan moves the "
                              "same work the same way.");
    return QStringLiteral("Planned again: the repository changed after your preview, and ") + changes.join(QStringLiteral("; "))
        + QStringLiteral(". Review this plan before you move work.");
}

} // namespace kelvo::routing
