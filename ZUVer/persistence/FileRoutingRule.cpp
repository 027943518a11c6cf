/*
 * Turns routing rules into JSON objects and back, and finds which glob pattern claims a path.
 * Decoding goes through the strict json helpers, so it yields a complete rule or throws
 * JsonDecodeFailure at the first bad key.
 */
#include "ZUVer/persistence/FileRoutingRule.h"

#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/StoredIdentifier.h"

#include <fnmatch.h>

namespace kelvo {

QJsonObject FileRoutingRule::toJson() const
{
    return {
        {QStringLiteral("id"), canonicalUuidText(id)},
        {QStringLiteral("pattern"), pattern},
        {QStringLiteral("bookmarkName"), bookmarkName},
        {QStringLiteral("enabled"), enabled},
    };
}

FileRoutingRule FileRoutingRule::fromJson(const QJsonObject& object)
{
    FileRoutingRule rule;
    rule.id = json::requiredUuid(object, QStringLiteral("id"));
    rule.pattern = json::requiredString(object, QStringLiteral("pattern"));
    rule.bookmarkName = json::requiredString(object, QStringLiteral("bookmarkName"));
    rule.enabled = json::requiredBool(object, QStringLiteral("enabled"));
    return rule;
}

namespace GlobMatcher {

bool matches(const QString& pattern, const QString& path)
{
    // fnmatch returns nonzero both for a mismatch and for an error, so either counts as no match.
    return ::fnmatch(pattern.toUtf8().constData(), path.toUtf8().constData(), 0) == 0;
}

std::optional<int> firstMatch(const QStringList& patterns, const QString& path)
{
    for (int i = 0; i < patterns.size(); ++i) {
        QString pattern = patterns.at(i);
        // One left-to-right pass: "***" becomes "**", which fnmatch treats like "*".
        pattern.replace(QStringLiteral("**"), QStringLiteral("*"));
        if (matches(pattern, path))
            return i;
    }
    return std::nullopt;
}

} // namespace GlobMatcher
} // namespace kelvo
