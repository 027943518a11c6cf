#include "app/sheets/LocalStackUpdateModel.h"

#include "ZUVer/base/Counted.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace kelvo::localstack {

namespace {

QHash<QString, JJCommit> commitHash(const RepoState& state)
{
    QHash<QString, JJCommit> hash;
    hash.reserve(qsizetype(state.commits.size()));
    for (const auto& [id, commit] : state.commits)
        hash.insert(id, commit);
    return hash;
}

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

// Letter case does not count and runs of digits compare by value, so stack-9 comes before
// stack-10 whatever the process's locale (the C locale's collation knows no numeric mode).
int compareNatural(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const QString ca = folded(QString(a[i]));
        const QString cb = folded(QString(b[j]));
        if (const int c = ca.compare(cb); c != 0)
            return c;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

QList<Bookmark> candidates(const QList<Bookmark>& mutableBookmarks, const RepoState* state)
{
    QList<Bookmark> kept;
    if (!state)
        return kept;
    const QHash<QString, JJCommit> commits = commitHash(*state);
    for (const Bookmark& bookmark : mutableBookmarks) {
        if (bookmark.isDivergent || bookmark.commitIDs.isEmpty())
            continue;
        const auto tip = commits.constFind(bookmark.commitIDs.first());
        if (tip == commits.constEnd())
            continue;
        if (!state->mineChangeIDs.count(tip->changeID))
            continue;
        if (!LocalStackUpdatePlan::isLinearLocalStack(*tip, commits))
            continue;
        if (state->apex && state->apex->commitID == tip->commitID)
            continue;
        kept.append(bookmark);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Bookmark& a, const Bookmark& b) { return compareNatural(a.name, b.name) < 0; });
    return kept;
}

std::vector<JJCommit> oneOffCandidates(const RepoState* state)
{
    if (!state)
        return {};
    const QSet<QString> mine(state->mineChangeIDs.begin(), state->mineChangeIDs.end());
    std::vector<JJCommit> tips = LocalStackUpdatePlan::unbookmarkedStackTips(commitHash(*state), mine);
    if (state->apex) {
        const QString apex = state->apex->commitID;
        std::erase_if(tips, [&](const JJCommit& c) { return c.commitID == apex; });
    }
    return tips;
}

bool offersStackBehindTrunk(const QList<Bookmark>& shownBookmarks, const QList<OneOffLane>& shownOneOffs,
                            const RepoState* state)
{
    if (!state || state->behindTrunkCommitIDs.empty())
        return false;
    for (const Bookmark& bookmark : candidates(shownBookmarks, state))
        if (bookmark.hasCommitBehindTrunk)
            return true;
    if (shownOneOffs.isEmpty())
        return false;
    std::set<QString> offered;
    for (const JJCommit& tip : oneOffCandidates(state))
        offered.insert(tip.commitID);
    for (const OneOffLane& lane : shownOneOffs)
        if (offered.contains(lane.tip.commitID) && state->behindTrunkCommitIDs.contains(lane.tip.commitID))
            return true;
    return false;
}

bool matchesSearch(const QString& text, const QString& search)
{
    if (search.isEmpty())
        return true;
    return folded(text).contains(folded(search));
}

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

QString subtitle(const std::optional<LocalStackUpdatePlan>& plan, bool editingSelection)
{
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
    return int(std::count_if(plan.affectedCommits.begin(), plan.affectedCommits.end(),
                             [](const JJCommit& c) { return c.conflict; }));
}

QString existingConflictTitle(int count)
{
    return counted(count, QStringLiteral("existing conflict"), QStringLiteral("existing conflicts"));
}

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
    if (!receipt.succeeded())
        return {QStringLiteral("Rebase needs inspection"), QStringLiteral("exclamationmark.triangle")};
    if (!receipt.conflictedChangeIDs.isEmpty())
        return {QString::fromUtf8("Rebased \u2014 conflicts need attention"), QStringLiteral("exclamationmark.triangle")};
    return {QStringLiteral("Local stacks rebased"), QStringLiteral("checkmark.circle")};
}

QString conflictedChangeName(const QString& changeID, const RepoState* state)
{
    if (state)
        for (const auto& [id, commit] : state->commits)
            if (commit.changeID == changeID)
                return commit.summary();
    return changeID.left(12);
}

QString refreshDetail(const QStringList& otherNames)
{
    return QStringLiteral("Run jj workspace update-stale in: ") + otherNames.join(QStringLiteral(", ")) +
           QStringLiteral(".");
}

} // namespace kelvo::localstack
