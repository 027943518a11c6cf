/*
 * Turns plans, receipts, held-back stacks and the sheet's flags into the texts and decisions that
 * the sheet displays. The functions keep no state of their own and touch no widget, so the same
 * input gives the same answer. The wording of the stack count comes from one function that both
 * the heading and the execute button use. Receipts are judged by success first, then by conflicts,
 * then by the other workspaces they touched.
 */
#include "app/sheets/LocalStackUpdateModel.h"
#include "app/sheets/SheetParts.h"

#include "ZUVer/base/Counted.h"
#include "ZUVer/planners/LocalStackUpdatePlanner.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace kelvo::localstack {

namespace {

// Compatibility decomposition splits an accented letter into its base and a combining mark, the
// marks are dropped, and the rest is case-folded. "É" becomes "E" plus a mark and ends as "e".
QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

} // namespace

bool matchesSearch(const QString& text, const QString& search)
{
    if (search.isEmpty())
        return true;
    // Both sides are folded, so "resume" finds "Résumé" and "RÉSUMÉ" finds "resume".
    return folded(text).contains(folded(search));
}

QString heldBackHeading()
{
    return QStringLiteral("Left in place");
}

// Names the stack by the first thing available: its bookmark, its tip's summary, the workspace it
// belongs to, or the placeholder. The ending depends on where the other work lies. Work above must
// move off the stack, while work below must reach trunk first.
QString heldBackLine(const LocalStackOffer::HeldBack& held)
{
    const QString noDescription = QStringLiteral("(no description set)");
    QString stack;
    if (held.bookmarkName)
        stack = *held.bookmarkName;
    else if (!held.tip.summary().isEmpty())
        stack = held.tip.summary();
    else if (held.workspaceName)
        stack = QStringLiteral("The working copy of ") + *held.workspaceName;
    else
        stack = noDescription;
    // Without a bookmark the work is named by short change ID and summary, so two undescribed
    // changes can still be told apart.
    const QString work = held.otherBookmark
        ? *held.otherBookmark
        : held.other.shortChangeID() + QString::fromUtf8(" \u00b7 ")
            + (held.other.summary().isEmpty() ? noDescription : held.other.summary());
    if (held.otherAbove)
        return stack + QString::fromUtf8(" stays in place: ") + work
            + QString::fromUtf8(", another author\u2019s work, stands on it. Rebase it once that work has moved off it.");
    return stack + QString::fromUtf8(" stays in place: it stands on ") + work
        + QString::fromUtf8(", another author\u2019s work. Rebase it once ")
        + (held.otherBookmark ? *held.otherBookmark : QStringLiteral("that work")) + QStringLiteral(" stands on trunk.");
}

// The order of the tests settles overlapping flags. Planning hides an older receipt, a receipt
// wins over an open selection, and choosing wins over a plan that is still present. isMutating
// matters only once a plan is under review, so a mutation without a plan still yields empty.
Condition condition(bool planning, bool editingSelection, bool hasPlan, bool hasReceipt, bool isMutating)
{
    if (planning)
        return Condition::planning;
    if (hasReceipt)
        return Condition::finished;
    if (editingSelection)
        return Condition::choosing;
    if (hasPlan)
        return isMutating ? Condition::executing : Condition::reviewing;
    return Condition::empty;
}

QString title(bool editingSelection)
{
    return editingSelection ? QStringLiteral("Choose Local Stacks") : QStringLiteral("Rebase Local Stacks");
}

QString refusalHeading(const QString& error)
{
    return isOutOfDatePreviewRefusal(error) ? QStringLiteral("This preview is out of date")
                                            : QString::fromUtf8("This selection can\u2019t be rebased");
}

