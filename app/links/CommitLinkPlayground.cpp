/*
 * Tries a list of link rules on a sample text and formats the outcome for display. One run uses
 * the engine in three ways: each rule in its own scope for errors, all rules together for the
 * preview, and each rule alone in the given scope to find overlaps. The other functions turn
 * matches into text or into ranges that can be highlighted.
 */
#include "app/links/CommitLinkPlayground.h"

#include "ZUVer/links/CommitLinkEngine.h"

#include <algorithm>

namespace kelvo {

CommitLinkPlaygroundResult CommitLinkPlayground::run(const QList<CommitLinkRule>& rules, const QString& sample,
                                                     const QString& scope)
{
    CommitLinkPlaygroundResult result;
    // Each rule is compiled in its own scope, so that a rule for another repository still shows
    // its errors.
    for (const CommitLinkRule& rule : rules)
        result.errors << CommitLinkEngine({rule}, rule.repositoryPath).errors();

    result.preview = CommitLinkEngine(rules, scope).matches(sample);

    QList<CommitLinkMatch::Range> taken;
    for (const CommitLinkRule& rule : rules) {
        // Run alone, a rule also yields the matches it would lose in the preview, and these reveal
        // the overlap.
        const QList<CommitLinkMatch> own = CommitLinkEngine({rule}, scope).matches(sample);
        const bool overlaps = std::any_of(own.cbegin(), own.cend(), [&](const CommitLinkMatch& m) {
            return std::any_of(taken.cbegin(), taken.cend(),
                               [&](const CommitLinkMatch::Range& r) { return r.intersects(m.range); });
        });
        // If an earlier rule took 0 to 6 and this one finds 4 to 9, it is warned about, once
        // however many of its matches overlap. Its ranges are added only afterwards, so it cannot
        // clash with itself.
        if (overlaps)
            result.warnings << rule.name + overlapWarning;
        for (const CommitLinkMatch& m : own)
            taken << m.range;
    }
    return result;
}

QString CommitLinkPlayground::captureLine(const CommitLinkMatch& match)
{
    QStringList parts;
    for (const auto& [name, text] : match.captures)
        parts << name + QStringLiteral(" = ") + text;
    return parts.join(QStringLiteral(", "));
}

QString CommitLinkPlayground::titleLine(const CommitLinkMatch& match)
{
    return match.reference + QStringLiteral(" \u00b7 ") + match.ruleName;
}

QString CommitLinkPlayground::urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

QList<CommitLinkMatch::Range> CommitLinkPlayground::highlightedRanges(const QString& sample,
                                                                     const QList<CommitLinkMatch>& preview)
{
    QList<CommitLinkMatch::Range> out;
    for (const CommitLinkMatch& m : preview) {
        if (m.range.location < 0 || m.range.length < 0 || m.range.end() > sample.size())
            continue;
        // Fitting is not enough: for a match on "ABC-12" in "See ABC-12", the sample "See ABC"
        // fails the length test, while "See ABD-12" passes it and fails here.
        if (QStringView(sample).mid(m.range.location, m.range.length) != m.reference)
            continue;
        out << m.range;
    }
    return out;
}

} // namespace kelvo
