#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace kelvo {

// A user's recipe for turning issue references in commit descriptions into links: a regular
// expression (ICU syntax) whose named captures fill the "${name}" placeholders of a browser URL
// template and, optionally, of a "linear://" application URI template.
struct CommitLinkRule {
    QString id; // upper-case hyphenated UUID
    QString name;
    QString pattern;
    QString webTemplate;
    QString appTemplate;
    bool preferApp = false;
    bool enabled = true;
    QString repositoryPath; // empty: every repository

    CommitLinkRule() = default;
    // A new rule with a fresh id, no application template, enabled, for every repository.
    CommitLinkRule(const QString& name, const QString& pattern, const QString& webTemplate);

    bool operator==(const CommitLinkRule&) const = default;

    // The built-in GitHub rule: one value per run of the program, the same id at every use.
    static const CommitLinkRule& github();

    // A Linear rule for the workspace slug and the comma-separated issue-key prefixes. Absent when
    // no prefix is left after cleaning: an empty alternation would link any bare "-42".
    static std::optional<CommitLinkRule> linear(const QString& workspace, const QString& prefixes);

    // The prefixes of `linear` after splitting, trimming spaces and tabs and dropping empty ones.
    static QStringList linearPrefixes(const QString& prefixes);

    // Each prefix escaped for literal use in a pattern.
    static QString escapedForPattern(const QString& literal);

    static QString newId();

    // The stored form: all eight members, always.
    QJsonObject toJson() const;
    // Strict: an object with every member present with its JSON type and a UUID as "id"; other
    // members are ignored. For anything else, none, and `problem` says what is wrong.
    static std::optional<CommitLinkRule> fromJson(const QJsonValue& value, QString* problem = nullptr);
};

// One link found in a text. Ranges count UTF-16 code units from the start of the searched text.
struct CommitLinkMatch {
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        qsizetype end() const { return location + length; }
        bool intersects(const Range& other) const
        {
            return location < other.end() && other.location < end();
        }
        bool operator==(const Range&) const = default;
    };

    Range range;
    QString reference;
    QString ruleName;
    QUrl webURL;
    std::optional<QUrl> appURL;
    bool preferApp = false;
    std::map<QString, QString> captures;

    bool operator==(const CommitLinkMatch&) const = default;
};

} // namespace kelvo