// Compares the approved plan with the fresh one and collects a phrase for each kind of difference:
// destination, bookmarks gained or lost, number of changes, and rewritten changes. The phrases are
// joined with semicolons, and an empty list means that none of these differ.
QString replannedText(const LocalStackUpdatePlan& approved, const LocalStackUpdatePlan& fresh)
{
    QStringList changes;
    // The commit ID decides whether trunk moved. Both texts go into one arg call, so a summary
    // that itself contains "%2" is not substituted again.
    if (fresh.destination.commitID != approved.destination.commitID)
        changes << QString::fromUtf8("trunk is now %1 · %2")
                       .arg(fresh.destination.shortCommitID(), fresh.destination.summary());
    const QStringList before = approved.affectedBookmarkNames();
    const QStringList after = fresh.affectedBookmarkNames();
    QStringList added;
    QStringList dropped;
    for (const QString& name : after)
        if (!before.contains(name))
            added << name;
    for (const QString& name : before)
        if (!after.contains(name))
            dropped << name;
    if (!added.isEmpty())
        changes << QStringLiteral("it now also moves ") + added.join(QStringLiteral(", "));
    if (!dropped.isEmpty())
        changes << QStringLiteral("it no longer moves ") + dropped.join(QStringLiteral(", "));
    // Compares the sizes alone. Going from 2 to 3 changes reads "it now rebases 3 changes instead
    // of 2", while a swap of one change for another adds no phrase here.
    if (fresh.affectedCommits.size() != approved.affectedCommits.size())
        changes << QStringLiteral("it now rebases %1 instead of %2")
                       .arg(counted(qint64(fresh.affectedCommits.size()), QStringLiteral("change"), QStringLiteral("changes")))
                       .arg(approved.affectedCommits.size());
    // A change the preview showed that is now another commit: edited, reworded or rebased since.
    QHash<QString, QString> approvedCommits;
    // Keyed by change ID, which survives a rewrite while the commit ID does not. The same key with
    // another value therefore marks a rewritten change.
    for (const JJCommit& c : approved.affectedCommits)
        approvedCommits.insert(c.changeID, c.commitID);
    qint64 rewritten = 0;
    // The contains test must come first: value() returns an empty string for an unknown change, so
    // a newly added change would otherwise count as rewritten.
    for (const JJCommit& c : fresh.affectedCommits)
        if (approvedCommits.contains(c.changeID) && approvedCommits.value(c.changeID) != c.commitID)
            ++rewritten;
    if (rewritten > 0)
        changes << counted(rewritten, QStringLiteral("change it rebases was rewritten"),
                           QStringLiteral("changes it rebases were rewritten"));
    if (changes.isEmpty())
        return QStringLiteral("Planned again: another jj operation came in after your preview. This plan moves the "
                              "same stacks the same way.");
    return QStringLiteral("Planned again: the repository changed after your preview, and ") + changes.join(QStringLiteral("; "))
        + QStringLiteral(". Review this plan before you rebase.");
}

QString subtitle(const std::optional<LocalStackUpdatePlan>& plan, bool editingSelection)
{
    // An existing plan does not name the destination while the user is editing, since the
    // selection may no longer match it.
    if (plan && !editingSelection) {
        const QList<JJCommitRef>& refs = plan->destination.localBookmarks;
        return QStringLiteral("Onto ") + (refs.isEmpty() ? QStringLiteral("current trunk") : refs.first().name);
    }
    if (editingSelection)
        return QStringLiteral("Choose which of your stacks to rebase.");
    return {};
}

QString selectedCountText(int count)
{
    return QString::number(count) + QStringLiteral(" selected");
}

QString stackCountLabel(const LocalStackUpdatePlan& plan)
{
    const int n = LocalStackRebaseSummary(plan).movingStackCount;
    return counted(n, QStringLiteral("Stack"), QStringLiteral("Stacks"));
}

QString executeTitle(const LocalStackUpdatePlan& plan)
{
    return QStringLiteral("Rebase ") + stackCountLabel(plan);
}

