/*
 * Lays out, paints and hit-tests the rows of a commit list from one set of geometry. Painting and
 * pointer queries on a marker row both go through markerPieces, and those on a banner through
 * bannerPieces, so what is seen and what reacts come from the same rectangles. What a row shows
 * comes from its ColumnRow, fetched through the model index, and from the context last set, whose
 * inputs may be null. Tooltips start from the hit test and fall back to the kind of row. Callers
 * of the pointer queries must pass the rectangle and font the row was painted with, or the pieces
 * will not line up.
 */
#include "app/board/ColumnRowDelegate.h"
#include "app/shell/ReadableChrome.h"

#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnStyle.h"
#include "app/board/ReadableDimEffect.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/shell/BoundaryElide.h"

#include <algorithm>

#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace kelvo {

namespace {

// The row is borrowed through a pointer held in the model's data. An index without one gives null,
// which both callers test before reading the row.
const ColumnRow* rowOf(const QModelIndex& index)
{
    return index.data(ColumnRowsModel::RowRole).value<const ColumnRow*>();
}

// Filling a path uses neither the painter's pen nor its brush, so callers can set those before or
// after without affecting the fill.
void fillRounded(QPainter* p, const QRectF& r, double radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p->fillPath(path, color);
}

// The line is one pixel high and stops just before `right`. Crossed or equal ends draw nothing, so
// callers can pass the space left beside a chip without checking that there is any.
void rule(QPainter* p, int left, int right, int y, const QColor& color)
{
    if (right > left)
        p->fillRect(QRect(left, y, right - left, 1), color);
}

int textWidth(const QFont& font, const QString& text)
{
    // Glyphs may reach a pixel or two past the rounded advance (at fractional scales most): the
    // room given a text is that much wider, so that a text with room is never cut or elided.
    return QFontMetrics(font).horizontalAdvance(text) + 2;
}

// A small filled bookmark ribbon, the lane marker's own icon.
void drawBookmarkGlyph(QPainter* p, const QRectF& box, const QColor& color)
{
    // The ribbon is sized from the shorter side of the box and centred in it. A box 10 wide and 16
    // high gives a ribbon 7 wide and 8.75 high, with the notch reaching up to 0.7 of that height.
    const double w = qMin(box.width(), box.height()) * 0.7, h = w * 1.25;
    const QPointF o(box.center().x() - w / 2, box.center().y() - h / 2);
    QPainterPath path;
    path.moveTo(o);
    path.lineTo(o + QPointF(w, 0));
    path.lineTo(o + QPointF(w, h));
    path.lineTo(o + QPointF(w / 2, h * 0.7));
    path.lineTo(o + QPointF(0, h));
    path.closeSubpath();
    p->fillPath(path, color);
}

// A tip chip: 5 of padding, the eye (13), then 3 apart a line, the name and a line, and 5 of
// padding; the lines have no width of their own. The advance arrow adds 3 and its 13.
constexpr int tipChipMinimum = 5 + 13 + 3 + 3 + 3 + 5;
constexpr int tipArrowWidth = 3 + 13;
// How long each line is while the row has room.
constexpr int tipLineLength = 6;

// Chip widths are measured from this text, while paintMarkers draws the tip's name directly. A
// change to what is returned here has to be made there too, or the room and the text will differ.
QString tipTextFor(const InlineBookmarkTip& tip)
{
    return tip.name;
}

} // namespace

ColumnRowDelegate::ColumnRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The heights include the insets that painting takes off again. A marker row of line + 10 loses 4
// at the top and bottom and leaves its chips line + 2, a divider of line + 8 leaves exactly one
// line, and the load button keeps 4 more than its text height after insets of 6.
QSize ColumnRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ColumnRow* row = rowOf(index);
    if (!row)
        return {};
    const int line = QFontMetrics(ColumnStyle::caption2(option.font)).height();
    switch (row->kind) {
    case ColumnRow::Kind::card:
        // The delegate is held by a QPointer, so it reads as null both before one is set and after
        // it is destroyed. Card rows then keep a height of three text lines.
        if (cardDelegate_)
            return cardDelegate_->sizeHint(option, index);
        return {option.rect.width(), QFontMetrics(option.font).height() * 3};
    case ColumnRow::Kind::markerDivider: return {option.rect.width(), line + 10};
    case ColumnRow::Kind::unnamedBanner: return {option.rect.width(), line + 14};
    case ColumnRow::Kind::historyDivider:
    case ColumnRow::Kind::baseDivider:
    case ColumnRow::Kind::standsOnDivider: return {option.rect.width(), line + 8};
    case ColumnRow::Kind::loadMore: return {option.rect.width(), QFontMetrics(ColumnStyle::caption(option.font)).height() + 16};
    case ColumnRow::Kind::unavailableInput: return {option.rect.width(), line + 4};
    }
    return {};
}

void ColumnRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ColumnRow* row = rowOf(index);
    // Returning before save() keeps the calls balanced. Past this point each case has to leave by
    // `break`, so that restore() undoes the fonts, pens and render hints set for the row.
    if (!row)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (row->kind) {
    case ColumnRow::Kind::card:
        if (cardDelegate_) {
            // A greyed column greys its cards once, all alike: fading a card twice would take its
            // words below 4.5:1.
            const bool greyed = context_.inputs && !context_.inputs->isFullStrength();
            if (row->opacity < 1.0 && !greyed)
                paintFaded(painter, option, index);
            else
                cardDelegate_->paint(painter, option, index);
        }
        // The outline comes after the card so that it lies on top. Item -1 means the whole row,
        // the same value hitTest reports for a card; a drop on one chip carries that chip's index
        // and is outlined in paintMarkers.
        if (context_.dropTarget == PaintedDropTargets::Key{row->identity, -1})
            PaintedDropTargets::paintOutline(painter, option.rect, PaintedDropTargets::rowRadius, option.palette);
        break;
    case ColumnRow::Kind::markerDivider: paintMarkers(painter, option, *row); break;
    case ColumnRow::Kind::unnamedBanner: paintBanner(painter, option, *row); break;
    case ColumnRow::Kind::historyDivider:
    case ColumnRow::Kind::baseDivider:
    case ColumnRow::Kind::standsOnDivider: paintDivider(painter, option, *row); break;
    case ColumnRow::Kind::loadMore: paintLoadMore(painter, option, *row); break;
    case ColumnRow::Kind::unavailableInput: paintUnavailable(painter, option, *row); break;
    }
    painter->restore();
}

void ColumnRowDelegate::paintFaded(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // History and base cards step back from the lane's own: every colour moves toward the ground,
    // as a lowered opacity would move it, but words keep 4.5:1 (an opacity of 0.6 takes the
    // secondary text to about 2.5:1). The card is drawn apart and its colours mapped.
    const QColor ground = option.palette.color(QPalette::Window);
    // The image is made in device pixels so that the card stays sharp on scaled screens: a row of
    // 200 by 60 at a ratio of 1.5 needs 300 by 90.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage card((QSizeF(option.rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A row with no area gives a null image, which cannot be painted on.
    if (card.isNull())
        return;
    // With the ratio set before the inner painter opens, the card delegate can go on drawing in
    // logical coordinates.
    card.setDevicePixelRatio(ratio);
    // The mapping below drops alpha and writes opaque pixels back. Starting from the ground colour
    // means that parts the card leaves unpainted come out as background instead of solid black.
    card.fill(ground);
    {
        // The block ends the inner painter before the pixels are read and rewritten through
        // scanLine.
        QPainter inner(&card);
        inner.setRenderHints(painter->renderHints());
        QStyleOptionViewItem moved = option;
        // The image has its own origin, so the row's position in the view is taken off here and
        // put back by the final drawImage.
        moved.rect = QRect(QPoint(0, 0), option.rect.size());
        cardDelegate_->paint(&inner, moved, index);
    }
    // Each distinct colour is mapped once and then looked up, as neighbouring pixels mostly
    // repeat. The table is valid only for this ground colour, so it lives no longer than the call.
    QHash<QRgb, QRgb> mapped;
    for (int y = 0; y < card.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(card.scanLine(y));
        for (int x = 0; x < card.width(); ++x) {
            const QRgb pixel = line[x];
            auto it = mapped.constFind(pixel);
            if (it == mapped.constEnd())
                it = mapped.insert(pixel, ReadableDimEffect::dimmed(QColor::fromRgb(pixel), ground).rgb());
            line[x] = *it;
        }
    }
    painter->drawImage(QRectF(option.rect), card);
}

