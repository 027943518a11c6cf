/*
 * Holds two small widgets of the repository window: a tall button that asks for a new bookmark,
 * and a label that shows the repository's name and copies its path. The button narrows its clicks,
 * hover and pointer shape to the card at its top through one test, hitButton. The label keeps the
 * full path in path_ and derives the shown name from it, so setPath is the one place where text
 * and enabled state change.
 */
#include "app/window/RepoChromeViews.h"
#include "app/board/BoardColors.h"
#include "app/shell/PlainText.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>

namespace kelvo {

NewBookmarkPlaceholderColumn::NewBookmarkPlaceholderColumn(std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent)
{
    setToolTip(plainTooltip(helpText));
    setAccessibleName(helpText);
    // Without this attribute Qt sends the widget no hover events, and event() would have nothing
    // to track.
    setAttribute(Qt::WA_Hover);
    // A click leaves the keyboard where it was: the sheet it opens hands it back there when it closes.
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QSize NewBookmarkPlaceholderColumn::sizeHint() const
{
    return {columnWidth, cardHeight};
}

// QAbstractButton asks this before it takes a mouse press, so presses on the outline below the
// card do nothing.
bool NewBookmarkPlaceholderColumn::hitButton(const QPoint& pos) const
{
    return cardRect().contains(pos);
}

bool NewBookmarkPlaceholderColumn::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        // Leaving the card downwards is still a HoverMove inside the widget, so the position is
        // tested on each move. At y = 119 the pointer is over the card, at y = 120 it is not.
        const bool over = event->type() != QEvent::HoverLeave
                          && hitButton(static_cast<QHoverEvent*>(event)->position().toPoint());
        // Cursor and repaint are touched only when the answer flips, not on each mouse move.
        if (over != cardHovered_) {
            cardHovered_ = over;
            if (over)
                setCursor(Qt::PointingHandCursor);
            else
                unsetCursor();
            update();
        }
        break;
    }
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void NewBookmarkPlaceholderColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Off (a window with no repository) it is drawn faint, as the toolbar's disabled buttons are,
    // so that it does not look like a way to make a bookmark.
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QPalette& pal = palette();
    QColor separator = pal.color(QPalette::Mid);
    if (hasFocus())
        separator = pal.color(QPalette::Highlight);
    QPen pen(separator, 1.0);
    // Dash lengths count in pen widths; with a width of 1 they are 5 pixels drawn and 3 left open.
    pen.setDashPattern({5.0, 3.0});
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Drawn inside the edge, so the whole dash shows.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (cardHovered_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(pal.color(QPalette::AlternateBase));
        // The outline covers the outermost pixel, so a fill starting 1.5 pixels in leaves the
        // dashes uncovered.
        painter.drawRoundedRect(QRectF(cardRect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
    }

    // The quiet tone made to read on the card, hovered or not.
    const QColor ground = cardHovered_ ? pal.color(QPalette::AlternateBase) : pal.color(QPalette::Window);
    painter.setPen(boardColors::readableTextOn(pal.color(QPalette::PlaceholderText), ground));
    const QRect card(0, 0, width(), cardHeight);
    QFont plus = font();
    plus.setPointSizeF(plus.pointSizeF() * 1.6);
    painter.setFont(plus);
    const QFontMetrics plusMetrics(plus);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QFontMetrics captionMetrics(caption);
    // Plus sign, a gap of 6 and caption are centred as one block. With heights of 24 and 14 the
    // total is 44 and the card's centre is y = 59, so top is 37 and the caption starts at 67.
    const int total = plusMetrics.height() + 6 + captionMetrics.height();
    const int top = card.center().y() - total / 2;
    painter.drawText(QRect(0, top, width(), plusMetrics.height()), Qt::AlignCenter, QStringLiteral("+"));
    painter.setFont(caption);
    painter.drawText(QRect(0, top + plusMetrics.height() + 6, width(), captionMetrics.height()), Qt::AlignCenter,
                     labelText);
}

RepositoryIdentityLabel::RepositoryIdentityLabel(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    icon_ = new QLabel(this);
    const QIcon stack = QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirIcon));
    icon_->setPixmap(stack.pixmap(20, 20));
    icon_->setEnabled(true);
    name_ = new QPushButton(this);
    name_->setFlat(true);
    name_->setToolTip(plainTooltip(copyHelp));
    name_->setAccessibleName(copyHelp);
    QFont headline = name_->font();
    headline.setBold(true);
    name_->setFont(headline);
    name_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(icon_);
    layout->addWidget(name_);
    connect(name_, &QPushButton::clicked, this, &RepositoryIdentityLabel::copyPath);
    // Starts in the state without a path, so text and enabled state are set before an owner calls
    // setPath.
    setPath(std::nullopt);
}

void RepositoryIdentityLabel::setPath(const std::optional<QString>& path)
{
    path_ = path;
    QString shown = repositoryName();
    // A single & in button text marks a shortcut letter and is not drawn, so "a&b" must be set as
    // "a&&b". Only the button's text is escaped; repositoryName() returns the plain name.
    name_->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
    name_->setEnabled(path.has_value());
}

QString RepositoryIdentityLabel::repositoryName() const
{
    if (!path_)
        return noRepository;
    // cleanPath drops a trailing slash, which would otherwise leave the file name empty:
    // "/work/demo/" gives "demo". The root "/" has no last component and is shown whole.
    const QString name = QFileInfo(QDir::cleanPath(*path_)).fileName();
    return name.isEmpty() ? *path_ : name;
}

void RepositoryIdentityLabel::copyPath()
{
    if (!path_)
        return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*path_);
}

} // namespace kelvo
