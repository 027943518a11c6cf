/*
 * Paints one row of the hidden bookmarks column and tells which part of it lies under a point. A
 * row's state arrives as a HiddenRowLook under lookRole, and rectangles are worked out from the
 * row rectangle, the font and that look on each call instead of being stored. Entry rows have two
 * lines, the summary above and the metadata below; commit rows have a single line with a change ID
 * and a summary. Painting, tooltips, link hits and the rename editor go through the same geometry
 * functions, so a change to one of those moves the drawing and the hit areas together.
 */
#include "app/board/HiddenRowDelegate.h"
#include "app/shell/ReadableChrome.h"
#include "app/board/ColumnStyle.h"

#include "app/board/BoardColors.h"
#include "app/shell/BoundaryElide.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace kelvo {

namespace {

constexpr int padX = 8;
constexpr int padY = 5;
// Side of the square cells for the triangle, the dot and the pin. It is also the least line
// height, so these cells fit a line even with a very small font.
constexpr int box = 16;
constexpr int gap = 6;

// Height of one text line, never below the 16 pixel cell: a font 13 pixels high gives 16, one 20
// pixels high gives 20.
int lineHeight(const QFontMetrics& metrics)
{
    return std::max(box, metrics.height());
}

QColor dotFill(HiddenRowLook::Dot dot, const QPalette& palette)
{
    switch (dot) {
    case HiddenRowLook::Dot::red:
        return boardColors::red(palette);
    case HiddenRowLook::Dot::orange:
        return boardColors::orange(palette);
    case HiddenRowLook::Dot::primary:
        return boardColors::primary(palette);
    case HiddenRowLook::Dot::outline:
        // An outline dot has no fill; paint() strokes the circle with its pen for every kind, so
        // only the ring remains visible.
        break;
    }
    return Qt::transparent;
}

QColor chipColor(HiddenRowLook::Chip chip, const QPalette& palette)
{
    switch (chip) {
    case HiddenRowLook::Chip::gray:
        return boardColors::gray(palette);
    case HiddenRowLook::Chip::green:
        return boardColors::green(palette);
    case HiddenRowLook::Chip::blue:
        // Blue leaves the switch and shares the final return, which also covers a value outside
        // the enum.
        break;
    }
    return boardColors::blue(palette);
}

// The room a time takes: its advance and a little more, since the last glyph may reach past the
// rounded advance, and a time cut by a pixel reads as another time ("21:3" for "21:38").
int timeWidth(const QFontMetrics& metrics, const QString& time)
{
    return metrics.horizontalAdvance(time) + 2;
}

// A small label on a tinted rounded background, its text cut in `elide` when it does not fit.
void pill(QPainter* painter, const QRect& box, const QString& text, const QColor& fill, const QColor& ink,
          const QFontMetrics& metrics, Qt::TextElideMode elide)
{
    // An empty cell draws nothing, so a chip squeezed to no width leaves no stray background.
    if (box.width() <= 0)
        return;
    // The pill is as high as its text plus 2 pixels and centred in the cell, not stretched to the
    // cell's height.
    const QRect rect(box.left(), box.center().y() - (metrics.height() + 2) / 2, box.width(), metrics.height() + 2);
    QPainterPath path;
    path.addRoundedRect(rect, 3, 3);
    painter->fillPath(path, fill);
    painter->setPen(ink);
    // Four pixels of padding on each side make the 8 taken off the text's room. The widths asked
    // for the badge and the chip include these 8, so a change here has to be made there too.
    painter->drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                      elideAtBoundary(metrics, text, std::max(0, rect.width() - 8), elide));
}

void drawPin(QPainter* painter, const QRect& rect, const QColor& color)
{
    // A push pin: a round head on a short needle, drawn so that it needs no icon theme.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = QRectF(rect).center();
    painter->setBrush(Qt::NoBrush);
    // The head has radius 3 around a point 2.5 above the centre, so it ends 0.5 below the centre,
    // exactly where the needle starts.
    painter->drawEllipse(QPointF(c.x(), c.y() - 2.5), 3, 3);
    painter->drawLine(QPointF(c.x(), c.y() + 0.5), QPointF(c.x(), c.y() + 5.5));
    painter->restore();
}