// Works in four steps: measure each chip, shrink the chips if the row is too narrow, widen them if
// the row has no rules, then place them from left to right. hitTest, tipNameRect and paintMarkers
// all rely on the result, so a change of width here moves the painting and the click areas
// together.
QList<ColumnRowDelegate::Piece> ColumnRowDelegate::markerPieces(const ColumnRow& row, const QRect& rect,
                                                                const QFont& font) const
{
    const QFont small = ColumnStyle::caption2(font);
    const BookmarkColumnInputs* in = context_.inputs;
    const QRect inner = rect.adjusted(8, 4, -8, -4);
    struct Chip {
        HitKind kind;
        int item;
        int width;
        // What the chip can give up before its name is cut: the two lines of a tip chip, which
        // have no width of their own.
        int slack = 0;
    };
    // The arrow takes up room only when the column can act on it. paintMarkers makes the same test
    // before drawing it.
    const bool arrows = in && in->onAdvanceInlineBookmark;
    QList<Chip> chips;
    // A chip is 4 of padding, 10 for the dot, 3 of gap, the label and 4 of padding, so a label
    // measured at 42 makes a chip of 63. paintMarkers and helpAt subtract the same 21 to find the
    // room for the text.
    for (int i = 0; i < row.points.size(); ++i)
        chips << Chip{HitKind::compositionChip, i,
                      4 + 10 + 3 + textWidth(small, in ? ColumnTexts::compositionLabel(*in, row.points[i]) : QString()) + 4};
    // The bookmark's name comes from the inputs, so without them this chip is left out, whereas
    // composition chips stay with an empty label.
    if (row.showBookmark && in)
        chips << Chip{HitKind::bookmarkChip, 0, 4 + 10 + 3 + textWidth(small, in->bookmark.name) + 4};
    for (int i = 0; i < row.tips.size(); ++i) {
        const auto& tip = row.tips[i];
        // Eye, line, name, line and, where the column offers it, the advance arrow, 3 apart.
        int w = tipChipMinimum + textWidth(small, tipTextFor(tip)) + (arrows ? tipArrowWidth : 0);
        if (tip.isOlderAttachment)
            w += 3 + textWidth(small, QStringLiteral("older revision"));
        // For a name measured at 40 with an arrow, the fixed part is 32 + 40 + 16 = 88. The two
        // lines add 12, so the chip asks for 100 and can give back 12 without cutting the name.
        chips << Chip{HitKind::tipChip, i, w + 2 * tipLineLength, 2 * tipLineLength};
    }
    int natural = 0;
    int slack = 0;
    for (const auto& c : chips) {
        natural += c.width;
        slack += c.slack;
    }
    // The short rules either side of the chips are the first to give way: a name is cut only when
    // the row has no room for it even without them.
    const auto gapsWith = [&](bool withRules) {
        // Neighbours stand 6 apart, and the two rules count as two more neighbours. Three chips
        // need 12 without rules and 24 with them; the lower bound keeps an empty row from a
        // negative gap.
        return 6 * int(qMax<qsizetype>(0, chips.size() - 1 + (withRules ? 2 : 0)));
    };
    const auto roomWith = [&](bool withRules) {
        // The 12 reserves a stub of 6 for each rule. With 200 inside and three chips, 188 is left
        // for the chips without rules and 164 with them.
        return qMax(0, inner.width() - gapsWith(withRules) - (withRules ? 12 : 0));
    };
    // The test uses the widths without slack, so the lines inside tip chips shrink before the
    // outer rules are dropped.
    const bool rules = row.rules && natural - slack <= roomWith(true);
    const int gaps = gapsWith(rules);
    const int available = roomWith(rules);
    if (natural > available && natural - slack <= available) {
        // The lines give way first, all alike: every name stays whole.
        int over = natural - available;
        int giving = int(std::count_if(chips.begin(), chips.end(), [](const Chip& c) { return c.slack > 0; }));
        for (auto& c : chips) {
            if (c.slack == 0)
                continue;
            // The share is rounded up and worked out again for the chips that remain, so the whole
            // excess is used up. An excess of 20 over three chips is taken as 7, 7 and 6.
            const int take = qMin(qMin(c.slack, over), (over + giving - 1) / giving);
            c.width -= take;
            over -= take;
            --giving;
        }
    } else if (natural > available && natural > 0) {
        // Too wide for the row even without lines: the widest chips give way, down to a common
        // width, so that a short name is never cut while a long one still has room to lose.
        QList<int> widths;
        for (auto& c : chips) {
            c.width -= c.slack;
            widths << c.width;
        }
        // Sorting lets the narrow chips keep their width while the rest share what remains. Widths
        // of 40, 90 and 120 in 200: an even share of 66 leaves the 40 whole, then (200 - 40) / 2 =
        // 80 is below 90 and becomes the cap, giving 40, 80 and 80.
        std::sort(widths.begin(), widths.end());
        int cap = 0;
        int below = 0;
        for (qsizetype i = 0; i < widths.size(); ++i) {
            const int rest = int(widths.size() - i);
            const int even = (available - below) / rest;
            // The widths add up to more than the room in this branch, so some chip is at least as
            // wide as its even share and the loop ends here with the cap set.
            if (even <= widths[i]) {
                cap = even;
                break;
            }
            below += widths[i];
            cap = widths[i];
        }
        for (auto& c : chips)
            c.width = qMin(c.width, cap);
    }
    // This asks for the row's own flag, not the local `rules`: a row that only lost its rules for
    // want of space is not stretched.
    if (!row.rules && !chips.isEmpty()) {
        // Tip chips draw their own lines: they share the whole row, each with room for its name.
        int used = 6 * int(chips.size() - 1);
        for (const auto& c : chips)
            used += c.width;
        // Two chips of 100 in a row of 300 use 206 with their gap, so each gains 47. A remainder
        // from the division stays empty at the right end.
        const int extra = qMax(0, inner.width() - used) / int(chips.size());
        for (auto& c : chips)
            c.width += extra;
    }
    int used = gaps;
    for (const auto& c : chips)
        used += c.width;
    // `used` already counts the gaps beside the rules, so adding 6 puts the chips in the middle:
    // one chip of 60 in 200 gives (200 - 72) / 2 + 6 = 70. The minimum keeps 6 for the rule and 6
    // for its gap. Without rules the chips start at the left edge.
    int x = inner.left() + (rules ? qMax(6, (inner.width() - used) / 2) + 6 : 0);
    QList<Piece> pieces;
    for (const auto& c : chips) {
        const QRect chip(x, inner.top(), c.width, inner.height());
        if (c.kind == HitKind::tipChip) {
            // paintMarkers works out the eye and arrow rectangles again with the same numbers, so
            // both places have to change together. The + 1 for the arrow is there because
            // QRect::right() is the last pixel inside the rectangle.
            const QRect eye(chip.left() + 5, chip.top(), 13, chip.height());
            const QRect adv(chip.right() - 5 - 13 + 1, chip.top(), 13, chip.height());
            const auto& tip = row.tips[c.item];
            // Between the eye and the arrow: 3, a line, 3, the name, 3, a line, 3; without the arrow
            // the second line runs to the chip's padding.
            const int from = eye.right() + 1;
            const int to = arrows ? adv.left() - 3 : chip.right() - 5 + 1;
            const int olderW = tip.isOlderAttachment ? textWidth(small, QStringLiteral("older revision")) + 3 : 0;
            // In a chip 100 wide with an arrow, counted from its left edge, the name may use 79 -
            // 18 - 9 = 52, so a name of 40 stays whole. The "older revision" label keeps its full
            // width and the name is what gets cut, down to nothing if need be.
            const int nameW = qMin(textWidth(small, tipTextFor(tip)), qMax(0, to - from - 9 - olderW));
            const int mid = (from + to) / 2;
            // The name and the "older revision" label are centred as one block, so the label
            // shifts the name to the left.
            const QRect name(mid - (nameW + olderW) / 2, chip.top(), nameW, chip.height());
            // Without its action the eye gets no piece of its own, and a click there falls through
            // to the chip as a whole.
            if (in && in->onToggleInlineBookmarkVisibility)
                pieces << Piece{HitKind::tipEye, c.item, eye};
            if (arrows)
                pieces << Piece{HitKind::tipAdvance, c.item, adv};
            pieces << Piece{HitKind::tipName, c.item, name};
            if (tip.isOlderAttachment)
                pieces << Piece{HitKind::tipOlder, c.item, QRect(name.right() + 1, chip.top(), olderW, chip.height())};
        }
        // The chip goes in after its parts. hitTest takes the first piece that holds the point, so
        // the eye, arrow or name wins over the chip around it.
        pieces << Piece{c.kind, c.item, chip};
        x += c.width + 6;
    }
    return pieces;
}

