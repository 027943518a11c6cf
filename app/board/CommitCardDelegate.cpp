/*
 * Paints commit cards in an item view and answers what lies under a point, with no widget per row.
 * Painting, tooltips and link hits each rebuild the commit's content and run it through one layout
 * function, which returns positioned pieces; painting draws them in order and the hit tests search
 * them. Row height is added up separately from the same line heights, so a change to the layout's
 * vertical steps has to be made in both places. Text widths and cut strings are cached between
 * calls for one base font and thrown away when that font changes.
 */
#include "app/board/CommitCardDelegate.h"
#include "app/shell/ReadableChrome.h"
#include "app/board/ColumnStyle.h"
#include "app/shell/BoundaryElide.h"
#include "app/shell/PlainText.h"

#include "app/board/BoardColors.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/viewmodel/SelectionStore.h"


#include "ZUVer/perf/Bench.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QToolTip>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace kelvo {

namespace {

// Padding is the inset from the card's edges, rowSpacing the gap between lines and itemSpacing the
// gap between neighbours on a line. The height sum and the layout both step by the first two, so
// they must share these values.
constexpr double padding = 6;
constexpr double rowSpacing = 3;
constexpr double itemSpacing = 6;

// The sizes all scale from the view's font: a 10 point base gives a 9.2 point caption, while
// caption2 and mono come out at 8.5 points.
struct Fonts {
    QFont caption;
    QFont caption2;
    QFont caption2Italic;
    QFont mono;
    QFont monoBold;

    explicit Fonts(const QFont& base)
    {
        // A font sized in pixels reports a point size of -1, so 10 stands in for it.
        const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
        caption = base;
        caption.setPointSizeF(size * 0.92);
        caption2 = base;
        caption2.setPointSizeF(size * 0.85);
        caption2Italic = caption2;
        caption2Italic.setItalic(true);
        mono = readableChrome::fixedFont();
        mono.setPointSizeF(size * 0.85);
        monoBold = mono;
        monoBold.setBold(true);
    }
};

// One thing to draw, placed relative to the card's top left corner. A text is drawn from the left
// of its rect at the baseline, a pill centres its text in the rect, and an icon uses the rect
// alone. The rect also serves the hit tests and is the width a text is cut to.
struct Piece {
    enum class Kind { text, bookmarkIcon, conflictIcon, lockIcon, pill, spinner };
    Kind kind = Kind::text;
    QRectF rect;
    double baseline = 0;
    QString text;
    QFont font;
    QColor color;
    QColor fill;
    QString tooltip;
    Qt::TextElideMode elide = Qt::ElideNone;
    // Set only on summary runs that are links, which is how a hit test tells them from plain text.
    std::optional<CommitLinkMatch> link;
};

QColor statusColor(FileStatusColor color, const QPalette& palette)
{
    switch (color) {
    case FileStatusColor::orange:
        return boardColors::orange(palette);
    case FileStatusColor::green:
        return boardColors::green(palette);
    case FileStatusColor::red:
        return boardColors::red(palette);
    case FileStatusColor::blue:
        return boardColors::blue(palette);
    case FileStatusColor::purple:
        return boardColors::purple(palette);
    case FileStatusColor::secondary:
        break;
    }
    return boardColors::secondary(palette);
}

QColor pullRequestColor(const GitHubPR& pr, const QPalette& palette)
{
    // Gray is for drafts that are still open, the same condition under which the tooltip says
    // "draft". A merged pull request stays purple even if its draft flag is set.
    if (pr.isDraft && pr.state == GitHubPR::State::open)
        return boardColors::gray(palette);
    switch (pr.state) {
    case GitHubPR::State::open:
        return boardColors::green(palette);
    case GitHubPR::State::merged:
        return boardColors::purple(palette);
    case GitHubPR::State::closed:
        return boardColors::red(palette);
    case GitHubPR::State::unknown:
        break;
    }
    return boardColors::gray(palette);
}

struct CardLayout {
    QList<Piece> pieces;
};

// Each line is as tall as the tallest font it mixes: the summary shares its line with the time,
// and the change ID with the author. The base font is stored too, because measures() compares it
// to tell whether the cached set still fits.
CommitCardDelegate::LineHeights lineHeightsOf(const QFont& base, const Fonts& fonts)
{
    const QFontMetricsF caption(fonts.caption);
    const QFontMetricsF caption2(fonts.caption2);
    const QFontMetricsF mono(fonts.mono);
    CommitCardDelegate::LineHeights lines;
    lines.font = base;
    lines.label = caption2.height();
    lines.summary = std::max(caption.height(), caption2.height());
    lines.identity = std::max(mono.height(), caption2.height());
    lines.file = lines.identity;
    return lines;
}

// The height of a card with `labels` bookmark labels: the lines the layout below steps down by.
int cardHeight(const CommitCardItem& item, qsizetype labels, const CommitCardDelegate::LineHeights& lines)
{
    // With lines of 12 for a label, 14 for the summary and 13 for the rest, a card with two labels
    // and no files sums to 6 + 2 * 15 + 17 + 13 + 6 = 72. Showing three files adds 3 + 3 * 13 + 2
    // = 44, which makes 116.
    double y = padding;
    for (qsizetype i = 0; i < labels; ++i)
        y += lines.label + rowSpacing;
    y += lines.summary + rowSpacing;
    y += lines.identity;
    if (item.showsFiles) {
        y += rowSpacing;
        // Files not yet loaded and an empty list both take one line, for the busy mark or "no
        // changes", so the card keeps its height when loading finds nothing or a single file.
        if (!item.files || item.files->isEmpty()) {
            y += lines.file;
        } else {
            for (qsizetype i = 0; i < item.files->size(); ++i) {
                if (i > 0)
                    y += 1;
                y += lines.file;
            }
        }
    }
    // Rounded up, since font heights can be fractional and a truncated sum would leave the last
    // line short of room.
    return static_cast<int>(std::ceil(y + padding));
}

} // namespace

