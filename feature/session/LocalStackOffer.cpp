#include "feature/session/LocalStackOffer.h"

#include "ZUVer/planners/LocalStackUpdatePlan.h"
#include "ZUVer/records/RootCommit.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace kelvo {

namespace {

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

QList<Bookmark> offeredBookmarks(const RepoState& state, const QList<Bookmark>& boardOrder)
{
    QList<Bookmark> kept;
    for (const Bookmark& bookmark : boardOrder) {
        if (bookmark.isDivergent || bookmark.commitIDs.isEmpty())
            continue;
        const JJCommit* tip = findCommit(state.commits, bookmark.commitIDs.first());
        if (!tip || !state.mineChangeIDs.count(tip->changeID))
            continue;
        if (!LocalStackUpdatePlan::isLinearLocalStack(*tip, state.commits))
            continue;
        if (state.apex && state.apex->commitID == tip->commitID)
            continue;
        kept.append(bookmark);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Bookmark& a, const Bookmark& b) { return compareNatural(a.name, b.name) < 0; });
    return kept;
}

// The bottom of an offered stack: the rebase moves it, and everything above it, onto trunk.
QString rootOf(const RepoState& state, const QString& tipID)
{
    QString root = tipID;
    for (int steps = 0; steps <= int(state.commits.size()); ++steps) {
        const JJCommit* commit = findCommit(state.commits, root);
        if (!commit || commit->parents.size() != 1)
            break;
        const JJCommit* parent = findCommit(state.commits, commit->parents.first());
        if (!parent || parent->immutable)
            break;
        root = parent->commitID;
    }
    return root;
}

// Where another author's commit lies on a stack of the user's: the rebase would take it along (the
// stack's own mutable ancestry, or whatever stands on the stack's bottom), and jj's plan refuses to
// rewrite other people's work. The descendants are indexed once, and only when asked.
class OthersWork {
public:
    explicit OthersWork(const RepoState& state)
        : state_(state)
    {
    }

    std::optional<LocalStackOffer::HeldBack> on(const JJCommit& tip)
    {
        const auto mine = [&](const JJCommit& c) { return state_.mineChangeIDs.count(c.changeID) > 0; };
        const JJCommit* current = &tip;
        for (int steps = 0; steps <= int(state_.commits.size()); ++steps) {
            if (!mine(*current))
                return found(tip, *current, false);
            if (current->parents.size() != 1)
                break;
            const JJCommit* parent = findCommit(state_.commits, current->parents.first());
            if (!parent || parent->immutable)
                break;
            current = parent;
        }
        if (!children_) {
            children_.emplace();
            for (const auto& [id, c] : state_.commits)
                for (const QString& parent : c.parents)
                    (*children_)[parent].push_back(&c);
        }
        std::vector<const JJCommit*> queue{current};
        QSet<QString> seen{current->commitID};
        for (size_t i = 0; i < queue.size(); ++i) {
            if (!mine(*queue[i]))
                return found(tip, *queue[i], true);
            for (const JJCommit* child : children_->value(queue[i]->commitID))
                if (!seen.contains(child->commitID)) {
                    seen.insert(child->commitID);
                    queue.push_back(child);
                }
        }
        return std::nullopt;
    }

private:
    LocalStackOffer::HeldBack found(const JJCommit& tip, const JJCommit& other, bool above) const
    {
        LocalStackOffer::HeldBack held;
        held.tip = tip;
        held.other = other;
        held.otherAbove = above;
        if (!other.localBookmarks.isEmpty())
            held.otherBookmark = other.localBookmarks.first().name;
        else if (auto owner = state_.ownerOf(other.commitID, tip.localBookmarks.isEmpty()
                                                                ? QString()
                                                                : tip.localBookmarks.first().name))
            held.otherBookmark = owner;
        for (const auto& [key, workspace] : state_.workspaces)
            if (workspace.workspace.commitID == tip.commitID) {
                held.workspaceName = workspace.workspace.name;
                break;
            }
        return held;
    }

    const RepoState& state_;
    std::optional<QHash<QString, QList<const JJCommit*>>> children_;
};

} // namespace

LocalStackOffer LocalStackOffer::make(const RepoState& state, const QList<Bookmark>& boardOrder)
{
    LocalStackOffer offer;
    if (state.mineChangeIDs.empty())
        return offer;
    offer.bookmarks = offeredBookmarks(state, boardOrder);
    offer.oneOffs = LocalStackUpdatePlan::unbookmarkedStackTips(state.commits, state.mineChangeIDs);
    if (state.apex) {
        const QString apex = state.apex->commitID;
        std::erase_if(offer.oneOffs, [&](const JJCommit& c) { return c.commitID == apex; });
    }
    // A stack whose bottom stands right on the root commit (the working copy jj leaves on the root
    // of a fresh clone whose remote HEAD names no branch) shares no history with trunk: it has no
    // older base to bring up to date, and moving it onto trunk would graft one history onto
    // another. With trunk at the root itself nothing is behind it, and such stacks stay offered.
    const auto standsOnRoot = [&](const QString& tipID) {
        if (!state.behindTrunkCommitIDs.count(tipID))
            return false;
        const JJCommit* bottom = findCommit(state.commits, rootOf(state, tipID));
        return bottom && bottom->parents.size() == 1 && rootCommit::isID(bottom->parents.first());
    };
    offer.bookmarks.removeIf([&](const Bookmark& b) { return standsOnRoot(b.commitIDs.first()); });
    std::erase_if(offer.oneOffs, [&](const JJCommit& c) { return standsOnRoot(c.commitID); });
    // What the plan would refuse is not offered: it is listed apart, with the reason.
    OthersWork others(state);
    offer.bookmarks.removeIf([&](const Bookmark& bookmark) {
        const JJCommit* tip = findCommit(state.commits, bookmark.commitIDs.first());
        std::optional<HeldBack> held = others.on(*tip);
        if (held) {
            held->bookmarkName = bookmark.name;
            offer.heldBack.push_back(std::move(*held));
        }
        return held.has_value();
    });
    std::erase_if(offer.oneOffs, [&](const JJCommit& tip) {
        std::optional<HeldBack> held = others.on(tip);
        if (held)
            offer.heldBack.push_back(std::move(*held));
        return held.has_value();
    });

    std::set<QString> roots;
    const auto consider = [&](const QString& tipID) {
        if (state.behindTrunkCommitIDs.count(tipID))
            roots.insert(rootOf(state, tipID));
    };
    for (const Bookmark& bookmark : offer.bookmarks)
        consider(bookmark.commitIDs.first());
    for (const JJCommit& tip : offer.oneOffs)
        consider(tip.commitID);
    offer.behindTrunk = !roots.empty();
    if (roots.empty())
        return offer;
    for (const auto& [key, workspace] : state.workspaces) {
        const QString& workingCopy = workspace.workspace.commitID;
        if (!state.behindTrunkCommitIDs.count(workingCopy))
            continue;
        const bool carried = roots.count(workingCopy)
            || std::any_of(workspace.ancestryCommitIDs.begin(), workspace.ancestryCommitIDs.end(),
                           [&](const QString& id) { return roots.count(id) > 0; });
        if (carried)
            offer.workspacesBehindTrunk.insert(workspace.workspace.name);
    }
    return offer;
}

} // namespace kelvo