QList<ColumnRowDelegate::Piece> ColumnRowDelegate::bannerPieces(const QRect& rect) const
{
    const QRect inner = rect.adjusted(8, 4, -8, -4);
    // paintBanner picks these by position, the naming button first and the advance button second.
    // Both are returned whatever actions the column offers, so a hit on one does not tell whether
    // its action is available.
    return {Piece{HitKind::nameUnnamed, 0, QRect(inner.left() + 5, inner.top(), 14, inner.height())},
            Piece{HitKind::advanceUnnamed, 0, QRect(inner.right() - 5 - 14 + 1, inner.top(), 14, inner.height())}};
}

// Gives the clickable area for the two kinds of row that act as a single button, and an empty
// rectangle, which contains no point, for the others.
QRect ColumnRowDelegate::buttonRect(const ColumnRow& row, const QRect& rect, const QFont& font) const
{
    if (row.kind == ColumnRow::Kind::loadMore)
        return rect.adjusted(6, 6, -6, -6);
    if (row.kind == ColumnRow::Kind::baseDivider && context_.inputs) {
        const auto p = ColumnTexts::baseDivider(*context_.inputs);
        const QFont small = ColumnStyle::caption2(font);
        // The text is measured whole, with 14 for the lock when it shows and 4 of margin on each
        // side: a text measured at 62 with a lock gives a button of 148 - 64 = 84.
        const int w = textWidth(small, p.text) + (p.showsLock ? 14 : 0) + 8;
        const QRect inner = rect.adjusted(8, 4, -8, -4);
        return QRect(inner.center().x() - w / 2, inner.top(), w, inner.height());
    }
    return {};
}