// With no selected workspace there is nothing to leave out, so the full list comes back.
QStringList otherWorkspaces(const QStringList& names, const std::optional<QString>& selectedWorkspace)
{
    if (!selectedWorkspace)
        return names;
    QStringList kept;
    for (const QString& name : names)
        if (name != *selectedWorkspace)
            kept.append(name);
    return kept;
}

bool closesAfterRun(const LocalStackUpdateReceipt& receipt, const std::optional<QString>& selectedWorkspace)
{
    // One conflict or one affected workspace besides the selected one is enough to keep the
    // receipt on screen.
    return receipt.succeeded() && receipt.conflictedChangeIDs.isEmpty() &&
           otherWorkspaces(receipt.affectedWorkspaceNames, selectedWorkspace).isEmpty();
}

QString planHeading(const LocalStackUpdatePlan& plan)
{
    if (!plan.hasChanges())
        return QStringLiteral("These stacks are already up to date");
    return stackCountLabel(plan) + QStringLiteral(" ready to rebase");
}

int existingConflictCount(const LocalStackUpdatePlan& plan)
{
    // Counts commits that are already conflicted in the plan, before the rebase runs. It predicts
    // nothing about new conflicts.
    return int(std::count_if(plan.affectedCommits.begin(), plan.affectedCommits.end(),
                             [](const JJCommit& c) { return c.conflict; }));
}

QString existingConflictTitle(int count)
{
    return counted(count, QStringLiteral("existing conflict"), QStringLiteral("existing conflicts"));
}

// The verb is part of the counted noun so that it agrees with the number: one change "carries",
// several "carry".
QString publishedHistoryDetail(int count)
{
    const QString rest = QStringLiteral(" remote bookmarks. A later push may require force-pushing.");
    return counted(count, QStringLiteral("change carries") + rest, QStringLiteral("changes carry") + rest);
}

QString commitCountText(int count)
{
    return counted(count, QStringLiteral("commit"), QStringLiteral("commits"));
}

QString sharedCommitsText(int count)
{
    return QString::number(count) + QStringLiteral(" shared with another selected stack; rebased only once.");
}

QString displayName(const JJCommit& commit)
{
    return commit.localBookmarks.isEmpty() ? commit.summary() : commit.localBookmarks.first().name;
}

std::vector<JJCommit> mergesAmong(const std::vector<JJCommit>& commits)
{
    std::vector<JJCommit> merges;
    for (const JJCommit& c : commits)
        if (c.parents.size() > 1)
            merges.push_back(c);
    return merges;
}

QString preservedLine(const JJCommit& commit)
{
    static const QString dot = QString::fromUtf8(" \u00b7 ");
    return (commit.immutable ? QStringLiteral("Protected") : QStringLiteral("Pinned")) + dot + commit.shortCommitID() +
           dot + commit.summary();
}

Headline receiptHeadline(const LocalStackUpdateReceipt& receipt)
{
    // A failed run is reported before its conflicts, so a receipt with both gets the inspection
    // headline.
    if (!receipt.succeeded())
        return {QStringLiteral("Rebase needs inspection"), QStringLiteral("exclamationmark.triangle")};
    if (!receipt.conflictedChangeIDs.isEmpty())
        return {QString::fromUtf8("Rebased \u2014 conflicts need attention"), QStringLiteral("exclamationmark.triangle")};
    return {QStringLiteral("Local stacks rebased"), QStringLiteral("checkmark.circle")};
}

QString conflictedChangeName(const QString& changeID, const RepoState* state)
{
    // Scans the commits because the change ID is compared as a field rather than used as the
    // lookup key. A null state or an unknown change falls through to the shortened ID.
    if (state)
        for (const auto& [id, commit] : state->commits)
            if (commit.changeID == changeID)
                return commit.summary();
    return changeID.left(12);
}

QString refreshDetail(const QStringList& otherNames)
{
    return sheetParts::staleWorkspacesAdvice(otherNames);
}

} // namespace kelvo::localstack