// The fonts, line heights and text caches for one base font. The fonts must stay declared before
// the lines, because members are initialised in that order and the line heights are computed from
// the fonts.
struct CommitCardDelegate::Measures {
    explicit Measures(const QFont& base) : fonts(base), lines(lineHeightsOf(base, fonts)) {}

    const Fonts fonts;
    const LineHeights lines;

    double width(const QFont& font, const QString& text)
    {
        // A font outside the card's own set has no table, so its text is measured afresh on each
        // call.
        QHash<QString, double>* widths = widthsIn(font);
        if (!widths)
            return QFontMetricsF(font).horizontalAdvance(text);
        auto it = widths->constFind(text);
        if (it == widths->constEnd()) {
            // The table is trimmed before the insert; clearing it afterwards would invalidate the
            // iterator that is read below.
            keepBounded(*widths);
            it = widths->insert(text, QFontMetricsF(font).horizontalAdvance(text));
        }
        return *it;
    }

    QString elided(const QFont& font, const QString& text, Qt::TextElideMode mode, double width)
    {
        if (mode == Qt::ElideNone)
            return text;
        const int slot = slotOf(font);
        if (slot < 0)
            return cut(font, text, mode, width);
        // Width is part of the key, so a card that is resized gets fresh cuts instead of ones made
        // for the old width. Texts that are not to be elided return earlier and never enter the
        // table.
        const Elision key{slot, mode, width, text};
        auto it = elisions_.constFind(key);
        if (it == elisions_.constEnd()) {
            keepBounded(elisions_);
            it = elisions_.insert(key, cut(font, text, mode, width));
        }
        return *it;
    }

private:
    // A title or a name cut where a word or a part of the name ends, when one is near; a path keeps
    // its end, cut anywhere.
    static QString cut(const QFont& font, const QString& text, Qt::TextElideMode mode, double width)
    {
        const QFontMetricsF metrics(font);
        // Text that fits passes through here unchanged; only text that is too long reaches the
        // boundary search below.
        if (mode == Qt::ElideLeft || metrics.horizontalAdvance(text) <= width)
            return metrics.elidedText(text, mode, width);
        // The boundary search takes whole pixels, and rounding down keeps the result inside the
        // room: 120.7 becomes 120.
        return elideAtBoundary(QFontMetrics(font), text, int(std::floor(width)), mode);
    }