// Points down when the entry is expanded and right when it is collapsed. Pen and brush changes
// stay inside the save and restore pair.
void drawTriangle(QPainter* painter, const QRect& rect, bool expanded, const QColor& color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const QPointF c = QRectF(rect).center();
    QPolygonF triangle;
    if (expanded)
        triangle << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
    else
        triangle << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() - 2, c.y() + 4) << QPointF(c.x() + 3, c.y());
    painter->drawPolygon(triangle);
    painter->restore();
}

} // namespace

// Places author, badge and chip from left to right within `line`. When everything fits, each part
// gets its own width and the spare room stays at the right end: author 100, no badge and chip 80
// need 186 with the gap, so a line of 200 is intrinsic.
HiddenMetadataLayout HiddenMetadataLayout::make(const QRect& line, int authorWidth, int badgeWidth, int chipWidth)
{
    HiddenMetadataLayout layout;
    // A missing badge takes its gap with it, leaving just the one between author and chip.
    const int gaps = badgeWidth > 0 ? 2 * gap : gap;
    const auto place = [&](int x, int width) { return QRect(x, line.top(), width, line.height()); };
    layout.intrinsic = authorWidth + badgeWidth + chipWidth + gaps <= line.width();
    int x = line.left();
    if (layout.intrinsic) {
        layout.author = place(x, authorWidth);
        x += authorWidth + gap;
        if (badgeWidth > 0) {
            layout.badge = place(x, badgeWidth);
            x += badgeWidth + gap;
        }
        layout.chip = place(x, chipWidth);
        return layout;
    }
    // The badge keeps its width; the chip keeps its own before the author gives way.
    const int rest = std::max(0, line.width() - gaps - badgeWidth);
    // With the same author 100 and chip 80 on a line of 150, 144 remain after the gap: the chip
    // keeps 80 and the author gets 64. A chip of 160 would take all 144 and leave the author no
    // width.
    const int chip = std::min(chipWidth, rest);
    const int author = rest - chip;
    layout.author = place(x, author);
    x += author + gap;
    if (badgeWidth > 0) {
        layout.badge = place(x, badgeWidth);
        x += badgeWidth + gap;
    }
    layout.chip = place(x, chip);
    return layout;
}

HiddenRowDelegate::HiddenRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), links_(new PaintedCommitLinks(this))
{
}

// Font of an entry's summary line, which also sets the height of both lines. It scales the point
// size, so the base font must be sized in points: pointSizeF() is -1 for a font sized in pixels.
QFont HiddenRowDelegate::captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.92);
    return font;
}

QFont HiddenRowDelegate::caption2Font(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.84);
    return font;
}

// Two equal lines with 1 pixel between them and 5 pixels above and below: 43 for lines of 16. The
// pin, metadata and rename rectangles repeat this stacking, so they must change along with it.
int HiddenRowDelegate::rowHeight(const QFont& font)
{
    const QFontMetrics metrics(captionFont(font));
    return padY + lineHeight(metrics) + 1 + lineHeight(metrics) + padY;
}

QRect HiddenRowDelegate::disclosureRect(const QRect& row)
{
    return {row.left() + padX, row.top() + padY, box, box};
}

// The pin sits in the second cell of the second line, 30 pixels from the row's left edge, straight
// below the origin dot.
QRect HiddenRowDelegate::pinRect(const QRect& row, const QFont& font)
{
    const QFontMetrics metrics(captionFont(font));
    return {row.left() + padX + box + gap, row.top() + padY + lineHeight(metrics) + 1, box, box};
}

namespace {

// The second line to the right of the pin button.
QRect metadataArea(const QRect& row, const QFont& font)
{
    const int line = lineHeight(QFontMetrics(HiddenRowDelegate::captionFont(font)));
    const int left = row.left() + padX + 2 * (box + gap);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. A row 300 wide
    // starting at 0 gives a left edge of 52 and a width of 240; a row too narrow gives 0, not a
    // negative width.
    return {left, row.top() + padY + line + 1, std::max(0, row.right() - padX + 1 - left), line};
}

// The room an author's name takes at its own width. The advance is rounded and eliding measures the
// exact width, which may be a fraction more: at the bare advance a name with room to spare was cut.
int authorWidth(const QFontMetrics& small, const QString& author)
{
    return small.horizontalAdvance(author) + 2;
}

int chipWidth(const QFontMetrics& small, const QString& name)
{
    // Two points of slack: advances are rounded, and eliding needs the exact width.
    return small.horizontalAdvance(name) + 10;
}

} // namespace

