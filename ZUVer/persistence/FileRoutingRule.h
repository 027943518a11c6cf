#pragma once

#include <QJsonObject>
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

// The canonical stored text of an identifier: 36 characters, upper-case hexadecimal, hyphenated.
QString canonicalUuidText(const QUuid& id);
// Accepts exactly the 36-character hyphenated form, in either case. Anything else gives none.
std::optional<QUuid> parseUuidText(const QString& text);

// Path matching for routing rules: glibc fnmatch with no flags, so '*' crosses '/', a leading dot
// needs no explicit match, a backslash quotes the next character and the whole path must match.
namespace GlobMatcher {
// Whether the path matches the pattern, used unchanged.
bool matches(const QString& pattern, const QString& path);
// The index of the first pattern that matches, each with "**" first collapsed to "*"; none otherwise.
std::optional<int> firstMatch(const QStringList& patterns, const QString& path);
} // namespace GlobMatcher

} // namespace kelvo
