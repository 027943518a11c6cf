#include "feature/session/BookmarkLaneProjection.h"

#include <algorithm>
#include <vector>

namespace kelvo::BookmarkLaneProjection {

std::optional<QString> preferredName(const QStringList& names)
{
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
    std::sort(names.begin(), names.end());
    if (const std::optional<QString> preferred = preferredName(names))
        return preferred;
    if (!names.isEmpty())
        return names.first();
    return std::nullopt;
}

bool isCandidate(const Bookmark& bookmark)
{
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
    std::vector<QString> stack{trunk->second.commitIDs.first()};
    while (!stack.empty()) {
        QString id = std::move(stack.back());
        stack.pop_back();
        if (!result.insert(id).second)
            continue;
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
    std::map<QString, QStringList> partners;
    for (const BookmarkConflict& conflict : repoState.conflicts) {
        partners[conflict.bookmarkA()] << conflict.bookmarkB();
        partners[conflict.bookmarkB()] << conflict.bookmarkA();
    }
    std::map<QString, QList<FileRoutingRule>> rulesByBookmark;
    for (const FileRoutingRule& rule : routingRules)
        rulesByBookmark[rule.bookmarkName] << rule;
    const std::set<QString> trunkAncestry = trunkAncestorCommitIDs(repoState, trunkName);

    std::map<QString, BookmarkLaneReadModel> lanes;
    for (const auto& [name, bookmark] : repoState.bookmarks) {
        const auto stored = settingsByName.find(name);
        const BookmarkSettings settings =
            stored != settingsByName.end() ? stored->second : BookmarkSettings::defaultFor(bookmark.origin);

        BookmarkLaneReadModel lane;
        lane.isTrunk = trunkName && *trunkName == bookmark.name;
        for (const QString& id : bookmark.commitIDs) {
            if (const JJCommit* commit = findCommit(repoState.commits, id))
                lane.commits << *commit;
        }
        if (const auto p = partners.find(name); p != partners.end()) {
            lane.conflictPartners = p->second;
            std::sort(lane.conflictPartners.begin(), lane.conflictPartners.end());
        }
        if (const auto r = rulesByBookmark.find(name); r != rulesByBookmark.end())
            lane.routingRules = r->second;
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