// Returns the innermost thing under the point together with its rectangle. Dividers that do
// nothing, and points between the pieces, give the kind `none`; helpAt then decides by the kind of
// row.
ColumnRowDelegate::Hit ColumnRowDelegate::hitTest(const ColumnRow& row, const QRect& rect, const QPoint& pos,
                                                  const QFont& font) const
{
    if (!rect.contains(pos))
        return {};
    switch (row.kind) {
    case ColumnRow::Kind::card: return {HitKind::card, -1, rect};
    case ColumnRow::Kind::loadMore: {
        const QRect b = buttonRect(row, rect, font);
        return b.contains(pos) ? Hit{HitKind::loadMore, -1, b} : Hit{};
    }
    case ColumnRow::Kind::baseDivider: {
        // The base divider reacts to clicks only while the lane is behind the trunk. Otherwise it
        // is a plain label, though helpAt still explains it.
        if (!context_.inputs || !context_.inputs->isBehindTrunk)
            return {};
        const QRect b = buttonRect(row, rect, font);
        return b.contains(pos) ? Hit{HitKind::rebase, -1, b} : Hit{};
    }
    case ColumnRow::Kind::unnamedBanner:
        for (const auto& piece : bannerPieces(rect))
            if (piece.rect.contains(pos))
                return {piece.kind, piece.item, piece.rect};
        return {};
    case ColumnRow::Kind::markerDivider:
        for (const auto& piece : markerPieces(row, rect, font))
            if (piece.rect.contains(pos))
                return {piece.kind, piece.item, piece.rect};
        return {};
    default: return {};
    }
}

// Takes the chip less 20 at each end instead of the name's own piece, so a short name still leaves
// room to type. The 20 clears the 5 of padding and the 13 of the eye or arrow. An index with no
// chip in the row gives an empty rectangle.
QRect ColumnRowDelegate::tipNameRect(const ColumnRow& row, const QRect& rect, int tip, const QFont& font) const
{
    for (const auto& piece : markerPieces(row, rect, font))
        if (piece.kind == HitKind::tipChip && piece.item == tip)
            return piece.rect.adjusted(20, 0, -20, 0);
    return {};
}

// Looks at the hit first and at the kind of row second. The second part does not check the
// position, so the point is expected to lie within the row.
QString ColumnRowDelegate::helpAt(const ColumnRow& row, const QRect& rect, const QPoint& pos, const QFont& font) const
{
    const BookmarkColumnInputs* in = context_.inputs;
    if (!in)
        return {};
    const Hit hit = hitTest(row, rect, pos, font);
    switch (hit.kind) {
    case HitKind::compositionChip:
    case HitKind::bookmarkChip: {
        const QString help = hit.kind == HitKind::bookmarkChip ? ColumnTexts::bookmarkChipHelp()
                                                               : ColumnTexts::compositionHelp(row.points[hit.item]);
        // hit.item came from laying out this same row, so it is a valid index into its points or
        // tips.
        const QString label = hit.kind == HitKind::bookmarkChip
            ? in->bookmark.name
            : ColumnTexts::compositionLabel(*in, row.points[hit.item]);
        // A label cut to fit its chip is given whole first.
        const bool cut = textWidth(ColumnStyle::caption2(font), label) > hit.rect.width() - (4 + 10 + 3 + 4);
        return cut ? label + QStringLiteral("\n") + help : help;
    }
    case HitKind::tipEye: return ColumnTexts::inlineTipVisibilityHelp(row.tips[hit.item]);
    case HitKind::tipAdvance: return ColumnTexts::inlineTipAdvanceHelp(row.tips[hit.item]);
    case HitKind::tipName: return ColumnTexts::inlineTipNameHelp(row.tips[hit.item]);
    case HitKind::tipOlder: return ColumnTexts::olderRevisionHelp(*in, row.tips[hit.item]);
    case HitKind::tipChip:
        // Reached for the parts of a tip chip that have no piece of their own. The help then
        // depends on whether the column lets its bookmarks be hidden.
        return in->onToggleInlineBookmarkVisibility ? ColumnTexts::inlineTipNameHelp(row.tips[hit.item])
                                                    : ColumnTexts::namedBookmarkHelp(row.tips[hit.item].name);
    case HitKind::nameUnnamed: return ColumnTexts::unnamedNameHelp(row.commit);
    case HitKind::advanceUnnamed:
        return ColumnTexts::unnamedRebaseHelp(row.commit, in->unnamedInputsBehindTrunk.contains(row.commit.commitID));
    case HitKind::rebase: return ColumnTexts::baseDivider(*in).help;
    default: break;
    }
    if (row.kind == ColumnRow::Kind::baseDivider)
        return ColumnTexts::baseDivider(*in).help;
    // A commit with no entry in the map gets no tooltip, since none of the checks further down
    // apply to this kind of row.
    if (row.kind == ColumnRow::Kind::standsOnDivider)
        if (const auto on = in->standsOnBookmarks.find(row.commit.commitID); on != in->standsOnBookmarks.end())
            return ColumnTexts::standsOnHelp(*in, on->second, ColumnTexts::standsOnStander(*in, row.commit.commitID));
    if (row.kind == ColumnRow::Kind::unavailableInput)
        return ColumnTexts::unavailableInputHelp(row.text);
    if (row.kind == ColumnRow::Kind::unnamedBanner)
        return QStringLiteral("Unnamed branch \u00b7 ") + row.commit.changeID;
    return {};
}

