#pragma once

#include "ZUVer/links/CommitLinkRule.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvo {

// What the settings pane's playground shows for the edited rules on the sample: the message of
// every enabled rule that does not compile, the links found, and one warning per rule that loses
// text to an earlier rule. Pure: runs off the GUI thread on copies.
struct CommitLinkPlaygroundResult {
    QStringList errors;
    QList<CommitLinkMatch> preview;
    QStringList warnings;
    bool operator==(const CommitLinkPlaygroundResult&) const = default;
};

class CommitLinkPlayground {
public:
    CommitLinkPlayground() = delete;

    static inline const QString overlapWarning =
        QStringLiteral(": overlaps an earlier rule in this sample; the earlier rule wins.");
    static inline const QString footnote = QStringLiteral(
        "Preview uses the selected rule\u2019s repository scope. Earlier rules win overlapping matches. "
        "Matching is limited to 16,384 characters and 100 links per description.");

    // `scope` is the repository path of the selected rule (empty when none is selected).
    static CommitLinkPlaygroundResult run(const QList<CommitLinkRule>& rules, const QString& sample,
                                          const QString& scope);

    // The capture line of a match: names in ascending order, "name = text", joined with ", ".
    static QString captureLine(const CommitLinkMatch& match);
    // The first line of a match's block: its reference, " · " and its rule's name.
    static QString titleLine(const CommitLinkMatch& match);
    // A destination as the link carries it: percent-encoded, so that an encoded capture such as
    // "a%20b%2Fc" is not shown as the different address "a b%2Fc".
    static QString urlText(const QUrl& url);
    // The matches that still fit the sample and cover their reference (the sample may have changed
    // since the run): only these are highlighted.
    static QList<CommitLinkMatch::Range> highlightedRanges(const QString& sample, const QList<CommitLinkMatch>& preview);
};

} // namespace kelvo