    struct Elision {
        int font = 0;
        Qt::TextElideMode mode = Qt::ElideNone;
        double width = 0;
        QString text;

        bool operator==(const Elision&) const = default;
        // Covers the same fields as the equality above, as QHash needs equal keys to have equal
        // hashes.
        friend size_t qHash(const Elision& e, size_t seed = 0)
        {
            return qHashMulti(seed, e.font, int(e.mode), e.width, e.text);
        }
    };

    // The texts of the cards on screen, many times over: a set that outgrows that is dropped.
    template <class Table>
    static void keepBounded(Table& table)
    {
        // The limit applies to each table on its own. Emptying the whole table needs no record of
        // which entries are old, and the entries still in use are simply measured again.
        if (table.size() >= 4096)
            table.clear();
    }

    // Which of the card's fonts `font` is; -1 for another (a link's underlined font).
    int slotOf(const QFont& font) const
    {
        // A font's position here is its index into widths_ and part of the elision key. Another
        // card font needs an entry here and a larger array there.
        const QFont* all[] = {&fonts.caption, &fonts.caption2, &fonts.caption2Italic, &fonts.mono, &fonts.monoBold};
        for (int i = 0; i < int(std::size(all)); ++i)
            if (*all[i] == font)
                return i;
        return -1;
    }

    QHash<QString, double>* widthsIn(const QFont& font)
    {
        const int slot = slotOf(font);
        return slot < 0 ? nullptr : &widths_[size_t(slot)];
    }

    std::array<QHash<QString, double>, 5> widths_;
    QHash<Elision, QString> elisions_;
};

