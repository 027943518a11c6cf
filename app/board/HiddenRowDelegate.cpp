#include "app/board/HiddenRowDelegate.h"

#include "app/board/BoardColors.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace kelvo {

namespace {

constexpr int padX = 8;
constexpr int padY = 5;
constexpr int box = 16;
constexpr int gap = 6;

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
        break;
    }
    return boardColors::blue(palette);
}

// A small label on a tinted rounded background; returns its width.
int pill(QPainter* painter, const QRect& line, int x, const QString& text, const QColor& tint, const QColor& ink,
         const QFontMetrics& metrics)
{
    const int width = metrics.horizontalAdvance(text) + 8;
    const QRect rect(x, line.center().y() - (metrics.height() + 2) / 2, width, metrics.height() + 2);
    QPainterPath path;
    path.addRoundedRect(rect, 3, 3);
    painter->fillPath(path, boardColors::withAlpha(tint, 0.15));
    painter->setPen(ink);
    painter->drawText(rect, Qt::AlignCenter, text);
    return width;
}

void drawPin(QPainter* painter, const QRect& rect, const QColor& color)
{
    // A push pin: a round head on a short needle, drawn so that it needs no icon theme.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = QRectF(rect).center();
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QPointF(c.x(), c.y() - 2.5), 3, 3);
    painter->drawLine(QPointF(c.x(), c.y() + 0.5), QPointF(c.x(), c.y() + 5.5));
    painter->restore();
}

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

int HiddenRowDelegate::rowHeight(const QFont& font)
{
    const QFontMetrics metrics(captionFont(font));
    return padY + lineHeight(metrics) + 1 + lineHeight(metrics) + padY;
}

QRect HiddenRowDelegate::disclosureRect(const QRect& row)
{
    return {row.left() + padX, row.top() + padY, box, box};
}

QRect HiddenRowDelegate::pinRect(const QRect& row, const QFont& font)
{
    const QFontMetrics metrics(captionFont(font));
    return {row.left() + padX + box + gap, row.top() + padY + lineHeight(metrics) + 1, box, box};
}

namespace {

int chipWidth(const QRect& row, const QFontMetrics& small, const QString& name)
{
    // Two points of slack: advances are rounded, and eliding needs the exact width.
    return std::min(small.horizontalAdvance(name) + 10, std::max(0, row.width() / 2));
}

} // namespace

QRect HiddenRowDelegate::chipRect(const QRect& row, const QFont& font, const HiddenRowLook& look)
{
    if (look.isCommit)
        return {};
    const QFontMetrics metrics(captionFont(font));
    const int width = chipWidth(row, QFontMetrics(caption2Font(font)), look.name);
    return {row.right() - padX - width, row.top() + padY + lineHeight(metrics) + 1, width, box};
}

QSize HiddenRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), rowHeight(option.font)};
}

void HiddenRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant data = index.data(lookRole);
    if (!data.canConvert<HiddenRowLook>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const HiddenRowLook look = data.value<HiddenRowLook>();
    const QPalette& palette = option.palette;
    const QRect row = option.rect;
    const QFont caption = captionFont(option.font);
    const QFont caption2 = caption2Font(option.font);
    const QFontMetrics metrics(caption);
    const QFontMetrics smallMetrics(caption2);
    const int line = lineHeight(metrics);

    painter->save();
    painter->setClipRect(row);
    if (look.isSelected)
        painter->fillRect(row, boardColors::withAlpha(boardColors::tint(palette), 0.15));
    if (look.isCursor) {
        const bool focused = option.widget && option.widget->hasFocus();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(boardColors::withAlpha(boardColors::tint(palette), focused ? 0.6 : 0.3), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }

    const auto summaryStyle = [&](QFont font) {
        QColor ink = boardColors::primary(palette);
        if (look.summaryKind != HiddenRowLook::Summary::text)
            ink = boardColors::tertiary(palette);
        font.setItalic(look.summaryKind == HiddenRowLook::Summary::noDescription);
        painter->setFont(font);
        painter->setPen(ink);
    };
    const QString summary = look.summaryKind == HiddenRowLook::Summary::none            ? HiddenRowLook::noTip
                            : look.summaryKind == HiddenRowLook::Summary::noDescription ? HiddenRowLook::noDescription
                                                                                        : look.summary;

    if (look.isCommit) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(caption2.pointSizeF());
        const QFontMetrics monoMetrics(mono);
        int x = row.left() + padX + box;
        const QRect text(x, row.top(), row.width() - x + row.left() - padX, row.height());
        painter->setFont(mono);
        painter->setPen(boardColors::secondary(palette));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, look.shortChangeID);
        x += monoMetrics.horizontalAdvance(look.shortChangeID) + gap;
        summaryStyle(caption2);
        const QRect rest(x, row.top(), row.right() - padX - x, row.height());
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(painter->font()).elidedText(summary, Qt::ElideRight, rest.width()));
        painter->restore();
        return;
    }

    // First line: disclosure, origin dot, summary, time.
    const QRect line1(row.left() + padX, row.top() + padY, row.width() - 2 * padX, line);
    if (look.isMulti)
        drawTriangle(painter, disclosureRect(row), look.isExpanded, boardColors::secondary(palette));
    int x = line1.left() + box + gap;
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(boardColors::secondary(palette), 1));
        painter->setBrush(dotFill(look.dot, palette));
        const QPointF c(x + box / 2.0, line1.center().y() + 0.5);
        painter->drawEllipse(c, 3.5, 3.5);
        painter->restore();
    }
    x += box + gap;
    int right = line1.right();
    if (!look.time.isEmpty()) {
        painter->setFont(caption2);
        painter->setPen(boardColors::tertiary(palette));
        const int w = smallMetrics.horizontalAdvance(look.time);
        painter->drawText(QRect(right - w, line1.top(), w, line), Qt::AlignRight | Qt::AlignVCenter, look.time);
        right -= w + gap;
    }
    summaryStyle(caption);
    painter->drawText(QRect(x, line1.top(), std::max(0, right - x), line), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(summary, Qt::ElideRight, std::max(0, right - x)));

    // Second line: pin, author, board status, name chip. The chip and the badge keep their width;
    // the author gives way first.
    const QRect line2(row.left() + padX, row.top() + padY + line + 1, row.width() - 2 * padX, line);
    drawPin(painter, pinRect(row, option.font), boardColors::secondary(palette));
    x = line2.left() + 2 * (box + gap);
    right = line2.right();
    painter->setFont(caption2);
    const int chip = chipWidth(row, smallMetrics, look.name);
    const QString chipText = smallMetrics.elidedText(look.name, Qt::ElideMiddle, chip - 8);
    pill(painter, line2, right - chip, chipText, chipColor(look.chip, palette), boardColors::primary(palette),
         smallMetrics);
    right -= chip + gap;
    if (!look.badge.isEmpty()) {
        const int w = smallMetrics.horizontalAdvance(look.badge) + 8;
        pill(painter, line2, right - w, look.badge, boardColors::orange(palette), boardColors::orange(palette),
             smallMetrics);
        right -= w + gap;
    }
    painter->setFont(caption2);
    painter->setPen(look.isAuthorPlaceholder ? boardColors::tertiary(palette) : boardColors::secondary(palette));
    painter->drawText(QRect(x, line2.top(), std::max(0, right - x), line), Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(look.author, Qt::ElideRight, std::max(0, right - x)));
    painter->restore();
}

} // namespace kelvo
