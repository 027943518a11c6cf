#pragma once

#include "ZUVer/records/JJRecords.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/persistence/FileRoutingRule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

namespace kelvo {

// The data of one bookmark's column on the board.
struct BookmarkLaneReadModel {
    // The bookmark's own commits, in the order of its commit IDs.
    QList<JJCommit> commits;
    // Ascending.
    QStringList conflictPartners;
    UpdateStrategy updateStrategy = UpdateStrategy::rebase;
    QStringList tags;
    bool isPinned = false;
    bool isColumnVisible = false;
    // The rules that name this bookmark, in stored order, enabled or not.
    QList<FileRoutingRule> routingRules;
    bool isTrunk = false;
    // The tip is already part of trunk.
    bool isMergedIntoTrunk = false;
    // The first 12 characters of the tip's commit ID.
    std::optional<QString> upstreamShortCommitID;

    bool operator==(const BookmarkLaneReadModel&) const = default;
};

// Pure functions from a repository state to the board's lane models. No jj, no files, no waits.
namespace BookmarkLaneProjection {

// One lane per bookmark of the state, keyed by name.
std::map<QString, BookmarkLaneReadModel> build(const RepoState& repoState,
                                               const std::map<QString, BookmarkSettings>& settingsByName,
                                               const QList<FileRoutingRule>& routingRules,
                                               const std::optional<QString>& trunkName);

// The trunk bookmark: an upstream bookmark at the trunk commit, else one at an immutable commit,
// preferring "main", "master", "trunk", "develop", then the smallest name. Local bookmarks never.
std::optional<QString> resolveTrunkName(const RepoState& repoState, const std::optional<QString>& trunkCommitID);

// "main", "master", "trunk" or "develop", in that preference, when the names hold one.
std::optional<QString> preferredName(const QStringList& names);

// The trunk tip and every ancestor reachable through commits the state holds.
std::set<QString> trunkAncestorCommitIDs(const RepoState& repoState, const std::optional<QString>& trunkName);

} // namespace BookmarkLaneProjection

} // namespace kelvo