namespace {

// Where everything of one card goes, for a card `width` wide at the origin. Painting and the
// tooltips use this one layout; the size hint adds up the same line heights (cardHeight).
CardLayout layOut(const CommitCardItem& item, const CommitCardContent& content, double width,
                  CommitCardDelegate::Measures& measures, const QPalette& palette, const QList<CommitLinkMatch>& links = {})
{
    const Fonts& fonts = measures.fonts;
    const CommitCardDelegate::LineHeights& lines = measures.lines;
    const auto textWidth = [&measures](const QFont& font, const QString& text) { return measures.width(font, text); };
    CardLayout layout;
    // From here on y is the top of the line being laid out, and each block moves it down by
    // exactly what the height sum counts for that line.
    const double left = padding;
    const double right = width - padding;
    double y = padding;
    auto text = [&](QRectF rect, double baseline, const QString& value, const QFont& font, const QColor& color,
                    const QString& tooltip, Qt::TextElideMode elide = Qt::ElideNone) {
        Piece piece;
        piece.rect = rect;
        piece.baseline = baseline;
        piece.text = value;
        piece.font = font;
        piece.color = color;
        piece.tooltip = tooltip;
        piece.elide = elide;
        layout.pieces << piece;
    };
    auto shape = [&](Piece::Kind kind, QRectF rect, const QColor& color, const QString& tooltip) {
        Piece piece;
        piece.kind = kind;
        piece.rect = rect;
        piece.color = color;
        piece.tooltip = tooltip;
        layout.pieces << piece;
    };

    // Bookmark labels.
    const QFontMetricsF caption2(fonts.caption2);
    for (const QString& label : content.bookmarkLabels) {
        const double h = lines.label;
        const double icon = std::round(h * 0.75);
        shape(Piece::Kind::bookmarkIcon, QRectF(left, y + (h - icon) / 2, icon * 0.7, icon),
              boardColors::primary(palette), label);
        const double x = left + icon * 0.7 + 4;
        text(QRectF(x, y, right - x, h), y + caption2.ascent(), label, fonts.caption2, boardColors::primary(palette),
             label, Qt::ElideMiddle);
        y += h + rowSpacing;
    }

    // Summary and time, on one baseline.
    {
        const QFontMetricsF caption(fonts.caption);
        const double h = lines.summary;
        // The larger ascent of the two fonts sets the baseline, so neither the summary nor the
        // time rises above the line.
        const double baseline = y + std::max(caption.ascent(), caption2.ascent());
        double summaryRight = right;
        if (content.timestamp) {
            // The time takes its full width first and the summary gets the rest. On a card 260
            // wide the content ends at 254, a time 40 wide starts at 214, and the summary runs
            // from 6 to 208.
            const double w = textWidth(fonts.caption2, content.timestamp->text);
            text(QRectF(right - w, y, w, h), baseline, content.timestamp->text, fonts.caption2,
                 boardColors::tertiary(palette), content.timestamp->tooltip);
            summaryRight = right - w - itemSpacing;
        }
        // On a very narrow card the time can use up the line; the clamp then gives the summary no
        // width instead of a negative one.
        const double summaryWidth = std::max(0.0, summaryRight - left);
        if (links.isEmpty() || content.summaryIsPlaceholder) {
            text(QRectF(left, y, summaryWidth, h), baseline, content.summary, fonts.caption,
                 content.summaryIsPlaceholder ? boardColors::secondary(palette) : boardColors::primary(palette),
                 content.summaryIsPlaceholder ? QString() : content.summaryTooltip, Qt::ElideRight);
        } else {
            // The summary in runs: plain text, then each link in the link colour, up to where the
            // elision cut it.
            QStringList linkLines{content.summaryTooltip};
            // Plain runs show the full description followed by a line for each link, while a link
            // run shows only its own line.
            for (const CommitLinkMatch& m : links)
                linkLines << PaintedCommitLinks::linkLine(m);
            const QString tooltip = linkLines.join(u'\n');
            QFont linkFont = fonts.caption;
            linkFont.setUnderline(true);
            // The runs arrive already cut to the summary's width, with positions counted from its
            // start. They are therefore added without an elide mode, so that they are not cut a
            // second time.
            const LinkedLine line = LinkedLine::layOut(content.summary, links, fonts.caption, linkFont, summaryWidth);
            for (const LinkedLine::Run& r : line.runs) {
                text(QRectF(left + r.x, y, r.width, h), baseline, r.text, r.link ? linkFont : fonts.caption,
                     r.link ? boardColors::blue(palette) : boardColors::primary(palette),
                     r.link ? PaintedCommitLinks::linkLine(*r.link) : tooltip);
                // The helper has just appended this run's piece, so the last piece is the one to
                // tag.
                layout.pieces.back().link = r.link;
            }
        }
        y += h + rowSpacing;
    }

    // Identity and badges.
    {
        const QFontMetricsF mono(fonts.mono);
        const double h = lines.identity;
        const double baseline = y + std::max(mono.ascent(), caption2.ascent());
        double x = left;
        const double idWidth = textWidth(fonts.mono, content.shortChangeID);
        text(QRectF(x, y, idWidth, h), baseline, content.shortChangeID, fonts.mono,
             content.divergent ? boardColors::red(palette) : boardColors::secondary(palette), content.changeTooltip);
        x += idWidth;
        if (content.divergent) {
            // jj marks a divergent change ID with "??" in its log; the card does the same.
            const double w = textWidth(fonts.monoBold, QStringLiteral("??"));
            text(QRectF(x, y, w, h), baseline, QStringLiteral("??"), fonts.monoBold, boardColors::red(palette),
                 CommitCardContent::divergentTooltip);
            x += w;
        }
        x += itemSpacing;

        // The trailing side, from the edge inwards: the lock, then the pull-request badge.
        double trailing = right;
        // Shrinks as the lock and the pull-request badge are placed, and ends up as the limit for
        // the author and the badges that follow. Without either of them the author can reach the
        // right edge.
        const double iconSize = std::round(h * 0.8);
        if (content.immutable) {
            shape(Piece::Kind::lockIcon, QRectF(trailing - iconSize * 0.8, y + (h - iconSize) / 2, iconSize * 0.8, iconSize),
                  boardColors::secondary(palette), CommitCardContent::immutableTooltip);
            trailing -= iconSize * 0.8 + itemSpacing;
        }
        if (content.pullRequestText) {
            // The 8 extra pixels leave 4 on each side, because the text is drawn centred in the
            // pill.
            const double w = textWidth(fonts.caption2, *content.pullRequestText) + 8;
            Piece pill;
            pill.kind = Piece::Kind::pill;
            pill.rect = QRectF(trailing - w, y, w, h);
            pill.baseline = baseline;
            pill.text = *content.pullRequestText;
            pill.font = fonts.caption2;
            // Testing the text is enough to dereference the pull request, because make() sets both
            // together.
            pill.fill = pullRequestColor(*content.pullRequest, palette);
            // A dark palette gets near-black text on the pill and a light one gets white.
            pill.color = boardColors::isDark(palette) ? QColor(0x1c1c1e) : QColor(Qt::white);
            pill.tooltip = content.pullRequestTooltip;
            layout.pieces << pill;
            trailing -= w + itemSpacing;
        }

        // Conflict and working-copy badges follow the author, who takes what is left.
        double badges = 0;
        if (content.conflict)
            badges += iconSize + itemSpacing;
        const double atWidth = textWidth(fonts.monoBold, QStringLiteral("@"));
        if (content.workingCopy)
            badges += atWidth + itemSpacing;
        const QFont& authorFont = fonts.caption2Italic;
        const double authorWidth =
            std::max(0.0, std::min(textWidth(authorFont, content.author.text), trailing - x - badges));
        text(QRectF(x, y, authorWidth, h), baseline, content.author.text, authorFont,
             content.author.isPlaceholder ? boardColors::tertiary(palette) : boardColors::secondary(palette),
             content.author.tooltip, Qt::ElideRight);
        x += authorWidth + itemSpacing;
        if (content.conflict) {
            shape(Piece::Kind::conflictIcon, QRectF(x, y + (h - iconSize) / 2, iconSize, iconSize),
                  boardColors::red(palette), CommitCardContent::conflictTooltip);
            x += iconSize + itemSpacing;
        }
        if (content.workingCopy)
            text(QRectF(x, y, atWidth, h), baseline, QStringLiteral("@"), fonts.monoBold, boardColors::blue(palette),
                 CommitCardContent::workingCopyTooltip);
        y += h;
    }

    // Changed files.
    if (item.showsFiles) {
        // The steps in this block must match those of cardHeight: one gap before the files, one
        // line for either placeholder, and one pixel between files.
        y += rowSpacing;
        const QFontMetricsF mono(fonts.mono);
        const double h = lines.file;
        if (!item.files) {
            shape(Piece::Kind::spinner, QRectF(left, y, h, h), boardColors::tertiary(palette), QString());
            y += h;
        } else if (item.files->isEmpty()) {
            text(QRectF(left, y, right - left, h), y + caption2.ascent(), QStringLiteral("no changes"), fonts.caption2,
                 boardColors::tertiary(palette), QString());
            y += h;
        } else {
            for (qsizetype i = 0; i < item.files->size(); ++i) {
                const ChangedFile& file = item.files->at(i);
                if (i > 0)
                    y += 1;
                const double baseline = y + mono.ascent();
                // The status letter has a fixed column 14 wide, so the paths of all files start at
                // the same x whatever the letter.
                text(QRectF(left, y, 14, h), baseline, file.status, fonts.monoBold,
                     statusColor(fileStatusColor(file.status), palette), QString());
                // The counts are placed from the right edge inwards, removed lines first. With the
                // edge at 254, a removed count 12 wide starts at 242 and an added count 18 wide at
                // 220, which leaves 216. A path that starts at 24 then gets 188.
                double counts = right;
                const QString removed = linesRemovedText(file);
                if (!removed.isEmpty()) {
                    const double w = textWidth(fonts.mono, removed);
                    text(QRectF(counts - w, y, w, h), baseline, removed, fonts.mono, boardColors::red(palette), QString());
                    counts -= w + 4;
                }
                const QString added = linesAddedText(file);
                if (!added.isEmpty()) {
                    const double w = textWidth(fonts.mono, added);
                    text(QRectF(counts - w, y, w, h), baseline, added, fonts.mono, boardColors::green(palette), QString());
                    counts -= w + 4;
                }
                const double pathLeft = left + 14 + 4;
                // The start of a long path is cut, so the file name stays visible, and the tooltip
                // holds the whole path.
                text(QRectF(pathLeft, y, std::max(0.0, counts - 4 - pathLeft), h), baseline, file.path, fonts.mono,
                     boardColors::primary(palette), file.path, Qt::ElideLeft);
                y += h;
            }
        }
    }
    return layout;
}

void drawBookmarkIcon(QPainter& painter, const QRectF& r, const QColor& color)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    // The notch: the bottom edge rises at its middle by three tenths of the height.
    path.lineTo(r.center().x(), r.bottom() - r.height() * 0.3);
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    painter.fillPath(path, color);
}