void ColumnRowDelegate::paintMarkers(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const
{
    const QPalette& pal = option.palette;
    const QFont small = ColumnStyle::caption2(option.font);
    const BookmarkColumnInputs* in = context_.inputs;
    const QColor sep = ColumnStyle::separator(pal);
    const QList<Piece> pieces = markerPieces(row, option.rect, option.font);
    const int midY = option.rect.center().y();
    const QRect inner = option.rect.adjusted(8, 4, -8, -4);
    p->setFont(small);
    // The ends start crossed so that any chip replaces them. A row without chips keeps them
    // crossed, and its two rules overlap into one line across the row.
    int first = inner.right(), last = inner.left();
    for (const auto& piece : pieces) {
        if (piece.kind == HitKind::compositionChip || piece.kind == HitKind::bookmarkChip
            || piece.kind == HitKind::tipChip) {
            first = qMin(first, piece.rect.left());
            last = qMax(last, piece.rect.right());
        }
    }
    // When the layout gave up the rules, the chips begin at the inner left edge, so the left rule
    // has no length and is not drawn.
    if (row.rules) {
        rule(p, inner.left(), first - 6, midY, sep);
        rule(p, last + 7, inner.right(), midY, sep);
    }
    // Only whole chips are drawn from this loop. The eye, arrow, name and label pieces match no
    // branch, because their chip paints them along with itself.
    for (const auto& piece : pieces) {
        const QRect r = piece.rect;
        const QFontMetrics fm(small);
        if (piece.kind == HitKind::compositionChip) {
            const QColor orange = ColumnStyle::tone(ColumnTone::orange, pal);
            fillRounded(p, r, 3, ColumnStyle::withAlpha(orange, 0.15));
            if (context_.dropTarget == PaintedDropTargets::Key{row.identity, piece.item})
                PaintedDropTargets::paintOutline(p, r, PaintedDropTargets::chipRadius, pal);
            const QRectF dot(r.left() + 4, r.center().y() - 3.5, 7, 7);
            p->setPen(QPen(orange, 1.2));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(dot);
            p->setBrush(orange);
            p->drawEllipse(dot.adjusted(2, 2, -2, -2));
            p->setPen(ColumnStyle::tone(ColumnTone::primary, pal));
            const QRect text = r.adjusted(4 + 10 + 3, 0, -4, 0);
            // The label is shortened to the room first. Not clipping then lets a glyph reach
            // slightly past its measured width without losing its edge.
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                        elideAtBoundary(fm, in ? ColumnTexts::compositionLabel(*in, row.points[piece.item]) : QString(),
                                        text.width(), Qt::ElideMiddle));
        } else if (piece.kind == HitKind::bookmarkChip && in) {
            const QColor tint = ColumnStyle::tone(ColumnTexts::bookmarkChipTone(*in), pal);
            fillRounded(p, r, 3, ColumnStyle::withAlpha(tint, 0.15));
            drawBookmarkGlyph(p, QRectF(r.left() + 4, r.top(), 10, r.height()), ColumnStyle::tone(ColumnTone::secondary, pal));
            p->setPen(ColumnStyle::tone(ColumnTone::primary, pal));
            const QRect text = r.adjusted(4 + 10 + 3, 0, -4, 0);
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                        elideAtBoundary(fm, in->bookmark.name, text.width(), Qt::ElideMiddle));
        } else if (piece.kind == HitKind::tipChip) {
            const auto& tip = row.tips[piece.item];
            const QColor tint = ColumnStyle::tone(ColumnTexts::inlineTipTone(tip), pal);
            fillRounded(p, r, 3, ColumnStyle::withAlpha(tint, 0.15));
            const QColor secondary = ColumnStyle::tone(ColumnTone::secondary, pal);
            // Worked out again instead of looked up, because the layout returns no eye or arrow
            // piece when the column lacks the action, while the eye's place is still needed for
            // the ribbon.
            QRect eye(r.left() + 5, r.top(), 13, r.height());
            QRect adv(r.right() - 5 - 13 + 1, r.top(), 13, r.height());
            QRect name;
            // A row can hold several tip chips, so the name piece is matched by the tip's index as
            // well as by its kind.
            for (const auto& sub : pieces)
                if (sub.kind == HitKind::tipName && sub.item == piece.item)
                    name = sub.rect;
            const int olderW = tip.isOlderAttachment ? textWidth(small, QStringLiteral("older revision")) + 3 : 0;
            if (in && in->onToggleInlineBookmarkVisibility) {
                p->setPen(ColumnStyle::withAlpha(secondary, tip.isColumnHidden ? 0.55 : 1.0));
                p->drawText(eye, Qt::AlignCenter, tip.isColumnHidden ? QStringLiteral("\u25cc") : QStringLiteral("\u25c9"));
            } else {
                drawBookmarkGlyph(p, QRectF(eye), secondary);
            }
            const int end = in && in->onAdvanceInlineBookmark ? adv.left() - 3 : r.right() - 5 + 1;
            rule(p, eye.right() + 4, name.left() - 3, r.center().y(), sep);
            rule(p, name.right() + olderW + 4, end, r.center().y(), sep);
            // The tip being renamed is found by name, not by index. Only its text is skipped; the
            // chip, lines and buttons are still painted around the field.
            if (!(context_.renamingTip && *context_.renamingTip == tip.name)) {
                p->setPen(ColumnStyle::tone(ColumnTone::primary, pal));
                p->drawText(name, Qt::AlignCenter | Qt::TextDontClip, elideAtBoundary(fm, tip.name, name.width(), Qt::ElideMiddle));
            }
            if (tip.isOlderAttachment) {
                p->setPen(ColumnStyle::tone(ColumnTone::orange, pal));
                p->drawText(QRect(name.right() + 3, r.top(), olderW, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                            QStringLiteral("older revision"));
            }
            if (in && in->onAdvanceInlineBookmark) {
                const bool warm = tip.isBehindTrunk || tip.isAdvancing;
                QColor c = ColumnStyle::tone(warm ? ColumnTone::orange : ColumnTone::secondary, pal);
                // An arrow that cannot be used is faded only in its plain colour. Orange stays at
                // full strength, so a running rebase stays visible even while its button is
                // disabled.
                if (!ColumnTexts::isInlineTipAdvanceEnabled(tip) && !warm)
                    c = ColumnStyle::withAlpha(c, 0.6);
                p->setPen(c);
                // A rebase of the tip's bookmark is running: its arrow wiggles upward.
                const int lift = tip.isAdvancing ? (context_.wigglePhase % 4 == 1 ? 2 : context_.wigglePhase % 4 == 3 ? 1 : 0) : 0;
                // Phases 0 to 3 lift the arrow by 0, 2, 0 and 1 pixels. Only the drawing moves;
                // the click area stays where the layout put it.
                p->drawText(adv.translated(0, -lift), Qt::AlignCenter, QStringLiteral("\u21aa"));
            }
        }
    }
}

