/*
 * Builds one JSON tree from a repository snapshot. Maps become objects keyed by setting or
 * bookmark name, lists become arrays in their existing order, and nested records are left to their
 * own encoders. The lane encoder is private here and is reached only through the snapshot's
 * toJson.
 */
#include "SnapshotJson.h"

#include "RepoStateJson.h"

#include "ZUVer/persistence/JsonFile.h"

#include <QJsonArray>

namespace kelvo::probe {

namespace {

QJsonObject toJson(const BookmarkLaneReadModel& lane)
{
    QJsonArray commits, rules;
    // The probe:: prefix is needed: this function's own name hides the overloads of the enclosing
    // namespace.
    for (const JJCommit& c : lane.commits)
        commits.append(probe::toJson(c));
    for (const FileRoutingRule& r : lane.routingRules)
        rules.append(r.toJson());
    QJsonObject o{{"commits", commits},
                  {"conflictPartners", QJsonArray::fromStringList(lane.conflictPartners)},
                  {"updateStrategy", UpdateStrategies::rawValue(lane.updateStrategy)},
                  {"tags", QJsonArray::fromStringList(lane.tags)},
                  {"isPinned", lane.isPinned},
                  {"isColumnVisible", lane.isColumnVisible},
                  {"routingRules", rules},
                  {"isTrunk", lane.isTrunk},
                  {"isMergedIntoTrunk", lane.isMergedIntoTrunk}};
    // Added after the literal, since an initializer list cannot leave out a key when its value is
    // absent.
    json::putOptional(o, "upstreamShortCommitID", lane.upstreamShortCommitID);
    return o;
}

} // namespace

QJsonObject toJson(const RepoSnapshot& s)
{
    QJsonObject settings, prs, lanes;
    for (const auto& [name, value] : s.settingsByName)
        settings.insert(name, value.toJson());
    for (const auto& [name, pr] : s.prsByBookmark)
        prs.insert(name, pr.toJson());
    // The lane call must stay unqualified: probe::toJson would find the overloads declared
    // directly in probe and miss the one in the unnamed namespace.
    for (const auto& [name, lane] : s.lanesByBookmark)
        lanes.insert(name, toJson(lane));
    QJsonArray rules;
    for (const FileRoutingRule& r : s.routingRules)
        rules.append(r.toJson());
    QJsonObject o{{"repoState", probe::toJson(s.repoState)},
                  {"settingsByName", settings},
                  {"prsByBookmark", prs},
                  {"routingRules", rules},
                  {"conflictedFiles", QJsonArray::fromStringList(s.conflictedFiles)},
                  {"upstreamCount", s.upstreamCount},
                  {"lanesByBookmark", lanes},
                  {"generation", qint64(s.generation)}};
    json::putOptional(o, "trunkCommitID", s.trunkCommitID);
    json::putOptional(o, "apexChangeID", s.apexChangeID);
    json::putOptional(o, "trunkBookmarkName", s.trunkBookmarkName);
    json::putOptional(o, "operationID", s.operationID);
    return o;
}

} // namespace kelvo::probe