void drawConflictIcon(QPainter& painter, const QRectF& r, const QColor& color, const QColor& mark)
{
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    painter.fillPath(path, color);
    // The stroke scales with the icon but never gets thinner than one pixel, and the round cap
    // makes the single point below it come out as a dot.
    QPen pen(mark, std::max(1.0, r.width() / 8));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double x = r.center().x();
    painter.drawLine(QPointF(x, r.top() + r.height() * 0.35), QPointF(x, r.top() + r.height() * 0.68));
    painter.drawPoint(QPointF(x, r.top() + r.height() * 0.84));
}

void drawLockIcon(QPainter& painter, const QRectF& r, const QColor& color)
{
    const QRectF body(r.left(), r.top() + r.height() * 0.45, r.width(), r.height() * 0.55);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(body, 1.5, 1.5);
    QPen pen(color, std::max(1.2, r.width() / 6));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double inset = r.width() * 0.2;
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse.
    // Its ends lie at 0.4 of the icon's height, just above the body, which starts at 0.45.
    painter.drawArc(QRectF(r.left() + inset, r.top(), r.width() - 2 * inset, r.height() * 0.8), 0, 180 * 16);
}

} // namespace

// The selection may be null: the card then gets the plain background and no focus frame.
CommitCardDelegate::CommitCardDelegate(SelectionStore* selection, ColumnID column, QObject* parent)
    : QStyledItemDelegate(parent), selection_(selection), column_(std::move(column))
{
}