// Draws the two buttons at the ends and the short change ID between them, joined by rules. The
// buttons keep their places when unavailable and are only dimmed.
void ColumnRowDelegate::paintBanner(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const
{
    const QPalette& pal = option.palette;
    const BookmarkColumnInputs* in = context_.inputs;
    const QFont small = ColumnStyle::caption2(option.font);
    const QRect inner = option.rect.adjusted(8, 4, -8, -4);
    const JJCommit& c = row.commit;
    fillRounded(p, inner, 3, ColumnStyle::withAlpha(ColumnStyle::tone(c.immutable ? ColumnTone::gray : ColumnTone::blue, pal), 0.15));
    const auto pieces = bannerPieces(option.rect);
    const bool canName = in && in->onNameUnnamedInput;
    // An immutable commit dims the advance arrow even when the column offers the action. Naming
    // does not depend on it.
    const bool canAdvance = in && in->onAdvanceUnnamedInput && !c.immutable;
    const bool behind = in && in->unnamedInputsBehindTrunk.contains(c.commitID);
    p->setFont(option.font);
    p->setPen(ColumnStyle::withAlpha(ColumnStyle::tone(ColumnTone::primary, pal), canName ? 1.0 : 0.35));
    p->drawText(pieces[0].rect, Qt::AlignCenter, QStringLiteral("+"));
    QColor arrow = ColumnStyle::tone(behind ? ColumnTone::orange : ColumnTone::secondary, pal);
    p->setPen(ColumnStyle::withAlpha(arrow, canAdvance ? 1.0 : 0.35));
    p->drawText(pieces[1].rect, Qt::AlignCenter, QStringLiteral("\u21aa"));
    QFont mono = readableChrome::fixedFont();
    mono.setPointSizeF(small.pointSizeF());
    p->setFont(mono);
    const QString id = c.shortChangeID();
    const int w = QFontMetrics(mono).horizontalAdvance(id);
    const int mid = inner.center().x();
    p->setPen(ColumnStyle::tone(ColumnTone::primary, pal));
    p->drawText(QRect(mid - w / 2, inner.top(), w, inner.height()), Qt::AlignCenter, id);
    const QColor sep = ColumnStyle::separator(pal);
    // right() is the last pixel of the button, so 7 leaves the same gap of 6 that the other ends
    // have. An ID too wide for the space simply leaves the rules out.
    rule(p, pieces[0].rect.right() + 7, mid - w / 2 - 6, inner.center().y(), sep);
    rule(p, mid + w / 2 + 6, pieces[1].rect.left() - 6, inner.center().y(), sep);
}

// Serves three kinds of row. The values set first are those of the history divider, and a base
// divider without inputs is drawn with them too.
void ColumnRowDelegate::paintDivider(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const
{
    const QPalette& pal = option.palette;
    const QFont small = ColumnStyle::caption2(option.font);
    const QRect inner = option.rect.adjusted(8, 4, -8, -4);
    QString text = QStringLiteral("history");
    ColumnTone tone = ColumnTone::tertiary;
    bool lock = false;
    bool stacked = false;
    if (row.kind == ColumnRow::Kind::baseDivider && context_.inputs) {
        const auto d = ColumnTexts::baseDivider(*context_.inputs);
        text = d.text;
        tone = d.tone;
        lock = d.showsLock;
        stacked = d.kind == ColumnTexts::BaseDividerPresentation::Kind::stackedOn;
    } else if (row.kind == ColumnRow::Kind::standsOnDivider) {
        text = row.text;
        tone = ColumnTone::secondary;
        stacked = true;
    }
    const QFontMetrics fm(small);
    const int iconW = (lock || stacked) ? 14 : 0;
    // The 40 held back leaves 20 on each side of a text of full length: 6 of gap and about 14 of
    // rule. With 200 inside and an icon, the text gets at most 146.
    const int maxText = qMax(0, inner.width() - iconW - 40);
    const QString shown = fm.elidedText(text, Qt::ElideMiddle, maxText);
    const int w = fm.horizontalAdvance(shown) + iconW;
    const int left = inner.center().x() - w / 2;
    const QColor color = ColumnStyle::tone(tone, pal);
    // Lock and ribbon share one icon slot, and the lock wins if both apply.
    if (lock) {
        // A padlock: a body and its shackle.
        const QRectF body(left + 2, inner.center().y() - 1, 8, 6);
        p->setPen(QPen(color, 1.2));
        p->setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse, standing on the body.
        p->drawArc(QRectF(body.left() + 1.5, body.top() - 5, 5, 8), 0, 180 * 16);
        p->fillRect(body, color);
    } else if (stacked) {
        drawBookmarkGlyph(p, QRectF(left, inner.top(), 12, inner.height()), color);
    }
    p->setFont(small);
    p->setPen(color);
    p->drawText(QRect(left + iconW, inner.top(), w - iconW, inner.height()), Qt::AlignCenter, shown);
    const QColor sep = ColumnStyle::separator(pal);
    rule(p, inner.left(), left - 6, inner.center().y(), sep);
    rule(p, left + w + 6, inner.right(), inner.center().y(), sep);
}

void ColumnRowDelegate::paintLoadMore(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const
{
    const QPalette& pal = option.palette;
    // The same rectangle answers hitTest, so the drawn button and its click area coincide.
    const QRect b = buttonRect(row, option.rect, option.font);
    fillRounded(p, b, 5, pal.color(QPalette::Button));
    p->setPen(ColumnStyle::separator(pal));
    // The half-pixel inset centres the outline on whole pixels, which keeps a thin line crisp
    // under antialiasing.
    p->drawRoundedRect(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p->setFont(ColumnStyle::caption(option.font));
    p->setPen(ColumnStyle::tone(context_.loadMorePending ? ColumnTone::tertiary : ColumnTone::primary, pal));
    p->drawText(b, Qt::AlignCenter, context_.loadMorePending ? QStringLiteral("Loading\u2026") : QStringLiteral("Load more"));
}

void ColumnRowDelegate::paintUnavailable(QPainter* p, const QStyleOptionViewItem& option, const ColumnRow& row) const
{
    const QPalette& pal = option.palette;
    const QFont small = ColumnStyle::caption2(option.font);
    // There is no vertical inset here, unlike in the other text rows, because sizeHint allows this
    // kind only 4 beyond the line height.
    const QRect r = option.rect.adjusted(8, 0, -8, 0);
    const QColor color = ColumnStyle::tone(ColumnTone::secondary, pal);
    p->setPen(QPen(color, 1.1));
    p->setBrush(Qt::NoBrush);
    const QRectF circle(r.left(), r.center().y() - 5, 10, 10);
    p->drawEllipse(circle);
    p->setFont(small);
    p->drawText(circle, Qt::AlignCenter, QStringLiteral("!"));
    // The 14 covers the circle of 10 and a gap of 4. The same amount comes off the width used for
    // eliding, so the shortened text fits its rectangle.
    p->drawText(r.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(ColumnTexts::unavailableInputText(row.text), Qt::ElideRight, r.width() - 14));
}

} // namespace kelvo
