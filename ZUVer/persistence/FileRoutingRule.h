#pragma once

#include <QJsonObject>
#include "ZUVer/persistence/JsonFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kelvo {

// Working-copy files whose path matches `pattern` belong to the bookmark `bookmarkName`.
struct FileRoutingRule {
    QUuid id;
    QString pattern;
    QString bookmarkName;
    bool enabled = true;

    bool operator==(const FileRoutingRule&) const = default;

    // All four keys are written and required; "id" is the upper-case hyphenated UUID.
    QJsonObject toJson() const;
    static FileRoutingRule fromJson(const QJsonObject& object);
};

// Path matching for routing rules: glibc fnmatch with no flags, so '*' crosses '/', a leading dot
// needs no explicit match, a backslash quotes the next character and the whole path must match.
namespace GlobMatcher {
// Whether the path matches the pattern, used unchanged.
bool matches(const QString& pattern, const QString& path);
// The index of the first pattern that matches, each with "**" first collapsed to "*"; none otherwise.
std::optional<int> firstMatch(const QStringList& patterns, const QString& path);
} // namespace GlobMatcher

} // namespace kelvo