// Defined here because deleting the cached measures needs their complete type, which exists only
// in this source file.
CommitCardDelegate::~CommitCardDelegate() = default;

QDateTime CommitCardDelegate::now() const
{
    // A clock that has been set replaces the system time, which makes the relative time texts
    // repeatable.
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void CommitCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Bench::tickBody(QStringLiteral("CommitCard"));
    const auto item = index.data(ItemRole).value<CommitCardItem>();
    const CommitCardContent content = CommitCardContent::make(item, now());
    const QPalette& palette = option.palette;

    // The view paints its other rows with the same painter, so the shift of origin, the pens and
    // the hints set below must not outlive this call.
    painter->save();
    const QColor fill = selection_ ? selectionChrome::cardFill(*selection_, item.commit.changeID, column_, palette)
                                   : boardColors::background(palette);
    Bench::tickBody(QStringLiteral("CommitSelectionTint"));
    // This fill uses the view's coordinates and so comes before the translation; the pieces below
    // are relative to the card's corner.
    painter->fillRect(option.rect, fill);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->translate(option.rect.topLeft());

    const QList<CommitLinkMatch> links =
        content.summaryIsPlaceholder ? QList<CommitLinkMatch>() : linksFor(content.summary, option.widget);
    // The reference stays valid through the loop because nothing in it asks for measures of
    // another font, which would replace the object.
    Measures& measured = measures(option.font);
    const CardLayout layout = layOut(item, content, option.rect.width(), measured, palette, links);
    for (const Piece& piece : layout.pieces) {
        switch (piece.kind) {
        case Piece::Kind::text:
            painter->setFont(piece.font);
            painter->setPen(piece.color);
            // The cut happens here and not in the layout, so the hit tests never pay for it.
            painter->drawText(QPointF(piece.rect.left(), piece.baseline),
                              measured.elided(piece.font, piece.text, piece.elide, piece.rect.width()));
            break;
        case Piece::Kind::bookmarkIcon:
            drawBookmarkIcon(*painter, piece.rect, piece.color);
            break;
        case Piece::Kind::conflictIcon:
            drawConflictIcon(*painter, piece.rect, piece.color, boardColors::background(palette));
            break;
        case Piece::Kind::lockIcon:
            drawLockIcon(*painter, piece.rect, piece.color);
            break;
        case Piece::Kind::pill:
            painter->setPen(Qt::NoPen);
            painter->setBrush(piece.fill);
            painter->drawRoundedRect(piece.rect, 3, 3);
            painter->setFont(piece.font);
            painter->setPen(piece.color);
            painter->drawText(piece.rect, Qt::AlignCenter, piece.text);
            break;
        case Piece::Kind::spinner: {
            // A still "busy" mark: three dots, as a painted card cannot run an animation per row.
            painter->setPen(Qt::NoPen);
            painter->setBrush(piece.color);
            // For a mark 15 high the dots are 3 across, with their centres 3, 9 and 15 from its
            // left edge.
            const double d = piece.rect.height() / 5;
            for (int i = 0; i < 3; ++i)
                painter->drawEllipse(QPointF(piece.rect.left() + d + i * 2 * d, piece.rect.center().y()), d / 2, d / 2);
            break;
        }
        }
    }
    // Back in the view's coordinates, which the focus frame below relies on.
    painter->restore();
    // The card the arrow keys move from, while its list has the keyboard: the tint alone says
    // only that it is selected.
    if (selection_ && option.widget && option.widget->hasFocus()
        && selectionChrome::holdsKeyboard(*selection_, item.commit.changeID, column_))
        ColumnStyle::paintFocusFrame(*painter, QRectF(option.rect).adjusted(1, 1, -1, -1), palette, 5);
}

