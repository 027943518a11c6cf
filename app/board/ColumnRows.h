#pragma once

#include "app/board/BookmarkColumnInputs.h"

#include <QList>
#include <QString>

#include <set>

namespace kelvo {

// One row of a column's commit list. The list is one QListView over these values: commit cards,
// and the dividers, banners and buttons between them, each painted by the column's delegate.
struct ColumnRow {
    enum class Kind {
        card,
        markerDivider,
        unnamedBanner,
        historyDivider,
        loadMore,
        unavailableInput,
        baseDivider,
        standsOnDivider
    };
    enum class Section { stacked, own, history, unavailable, base };

    Kind kind = Kind::card;
    Section section = Section::own;
    // Unique within the list: a card's commit ID ("base:" and the ID for a base card), or the
    // kind and the commit the row stands above.
    QString identity;
    // The card's commit; the commit below a marker divider; the banner's commit.
    JJCommit commit;

    // Marker divider.
    QList<WorkspaceCompositionPoint> points;
    bool showBookmark = false;
    QList<InlineBookmarkTip> tips;
    // Both separator rules drawn (left out when the divider holds only self-lined tip chips).
    bool rules = true;

    // Card.
    double opacity = 1.0;
    bool draggable = false;
    bool takesCommitDrops = false;
    // The lane's bookmark marker may be dropped here (false: the marker is refused).
    bool acceptsBookmark = false;
    bool acceptsCompositionPoint = false;
    // Names the card draws no label for: the markers above it already show them.
    std::set<QString> representedBookmarkNames;
    // The card's menu offers naming and abandoning the stacked commits (top stacked row only).
    bool offersStackActions = false;
    // Describe, split and compose; never on base rows.
    bool offersCommitActions = false;
    bool offersMoveToBookmark = false;

    // Unavailable input: its identifier. Stands-on divider: its text.
    QString text;

    bool operator==(const ColumnRow&) const = default;
};

namespace ColumnRows {

// The rows of the five sections in order: stacked, own (each possibly after a stands-on divider, an
// unnamed-input banner and a marker divider), the trunk history with its divider and "Load more", the
// unavailable inputs, and the immutable base with its divider.
QList<ColumnRow> build(const BookmarkColumnInputs& in);

// The points and other bookmarks' tips that sit at a commit of the lane.
QList<WorkspaceCompositionPoint> compositionPointsAt(const BookmarkColumnInputs& in, const QString& commitID);
QList<InlineBookmarkTip> otherBookmarkTipsAt(const BookmarkColumnInputs& in, const QString& commitID);

} // namespace ColumnRows

} // namespace kelvo
