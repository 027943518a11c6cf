#pragma once

#include "ZUVer/records/JJRecords.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kelvo::plancoding {

// The stored forms of the records that plans carry. Decoding is strict and throws
// JsonDecodeFailure, the failure that the journal turns into a load warning.
QJsonArray commitsToJson(const std::vector<JJCommit>& commits);
QJsonArray workspacesToJson(const std::vector<JJWorkspace>& workspaces);
QJsonObject parentsToJson(const std::map<QString, QStringList>& parents);

JJCommit requiredCommit(const QJsonObject& object, const QString& key);
std::vector<JJCommit> requiredCommits(const QJsonObject& object, const QString& key);
std::vector<JJWorkspace> requiredWorkspaces(const QJsonObject& object, const QString& key);
std::map<QString, QStringList> requiredParents(const QJsonObject& object, const QString& key);

} // namespace kelvo::plancoding