QSize CommitCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Without a width from the view, 260 stands in. The height is the same either way, since texts
    // are cut and never wrapped.
    const int width = option.rect.width() > 0 ? option.rect.width() : 260;
    return QSize(width, height(index.data(ItemRole).value<CommitCardItem>(), option.font));
}

int CommitCardDelegate::height(const CommitCardItem& item, const QFont& font) const
{
    // Only the number of labels affects the height, so the full content is not built. The labels
    // must come from the same call that make() uses, or the height would not fit what is painted.
    const qsizetype labels = item.commit.bookmarkLabels(item.representedBookmarkNames).size();
    return cardHeight(item, labels, measures(font).lines);
}

CommitCardDelegate::Measures& CommitCardDelegate::measures(const QFont& font) const
{
    // One set is kept, so a different font drops the caches and ends the life of references
    // returned earlier.
    if (!measures_ || measures_->lines.font != font)
        measures_ = std::make_unique<Measures>(font);
    return *measures_;
}

namespace {

// Moves the point from the view's coordinates to the card's and reads the first piece that
// contains it. A point in a gap between pieces gives a default-constructed result, meaning an
// empty text or no link.
template <class Result, class Read>
Result pieceAt(const CardLayout& layout, const QStyleOptionViewItem& option, const QPoint& point, Read read)
{
    const QPointF local = QPointF(point - option.rect.topLeft());
    for (const Piece& piece : layout.pieces) {
        if (piece.rect.contains(local))
            return read(piece);
    }
    return Result{};
}

} // namespace

