/*
 * Builds the rules that turn issue references into links, and converts them to and from their
 * stored JSON objects. A rule starts either from the built-in GitHub value or from a workspace and
 * prefix list, which is split, escaped and joined into one pattern. The capture names in each
 * pattern must match the placeholders in its URL templates. CommitLinkPreferences calls toJson and
 * fromJson for each array element, so both must agree on the same eight keys.
 */
#include "ZUVer/links/CommitLinkRule.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/persistence/StoredIdentifier.h"

#include <QUuid>

namespace kelvo {

namespace {

const QString githubWebHost = QStringLiteral("github.com");
const QString linearWebHost = QStringLiteral("linear.app");

} // namespace

CommitLinkRule::CommitLinkRule(const QString& name, const QString& pattern, const QString& webTemplate)
    : id(newId()), name(name), pattern(pattern), webTemplate(webTemplate)
{
}

QString CommitLinkRule::newId()
{
    return canonicalUuidText(QUuid::createUuid());
}

const CommitLinkRule& CommitLinkRule::github()
{
    static const CommitLinkRule rule(
        QStringLiteral("GitHub"),
        QStringLiteral(R"((?<![\w./-])(?<org>[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)/(?<repo>[A-Za-z0-9_.-]+)#(?<number>[1-9][0-9]*)\b)"),
        QStringLiteral("https://") + githubWebHost + QStringLiteral("/${org}/${repo}/issues/${number}"));
    return rule;
}

QString CommitLinkRule::escapedForPattern(const QString& literal)
{
    // The characters that carry a meaning outside a character class in ICU's syntax (the
    // patterns are compiled without the free-spacing flag, so white space and "#" are literal).
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}/");
    QString out;
    out.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QStringList CommitLinkRule::linearPrefixes(const QString& prefixes)
{
    QStringList out;
    for (const QString& piece : prefixes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only pieces of zero length, so a blank piece is caught after
        // trimming: "ENG, ,OPS," gives ENG and OPS.
        const QString prefix = text::trimBlanks(piece);
        if (!prefix.isEmpty())
            out << prefix;
    }
    return out;
}

std::optional<CommitLinkRule> CommitLinkRule::linear(const QString& workspace, const QString& prefixes)
{
    QStringList escaped;
    for (const QString& prefix : linearPrefixes(prefixes))
        escaped << escapedForPattern(prefix);
    if (escaped.isEmpty())
        return std::nullopt;

    // With "ENG,OPS" the group becomes (?:ENG|OPS)-\d+, so "ENG-42" matches but "XENG-42" and
    // "ENG-42-b" do not. The inner group keeps the alternatives together; without it "-\d+" would
    // bind to the last prefix alone.
    CommitLinkRule rule(QStringLiteral("Linear \u2014 ") + workspace,
                        QStringLiteral(R"((?<![\w-])(?<issue>(?:)") + escaped.join(QLatin1Char('|')) +
                            QStringLiteral(R"()-\d+)(?![\w-]))"),
                        QStringLiteral("https://") + linearWebHost + QLatin1Char('/') + workspace +
                            QStringLiteral("/issue/${issue}"));
    rule.appTemplate =
        QStringLiteral("linear://") + linearWebHost + QLatin1Char('/') + workspace + QStringLiteral("/issue/${issue}");
    return rule;
}

QJsonObject CommitLinkRule::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("pattern"), pattern);
    o.insert(QStringLiteral("webTemplate"), webTemplate);
    o.insert(QStringLiteral("appTemplate"), appTemplate);
    o.insert(QStringLiteral("preferApp"), preferApp);
    o.insert(QStringLiteral("enabled"), enabled);
    o.insert(QStringLiteral("repositoryPath"), repositoryPath);
    return o;
}

std::optional<CommitLinkRule> CommitLinkRule::fromJson(const QJsonValue& value, QString* problem)
{
    // The readers report a missing or mistyped member by throwing DecodingError, which ends here
    // as an empty result, so one bad element cannot stop the caller's loop.
    try {
        const JsonObjectReader o(value);
        CommitLinkRule rule;
        const QString id = o.string(QStringLiteral("id"));
        rule.name = o.string(QStringLiteral("name"));
        rule.pattern = o.string(QStringLiteral("pattern"));
        rule.webTemplate = o.string(QStringLiteral("webTemplate"));
        rule.appTemplate = o.string(QStringLiteral("appTemplate"));
        rule.preferApp = o.boolean(QStringLiteral("preferApp"));
        rule.enabled = o.boolean(QStringLiteral("enabled"));
        rule.repositoryPath = o.string(QStringLiteral("repositoryPath"));
        if (!parseUuidText(id)) {
            if (problem)
                *problem = QStringLiteral("key \"id\": \"%1\" is not a UUID").arg(id);
            return std::nullopt;
        }
        // Stored ids may be in either case; upper-casing keeps the form that the field promises,
        // and equality compares ids as plain text.
        rule.id = id.toUpper();
        return rule;
    } catch (const DecodingError& error) {
        if (problem)
            *problem = error.plainDescription();
        return std::nullopt;
    }
}

} // namespace kelvo