HiddenMetadataLayout HiddenRowDelegate::metadataLayout(const QRect& row, const QFont& font, const HiddenRowLook& look)
{
    // A commit row has no metadata line; the empty rectangles contain no point, so hit tests on
    // them fail.
    if (look.isCommit)
        return {};
    const QRect area = metadataArea(row, font);
    const QFontMetrics small(caption2Font(font));
    // While the name is edited, badge and chip stay empty, so paint() skips them, and the author
    // ends one gap before the field that renameRect() puts at the right end.
    if (look.isRenaming) {
        HiddenMetadataLayout layout;
        layout.intrinsic = false;
        layout.author = QRect(area.left(), area.top(), std::max(0, area.width() - renameFieldWidth - gap), area.height());
        return layout;
    }
    // The 8 pixels are the pill's side padding. A width of 0 tells make() that there is no badge.
    const int badge = look.badge.isEmpty() ? 0 : small.horizontalAdvance(look.badge) + 8;
    return HiddenMetadataLayout::make(area, authorWidth(small, look.author), badge, chipWidth(small, look.name));
}

QRect HiddenRowDelegate::chipRect(const QRect& row, const QFont& font, const HiddenRowLook& look)
{
    return metadataLayout(row, font, look).chip;
}

QRect HiddenRowDelegate::badgeRect(const QRect& row, const QFont& font, const HiddenRowLook& look)
{
    return metadataLayout(row, font, look).badge;
}

QRect HiddenRowDelegate::renameRect(const QRect& row, const QFont& font)
{
    const QRect area = metadataArea(row, font);
    // The field is 6 pixels higher than the text line and centred on it, but is cut so that it
    // stays inside the row. With lines of 16 it starts 18 pixels below the row's top and keeps its
    // full 22, as 24 are left.
    const int height = std::min(area.height() + 6, row.bottom() - (area.center().y() - (area.height() + 6) / 2));
    return {area.right() + 1 - renameFieldWidth, area.center().y() - (area.height() + 6) / 2, renameFieldWidth, height};
}

QRect HiddenRowDelegate::summaryRect(const QRect& row, const QFont& font, const HiddenRowLook& look)
{
    return summaryPlace(row, font, look).rect;
}

// Covers the same pixels as the time drawn in paint(), right-aligned against the side padding.
// Empty for commit rows and for entries without a time.
QRect HiddenRowDelegate::timeRect(const QRect& row, const QFont& font, const HiddenRowLook& look)
{
    if (look.isCommit || look.time.isEmpty())
        return {};
    const int line = lineHeight(QFontMetrics(captionFont(font)));
    const int w = timeWidth(QFontMetrics(caption2Font(font)), look.time);
    return {row.right() - padX + 1 - w, row.top() + padY, w, line};
}

QString HiddenRowDelegate::helpAt(const QRect& row, const QFont& font, const HiddenRowLook& look, const QPoint& point,
                                  const QWidget* view) const
{
    // Links are asked first, since they lie inside the summary and would otherwise be answered by
    // the summary's own text, or by the commit row's return below.
    if (const auto link = linkAt(row, font, look, point, view))
        return PaintedCommitLinks::linkLine(*link);
    if (look.isCommit)
        return look.summary;
    if (pinRect(row, font).contains(point))
        return look.pinHelp;
    if (timeRect(row, font, look).contains(point))
        return look.timeHelp;
    const HiddenMetadataLayout meta = metadataLayout(row, font, look);
    if (meta.chip.contains(point))
        return look.chipHelp;
    if (meta.badge.contains(point))
        return QStringLiteral("This bookmark isn\u2019t hidden \u2014 it\u2019s ") + look.badge
               + QStringLiteral(" on the board.");
    if (meta.author.contains(point))
        return look.authorHelp;
    // Only a real summary has a tooltip; the placeholder texts fall through to the empty string.
    if (look.summaryKind == HiddenRowLook::Summary::text && summaryRect(row, font, look).contains(point)) {
        // What a linked description shows: the text, then one line per link in it.
        QStringList lines{look.summary};
        for (const LinkedLine::Run& run : summaryLine(summaryPlace(row, font, look), look, view).runs)
            if (run.link)
                lines << PaintedCommitLinks::linkLine(*run.link);
        return lines.join(u'\n');
    }
    return {};
}

