#pragma once

#include "app/board/CommitMetadataLabels.h"
#include "app/board/MenuEntries.h"

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/records/JJRecords.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace kelvo {

// One commit as a board column lists it: what the card delegate paints for a row.
struct CommitCardItem {
    JJCommit commit;
    // Bookmark labels the card leaves out because the column shows them in other ways.
    std::set<QString> representedBookmarkNames;
    // Several visible commits share this commit's change ID.
    bool isDivergent = false;
    // The pull request to show in the card's badge slot, when the column has one for this commit.
    std::optional<GitHubPR> pullRequest;
    bool showsFiles = false;
    // Absent until loaded; the card shows a loading line meanwhile.
    std::optional<QList<ChangedFile>> files;

    bool operator==(const CommitCardItem&) const = default;
};

// The texts and badges of a commit card, decided apart from painting.
struct CommitCardContent {
    QStringList bookmarkLabels;
    QString summary;
    // Empty description: "(no description set)" in the secondary style, and no tooltip.
    bool summaryIsPlaceholder = false;
    QString summaryTooltip;
    std::optional<CommitTimestampLabel> timestamp;
    QString shortChangeID;
    QString changeTooltip;
    CommitAuthorLabel author;
    bool conflict = false;
    bool workingCopy = false;
    bool immutable = false;
    bool divergent = false;
    // "#<number>", and the state it is coloured by.
    std::optional<QString> pullRequestText;
    QString pullRequestTooltip;
    std::optional<GitHubPR> pullRequest;

    static inline const QString noDescription = QStringLiteral("(no description set)");
    static inline const QString conflictTooltip =
        QStringLiteral("This commit contains unresolved conflicts. Click to resolve them with your merge tool.");
    static inline const QString workingCopyTooltip =
        QStringLiteral("Working-copy commit in the current jj workspace.");
    static inline const QString immutableTooltip =
        QStringLiteral("Immutable: jj protects this commit from normal rewriting.");
    static inline const QString immutableAccessibleName = QStringLiteral("Immutable commit");
    static inline const QString divergentTooltip =
        QStringLiteral("Divergent change: several visible commits share this change ID.");

    static CommitCardContent make(const CommitCardItem& item, const QDateTime& now, const QLocale& locale = QLocale());
};

// What a card's context menu reports.
enum class CommitCardCommand { moveToBookmark, describe, split, compose, promote, abandon };

// Which of the card's menu callbacks its column supplies: an absent one leaves its item out.
struct CommitCardMenuCallbacks {
    bool moveToBookmark = false;
    bool describe = false;
    bool split = false;
    bool compose = false;
    bool promote = false;
    bool abandon = false;
};

// The card's context menu. An immutable commit offers Describe and Split only when the override
// modifier (Alt, or Ctrl where the window manager takes Alt) is held as the menu opens.
QList<MenuEntry<CommitCardCommand>> commitCardMenu(const CommitCardMenuCallbacks& callbacks, bool immutable,
                                                   bool overrideHeld);

// The colour a changed file's status letter is drawn in, by exact comparison.
enum class FileStatusColor { orange, green, red, blue, purple, secondary };
FileStatusColor fileStatusColor(const QString& status);
// "+12" when lines were added, "−3" (U+2212) when removed; empty when the count is absent or zero.
QString linesAddedText(const ChangedFile& file);
QString linesRemovedText(const ChangedFile& file);

} // namespace kelvo

Q_DECLARE_METATYPE(kelvo::CommitCardItem)
