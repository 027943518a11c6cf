/*
 * Converts the commits, workspaces and parent lists that plans carry to JSON and back. The writers
 * keep the order of the vectors they are given. The readers look up one key in the enclosing
 * object and decode its elements in turn, so the first bad element ends the read by exception and
 * no partial list comes back. Commits and workspaces pass through decodeRecord on the way in,
 * which gives both the same failure type.
 */
#include "ZUVer/planners/PlanCoding.h"

#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/records/JJError.h"

namespace kelvo::plancoding {

namespace {

// The records' own decoders report a DecodingError; the journal expects its own failure type.
template <typename T> T decodeRecord(const QJsonValue& value, const QString& context)
{
    try {
        return T::fromJson(value);
    } catch (const DecodingError& error) {
        // The context is the key, not the position: a bad third commit stored under "affected" is
        // reported as key "affected" followed by the record's own description.
        throw JsonDecodeFailure(QStringLiteral("key \"") + context + QStringLiteral("\": ") + error.describe());
    }
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = json::requiredValue(object, key);
    // An empty array passes and yields an empty list; a null or an object is refused here.
    if (!value.isArray())
        throw JsonDecodeFailure(QStringLiteral("key \"") + key + QStringLiteral("\": expected an array"));
    return value.toArray();
}

} // namespace

QJsonArray commitsToJson(const std::vector<JJCommit>& commits)
{
    QJsonArray array;
    for (const JJCommit& commit : commits)
        array.append(commit.toJson());
    return array;
}

QJsonArray workspacesToJson(const std::vector<JJWorkspace>& workspaces)
{
    QJsonArray array;
    for (const JJWorkspace& workspace : workspaces)
        array.append(workspace.toJson());
    return array;
}

QJsonObject parentsToJson(const std::map<QString, QStringList>& parents)
{
    QJsonObject object;
    // A commit with an empty parent list still gets its key, so it stays distinct from a commit
    // absent from the map.
    for (const auto& [commitID, parentIDs] : parents)
        object.insert(commitID, json::toArray(parentIDs));
    return object;
}

JJCommit requiredCommit(const QJsonObject& object, const QString& key)
{
    return decodeRecord<JJCommit>(json::requiredObject(object, key), key);
}

std::vector<JJCommit> requiredCommits(const QJsonObject& object, const QString& key)
{
    std::vector<JJCommit> commits;
    for (const QJsonValue& value : requiredArray(object, key))
        commits.push_back(decodeRecord<JJCommit>(value, key));
    return commits;
}

std::vector<JJWorkspace> requiredWorkspaces(const QJsonObject& object, const QString& key)
{
    std::vector<JJWorkspace> workspaces;
    for (const QJsonValue& value : requiredArray(object, key))
        workspaces.push_back(decodeRecord<JJWorkspace>(value, key));
    return workspaces;
}

std::map<QString, QStringList> requiredParents(const QJsonObject& object, const QString& key)
{
    std::map<QString, QStringList> parents;
    const QJsonObject map = json::requiredObject(object, key);
    // The context handed on is the outer key, so it does not tell which commit's list was being
    // read.
    for (auto it = map.begin(); it != map.end(); ++it)
        parents[it.key()] = json::stringArray(it.value(), key);
    return parents;
}

} // namespace kelvo::plancoding
