#pragma once

#include "app/board/BookmarkColumnInputs.h"
#include "app/board/ColumnRows.h"
#include "app/board/PaintedDropTargets.h"

#include <QPointer>
#include <QStyledItemDelegate>

namespace kelvo {

class SelectionStore;

// Paints every row of a column's commit list and says what a point of a row hits, so that the
// column reacts to clicks and drags on chips and buttons without a widget per row. Card rows go
// to the commit card delegate when one is set.
class ColumnRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // What the rows read of their column besides their own values.
    struct Context {
        const BookmarkColumnInputs* inputs = nullptr;
        SelectionStore* selection = nullptr;
        bool showsFiles = false;
        // A "Load more" click is waiting for its page.
        bool loadMorePending = false;
        // The tip chip whose name is being edited in place (its text is drawn by the editor).
        std::optional<QString> renamingTip;
        // The row (and, on a marker divider, the chip) a drag would drop on now.
        std::optional<PaintedDropTargets::Key> dropTarget;
        // Steps of the wiggle of an advancing tip's arrow.
        int wigglePhase = 0;

        bool operator==(const Context&) const = default;
    };

    enum class HitKind {
        none,
        card,
        loadMore,
        rebase,
        nameUnnamed,
        advanceUnnamed,
        bookmarkChip,
        compositionChip,
        tipEye,
        tipAdvance,
        tipName,
        // The "older revision" label of a tip chip.
        tipOlder,
        tipChip,
    };
    struct Hit {
        HitKind kind = HitKind::none;
        // Which point or tip of a marker divider.
        int item = -1;
        QRect rect;
    };

    explicit ColumnRowDelegate(QObject* parent = nullptr);

    void setContext(const Context& context) { context_ = context; }
    const Context& context() const { return context_; }
    // The card painter for card rows (the commit card delegate).
    void setCardDelegate(QAbstractItemDelegate* delegate) { cardDelegate_ = delegate; }

    Hit hitTest(const ColumnRow& row, const QRect& rect, const QPoint& pos, const QFont& font) const;
    // Where a tip chip's name sits, for the in-place rename field.
    QRect tipNameRect(const ColumnRow& row, const QRect& rect, int tip, const QFont& font) const;
    // The tooltip of what lies under the point.
    QString helpAt(const ColumnRow& row, const QRect& rect, const QPoint& pos, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Piece {
        HitKind kind = HitKind::none;
        int item = -1;
        QRect rect;
    };
    QList<Piece> markerPieces(const ColumnRow& row, const QRect& rect, const QFont& font) const;
    QList<Piece> bannerPieces(const QRect& rect) const;
    QRect buttonRect(const ColumnRow& row, const QRect& rect, const QFont& font) const;

    void paintFaded(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintMarkers(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const;
    void paintBanner(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const;
    void paintDivider(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const;
    void paintLoadMore(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const;
    void paintUnavailable(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const;

    Context context_;
    QPointer<QAbstractItemDelegate> cardDelegate_;
};

} // namespace kelvo
