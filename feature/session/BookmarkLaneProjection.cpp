/*
 * Turns a repository state into one lane per bookmark and works out which bookmark counts as
 * trunk. The trunk name is resolved first and handed to build, which collects that bookmark's
 * ancestors and marks the lanes whose tip lies among them. A bookmark's first commit ID stands for
 * its tip throughout. Commits are looked up in the state by ID, and one the state does not hold is
 * passed over instead of failing the projection.
 */
#include "feature/session/BookmarkLaneProjection.h"

#include <QHash>

#include <algorithm>
#include <set>
#include <vector>

namespace kelvo::BookmarkLaneProjection {

std::optional<QString> preferredName(const QStringList& names)
{
    // The loop runs over the preferences, not over the given names, so their order decides: for
    // "develop" and "master" the answer is "master", however the list is ordered.
    for (const char* preferred : {"main", "master", "trunk", "develop"}) {
        if (names.contains(QLatin1String(preferred)))
            return QString::fromLatin1(preferred);
    }
    return std::nullopt;
}

namespace {

// Sorted by code point, as std::map keys already are.
std::optional<QString> pickTrunkName(QStringList names)
{
    // The sort matters only to the fallback: "release" and "alpha" give "alpha", while a preferred
    // name wins wherever it stands.
    std::sort(names.begin(), names.end());
    if (const std::optional<QString> preferred = preferredName(names))
        return preferred;
    if (!names.isEmpty())
        return names.first();
    return std::nullopt;
}

bool isCandidate(const Bookmark& bookmark)
{
    // The check for commit IDs lets both passes of resolveTrunkName call first() on a candidate
    // without testing again.
    return bookmark.origin.as<BookmarkOrigin::Upstream>() && !bookmark.commitIDs.isEmpty();
}

} // namespace

std::optional<QString> resolveTrunkName(const RepoState& repoState, const std::optional<QString>& trunkCommitID)
{
    if (trunkCommitID) {
        QStringList atTrunk;
        for (const auto& [name, bookmark] : repoState.bookmarks) {
            if (isCandidate(bookmark) && bookmark.commitIDs.first() == *trunkCommitID)
                atTrunk << name;
        }
        // With no candidate at the trunk commit the search goes on to the immutable tips below,
        // just as it does when no trunk commit is given.
        if (const std::optional<QString> name = pickTrunkName(atTrunk))
            return name;
    }
    QStringList immutable;
    for (const auto& [name, bookmark] : repoState.bookmarks) {
        if (!isCandidate(bookmark))
            continue;
        const JJCommit* tip = findCommit(repoState.commits, bookmark.commitIDs.first());
        if (tip && tip->immutable)
            immutable << name;
    }
    return pickTrunkName(immutable);
}

std::set<QString> trunkAncestorCommitIDs(const RepoState& repoState, const std::optional<QString>& trunkName)
{
    std::set<QString> result;
    if (!trunkName)
        return result;
    const auto trunk = repoState.bookmarks.find(*trunkName);
    if (trunk == repoState.bookmarks.end() || trunk->second.commitIDs.isEmpty())
        return result;
    // An explicit stack instead of recursion, so a long history does not deepen the call stack.
    std::vector<QString> stack{trunk->second.commitIDs.first()};
    while (!stack.empty()) {
        QString id = std::move(stack.back());
        stack.pop_back();
        // The insertion doubles as the visited check: a commit reached through both sides of a
        // merge is expanded once.
        if (!result.insert(id).second)
            continue;
        // An ID without a held commit stays in the result, but the walk ends there because its
        // parents are unknown.
        if (const JJCommit* commit = findCommit(repoState.commits, id)) {
            for (const QString& parent : commit->parents)
                stack.push_back(parent);
        }
    }
    return result;
}

std::map<QString, BookmarkLaneReadModel> build(const RepoState& repoState,
                                               const std::map<QString, BookmarkSettings>& settingsByName,
                                               const QList<FileRoutingRule>& routingRules,
                                               const std::optional<QString>& trunkName)
{
    // Each conflict is entered under both names, so a lane finds its counterpart whichever side of
    // the record it is on.
    std::map<QString, std::set<QString>> pairs;
    for (const BookmarkConflict& conflict : repoState.conflicts) {
        pairs[conflict.bookmarkA()].insert(conflict.bookmarkB());
        pairs[conflict.bookmarkB()].insert(conflict.bookmarkA());
    }
    QHash<QString, QStringList> ownersByCommit;
    // The index is read only for a bookmark that has a pair, so without conflicts it need not be
    // filled.
    if (!pairs.empty())
        for (const auto& [name, bookmark] : repoState.bookmarks)
            for (const QString& id : bookmark.commitIDs)
                ownersByCommit[id] << name;
    // A lane names the bookmarks whose work a conflicted commit of its own was put on, where the
    // conflict arose (not a descendant that carries it along). The bookmark whose work another was
    // rebased onto holds no conflict and has nothing to resolve: it names no one.
    const auto partnersOf = [&](const QString& name, const Bookmark& bookmark) {
        QStringList partners;
        const auto paired = pairs.find(name);
        if (paired == pairs.end())
            return partners;
        for (const QString& id : bookmark.commitIDs) {
            const JJCommit* commit = findCommit(repoState.commits, id);
            if (!commit || !commit->conflict)
                continue;
            // If c1 is conflicted and c2 sits on it, also conflicted, only c1 is looked at; the
            // parents of c2 would name nobody responsible for the conflict.
            const bool inherited = std::any_of(commit->parents.begin(), commit->parents.end(), [&](const QString& parent) {
                const JJCommit* below = findCommit(repoState.commits, parent);
                return below && below->conflict;
            });
            if (inherited)
                continue;
            for (const QString& parent : commit->parents) {
                const auto owners = ownersByCommit.find(parent);
                if (owners == ownersByCommit.end())
                    continue;
                // Owning the parent is not enough: the owner must also be recorded as in conflict
                // with this bookmark. Several bookmarks may own one commit, and one owner may turn
                // up under several commits, hence the duplicate check.
                for (const QString& owner : *owners)
                    if (owner != name && paired->second.count(owner) && !partners.contains(owner))
                        partners << owner;
            }
        }
        std::sort(partners.begin(), partners.end());
        return partners;
    };
    std::map<QString, QList<FileRoutingRule>> rulesByBookmark;
    for (const FileRoutingRule& rule : routingRules)
        rulesByBookmark[rule.bookmarkName] << rule;
    const std::set<QString> trunkAncestry = trunkAncestorCommitIDs(repoState, trunkName);

    std::map<QString, BookmarkLaneReadModel> lanes;
    for (const auto& [name, bookmark] : repoState.bookmarks) {
        const auto stored = settingsByName.find(name);
        // A bookmark without stored settings takes the defaults for its origin.
        const BookmarkSettings settings =
            stored != settingsByName.end() ? stored->second : BookmarkSettings::defaultFor(bookmark.origin);

        BookmarkLaneReadModel lane;
        lane.isTrunk = trunkName && *trunkName == bookmark.name;
        for (const QString& id : bookmark.commitIDs) {
            if (const JJCommit* commit = findCommit(repoState.commits, id))
                lane.commits << *commit;
        }
        lane.conflictPartners = partnersOf(name, bookmark);
        if (const auto r = rulesByBookmark.find(name); r != rulesByBookmark.end())
            lane.routingRules = r->second;
        // Trunk is left out because its tip is in its own ancestry and would count as merged.
        // Without a trunk name the ancestry is empty, so no lane is marked.
        lane.isMergedIntoTrunk = !lane.isTrunk && !bookmark.isDivergent && !bookmark.commitIDs.isEmpty()
                                 && trunkAncestry.count(bookmark.commitIDs.first());
        if (!bookmark.commitIDs.isEmpty()) {
            if (const JJCommit* tip = findCommit(repoState.commits, bookmark.commitIDs.first()))
                lane.upstreamShortCommitID = tip->shortCommitID();
        }
        lane.updateStrategy = settings.updateStrategy;
        lane.tags = settings.tags;
        lane.isPinned = settings.pinned;
        lane.isColumnVisible = settings.columnVisible;
        lanes.emplace(name, std::move(lane));
    }
    return lanes;
}

} // namespace kelvo::BookmarkLaneProjection