// Every row gets the two-line height, commit rows included, which centre their single line in it.
QSize HiddenRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // No width of its own: the list stretches every row to its viewport, whatever it is now.
    return {0, rowHeight(option.font)};
}

void HiddenRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    editor->setGeometry(renameRect(option.rect, option.font));
}

// Settles the summary's text, font and rectangle in one place for painting, link hits and
// tooltips. The rectangle's width is the limit the text is later laid out in.
HiddenRowDelegate::SummaryPlace HiddenRowDelegate::summaryPlace(const QRect& row, const QFont& font,
                                                                const HiddenRowLook& look)
{
    SummaryPlace place;
    place.text = look.summaryKind == HiddenRowLook::Summary::none            ? HiddenRowLook::noTip
                 : look.summaryKind == HiddenRowLook::Summary::noDescription ? HiddenRowLook::noDescription
                                                                             : look.summary;
    if (look.isCommit) {
        place.font = caption2Font(font);
        QFont mono = readableChrome::fixedFont();
        mono.setPointSizeF(place.font.pointSizeF());
        // The summary starts after the change ID, measured here in the same fixed font and size
        // that paint() draws it with. If the two differed, the ID would be cut or leave a hole.
        const int x = row.left() + padX + box + QFontMetrics(mono).horizontalAdvance(look.shortChangeID) + gap;
        place.rect = QRect(x, row.top(), std::max(0, row.right() - padX + 1 - x), row.height());
    } else {
        place.font = captionFont(font);
        const int line = lineHeight(QFontMetrics(place.font));
        const int x = row.left() + padX + 2 * (box + gap);
        int right = row.right() - padX + 1;
        if (!look.time.isEmpty())
            right -= timeWidth(QFontMetrics(caption2Font(font)), look.time) + gap;
        place.rect = QRect(x, row.top() + padY, std::max(0, right - x), line);
    }
    place.font.setItalic(look.summaryKind == HiddenRowLook::Summary::noDescription);
    return place;
}

// Lays the summary out in runs of plain and linked text. Links are searched for in a real summary
// only, where the text laid out is that same string; placeholders get none.
LinkedLine HiddenRowDelegate::summaryLine(const SummaryPlace& place, const HiddenRowLook& look,
                                          const QWidget* view) const
{
    QFont linkFont = place.font;
    // Must match the link font in paint(), because the run widths measured here are the ones the
    // text is drawn in.
    linkFont.setUnderline(true);
    const QList<CommitLinkMatch> links =
        look.summaryKind == HiddenRowLook::Summary::text ? links_->linksFor(look.summary, view) : QList<CommitLinkMatch>();
    return LinkedLine::layOut(place.text, links, place.font, linkFont, place.rect.width());
}

std::optional<CommitLinkMatch> HiddenRowDelegate::linkAt(const QRect& row, const QFont& font, const HiddenRowLook& look,
                                                         const QPoint& point, const QWidget* view) const
{
    if (look.summaryKind != HiddenRowLook::Summary::text)
        return std::nullopt;
    const SummaryPlace place = summaryPlace(row, font, look);
    if (!place.rect.contains(point))
        return std::nullopt;
    // Runs are measured from the start of the summary, so the row's offset is taken off first;
    // paint() adds the same offset back.
    return summaryLine(place, look, view).linkAt(point.x() - place.rect.left());
}

void HiddenRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant data = index.data(lookRole);
    // An index without a HiddenRowLook is drawn as an ordinary item.
    if (!data.canConvert<HiddenRowLook>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const HiddenRowLook look = data.value<HiddenRowLook>();
    const QPalette& palette = option.palette;
    const QRect row = option.rect;
    const QFont caption2 = caption2Font(option.font);
    const QFontMetrics smallMetrics(caption2);

    // Paired with a restore on both ways out, the early return for commit rows and the end of the
    // method. The clip keeps wide content out of neighbouring rows.
    painter->save();
    painter->setClipRect(row);
    // The selection tint goes first so that the cursor frame and the text lie on top of it.
    if (look.isSelected)
        painter->fillRect(row, boardColors::withAlpha(boardColors::tint(palette), 0.15));
    if (look.isCursor && option.widget && option.widget->hasFocus()) {
        // The row the arrow keys move from, while the list has the keyboard: the frame every
        // holder of the keyboard on the board wears.
        ColumnStyle::paintFocusFrame(*painter, QRectF(row).adjusted(1, 1, -1, -1), palette, 4);
    } else if (look.isCursor) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Without keyboard focus the cursor row keeps a fainter frame. The inset of 1.5 puts the
        // one-pixel stroke on whole pixels.
        painter->setPen(QPen(boardColors::withAlpha(boardColors::tint(palette), 0.3), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        painter->restore();
    }

    // The summary, its links drawn as links.
    const SummaryPlace place = summaryPlace(row, option.font, look);
    {
        const LinkedLine line = summaryLine(place, look, option.widget);
        QFont linkFont = place.font;
        linkFont.setUnderline(true);
        const QColor ink = look.summaryKind == HiddenRowLook::Summary::text ? boardColors::primary(palette)
                                                                            : boardColors::tertiary(palette);
        for (const LinkedLine::Run& run : line.runs) {
            painter->setFont(run.link ? linkFont : place.font);
            painter->setPen(run.link ? boardColors::blue(palette) : ink);
            // One pixel more than the measured width gives the run's last glyph some room.
            const QRectF at(place.rect.left() + run.x, place.rect.top(), run.width + 1, place.rect.height());
            painter->drawText(at, Qt::AlignLeft | Qt::AlignVCenter, run.text);
        }
    }

    if (look.isCommit) {
        QFont mono = readableChrome::fixedFont();
        mono.setPointSizeF(caption2.pointSizeF());
        const int x = row.left() + padX + box;
        painter->setFont(mono);
        painter->setPen(boardColors::secondary(palette));
        // The ID's room reaches to the summary's start and so includes the gap, which leaves slack
        // for rounding in its measured width.
        painter->drawText(QRect(x, row.top(), std::max(0, place.rect.left() - x), row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, look.shortChangeID);
        painter->restore();
        return;
    }

    // First line: disclosure, origin dot, the summary (above), time.
    const int line = place.rect.height();
    const QRect line1(row.left() + padX, row.top() + padY, row.width() - 2 * padX, line);
    if (look.isMulti)
        drawTriangle(painter, disclosureRect(row), look.isExpanded, boardColors::secondary(palette));
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(boardColors::secondary(palette), 1));
        painter->setBrush(dotFill(look.dot, palette));
        // Centre of the second 16 pixel cell. QRect::center() rounds down, and the added 0.5
        // brings the dot to the true middle of a line of even height.
        const QPointF c(line1.left() + box + gap + box / 2.0, line1.center().y() + 0.5);
        painter->drawEllipse(c, 3.5, 3.5);
        painter->restore();
    }
    if (!look.time.isEmpty()) {
        painter->setFont(caption2);
        painter->setPen(boardColors::tertiary(palette));
        const int w = timeWidth(smallMetrics, look.time);
        painter->drawText(QRect(line1.right() + 1 - w, line1.top(), w, line),
                          Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, look.time);
    }

    // Second line: pin, then author, board status and name chip in the first layout that fits.
    drawPin(painter, pinRect(row, option.font), boardColors::secondary(palette));
    const HiddenMetadataLayout meta = metadataLayout(row, option.font, look);
    painter->setFont(caption2);
    // Chip and badge are empty during a rename, and the chip also when the line has no room for
    // it.
    if (!meta.chip.isEmpty())
        pill(painter, meta.chip, look.name, boardColors::withAlpha(chipColor(look.chip, palette), 0.15),
             boardColors::primary(palette), smallMetrics,
             Qt::ElideMiddle);
    if (!meta.badge.isEmpty()) {
        const QColor fill = boardColors::withAlpha(boardColors::orange(palette), 0.12);
        // The ink is chosen against the very fill the badge is painted with, so the two have to be
        // passed on together.
        const QColor ink = boardColors::readableOnTint(boardColors::orange(palette), fill, palette);
        pill(painter, meta.badge, look.badge, fill, ink, smallMetrics, Qt::ElideNone);
    }
    painter->setPen(look.isAuthorPlaceholder ? boardColors::tertiary(palette) : boardColors::secondary(palette));
    painter->drawText(meta.author, Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(look.author, Qt::ElideRight, std::max(0, meta.author.width())));
    painter->restore();
}

} // namespace kelvo