QString CommitCardDelegate::tooltipAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                      const QPoint& point) const
{
    const auto item = index.data(ItemRole).value<CommitCardItem>();
    const CommitCardContent content = CommitCardContent::make(item, now());
    const QList<CommitLinkMatch> links =
        content.summaryIsPlaceholder ? QList<CommitLinkMatch>() : linksFor(content.summary, option.widget);
    // Links are passed in as they are for painting, because they split the summary into runs that
    // have their own tooltips.
    const CardLayout layout = layOut(item, content, option.rect.width(), measures(option.font), option.palette, links);
    return pieceAt<QString>(layout, option, point, [](const Piece& piece) { return piece.tooltip; });
}

bool CommitCardDelegate::isConflictBadgeAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                           const QPoint& point) const
{
    const auto item = index.data(ItemRole).value<CommitCardItem>();
    const CommitCardContent content = CommitCardContent::make(item, now());
    // Most of the work is in the layout, so a commit without a conflict is answered before it.
    if (!content.conflict)
        return false;
    // Links can be left out here: they change the pieces of the summary but not its line height,
    // so the badge stays where it was painted.
    const CardLayout layout = layOut(item, content, option.rect.width(), measures(option.font), option.palette, {});
    const QPointF local = QPointF(point - option.rect.topLeft());
    // A little wider than the small icon, so that a click near it still reaches it.
    return std::any_of(layout.pieces.begin(), layout.pieces.end(), [&](const Piece& piece) {
        return piece.kind == Piece::Kind::conflictIcon && piece.rect.adjusted(-3, -3, 3, 3).contains(local);
    });
}

std::optional<CommitLinkMatch> CommitCardDelegate::linkAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                                          const QPoint& point) const
{
    const auto item = index.data(ItemRole).value<CommitCardItem>();
    const CommitCardContent content = CommitCardContent::make(item, now());
    // The placeholder is the card's own wording and not the commit's, so it is never searched for
    // links.
    if (content.summaryIsPlaceholder)
        return std::nullopt;
    const CardLayout layout =
        layOut(item, content, option.rect.width(), measures(option.font), option.palette, linksFor(content.summary, option.widget));
    return pieceAt<std::optional<CommitLinkMatch>>(layout, option, point, [](const Piece& piece) { return piece.link; });
}

void CommitCardDelegate::setPreferences(Preferences* preferences)
{
    // This method, linksFor() and waitForLinks() only forward to links_.
    links_->setPreferences(preferences);
}

QList<CommitLinkMatch> CommitCardDelegate::linksFor(const QString& summary, const QWidget* view) const
{
    return links_->linksFor(summary, view);
}

bool CommitCardDelegate::waitForLinks(int timeoutMs)
{
    return links_->waitForLinks(timeoutMs);
}

bool CommitCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Other kinds of help request, and points outside the rows, keep the base class's behaviour.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = tooltipAt(option, index, event->pos());
    // Hiding on an empty text matters when the pointer moves from a piece into a gap, where the
    // last tooltip would otherwise linger.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), plainTooltip(tip), view->viewport());
    // Reported as handled even without a tooltip, so that the view does not go on to treat the
    // event as unanswered.
    return true;
}

} // namespace kelvo
