#include "app/window/ActivityStatusView.h"
#include "app/board/BoardColors.h"
#include "app/board/ReadableDimEffect.h"
#include "app/shell/PlainText.h"
#include "app/shell/BoundaryElide.h"

#include <algorithm>

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QAction>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvo {

namespace {

QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

void setColor(QWidget* widget, const QColor& color)
{
    if (widget->testAttribute(Qt::WA_SetPalette) && widget->palette().color(QPalette::WindowText) == color)
        return;
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

// Showing or hiding a widget in the toolbar lays the whole window out again, the board with it:
// only a real change of visibility may do that.
void setShown(QWidget* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

// The area's own colour, opaque: what is written on it is chosen to read on it, whatever the
// toolbar under it draws (a gradient, a translucent frame).
QColor pillColor(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor mid = palette.color(QPalette::Mid);
    return QColor::fromRgbF(float(window.redF() * 0.75 + mid.redF() * 0.25),
                            float(window.greenF() * 0.75 + mid.greenF() * 0.25),
                            float(window.blueF() * 0.75 + mid.blueF() * 0.25));
}

QString elideMiddle(const QWidget* widget, const QString& text, int width)
{
    return elideAtBoundary(widget->fontMetrics(), text, width, Qt::ElideMiddle);
}

// The width the area's one line of text may take: at most `cap`, and in a toolbar no more than the
// toolbar leaves once its other items have their widths, so that a long line is cut here rather
// than pushing the toolbar's controls (the bookmark filter) out of their room. `besides` is what
// the area shows around the text.
int textRoom(const QWidget* area, int cap, int besides)
{
    const auto* bar = qobject_cast<const QToolBar*>(area->parentWidget());
    if (!bar || bar->width() <= 0)
        return cap;
    int others = 0;
    int items = 0;
    for (QAction* action : bar->actions()) {
        const QWidget* item = bar->widgetForAction(action);
        if (!item || item == area || !action->isVisible()
            || item->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
            continue;
        others += item->sizeHint().width();
        ++items;
    }
    const int spacing = bar->layout() ? bar->layout()->spacing() : 0;
    const QMargins margins = bar->contentsMargins();
    // The toolbar's handle and extension button, and a little slack for its own rounding.
    const int chrome = margins.left() + margins.right() + spacing * (items + 2) + 40;
    return std::max(80, std::min(cap, bar->width() - others - chrome - besides));
}

} // namespace

ActivityStatusView::ActivityStatusView(Callbacks callbacks, QWidget* parent)
    : QFrame(parent)
    , callbacks_(std::move(callbacks))
    , clock_([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("activityStatus"));
    setMinimumWidth(220);
    setFont(captionFont(font()));
    setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 3, 10, 3);
    outer->setSpacing(1);
    auto* main = new QHBoxLayout;
    main->setSpacing(6);
    main->addStretch(1);
    icon_ = new QLabel(this);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(28, 8);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    errorButton_ = new QPushButton(this);
    errorButton_->setFlat(true);
    errorButton_->setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                           style()->standardIcon(QStyle::SP_MessageBoxWarning)));
    partial_ = new QPushButton(this);
    partial_->setObjectName(QStringLiteral("partialNotice"));
    partial_->setFlat(true);
    partial_->setIcon(QIcon::fromTheme(QStringLiteral("dialog-information"),
                                       style()->standardIcon(QStyle::SP_MessageBoxInformation)));
    conflicts_ = new QPushButton(ActivityTexts::conflicts, this);
    conflicts_->setFlat(true);
    conflicts_->setToolTip(ActivityTexts::conflictsHelp);
    conflicts_->setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                         style()->standardIcon(QStyle::SP_MessageBoxWarning)));
    rebase_ = new QPushButton(ActivityTexts::rebaseButton, this);
    rebase_->setToolTip(ActivityTexts::rebaseHelp);
    main->addWidget(icon_);
    main->addWidget(spinner_);
    main->addWidget(text_);
    main->addWidget(errorButton_);
    main->addWidget(partial_);
    main->addWidget(conflicts_);
    main->addWidget(rebase_);
    main->addStretch(1);
    outer->addLayout(main);
    second_ = new QLabel(this);
    second_->setTextFormat(Qt::PlainText);
    second_->setAlignment(Qt::AlignCenter);
    outer->addWidget(second_);
    // Stale workspaces stay named whatever the main line says (a start's notice, a running
    // command), until they are brought up to date.
    staleRow_ = new QWidget(this);
    auto* staleLayout = new QHBoxLayout(staleRow_);
    staleLayout->setContentsMargins(0, 0, 0, 0);
    staleLayout->setSpacing(6);
    staleLayout->addStretch(1);
    staleText_ = new QLabel(staleRow_);
    staleText_->setObjectName(QStringLiteral("staleWorkspaces"));
    staleText_->setTextFormat(Qt::PlainText);
    staleText_->setToolTip(ActivityTexts::staleHelp);
    bringUp_ = new QPushButton(ActivityTexts::bringUpToDate, staleRow_);
    bringUp_->setObjectName(QStringLiteral("bringUpStale"));
    bringUp_->setToolTip(ActivityTexts::staleHelp);
    staleLayout->addWidget(staleText_);
    staleLayout->addWidget(bringUp_);
    staleLayout->addStretch(1);
    outer->addWidget(staleRow_);

    // The error's details: a small window under the error line.
    popover_ = new QFrame(this, Qt::Popup);
    popover_->setFrameShape(QFrame::StyledPanel);
    auto* popLayout = new QVBoxLayout(popover_);
    popLayout->setContentsMargins(12, 12, 12, 12);
    popLayout->setSpacing(8);
    popoverText_ = new QLabel(popover_);
    popoverText_->setTextFormat(Qt::PlainText);
    popoverText_->setWordWrap(true);
    popoverText_->setMaximumWidth(360);
    popoverText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    popoverText_->setObjectName(QStringLiteral("errorDetails"));
    popLayout->addWidget(popoverText_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    finish_ = new QPushButton(ActivityTexts::finish, popover_);
    finish_->setObjectName(QStringLiteral("finishInterrupted"));
    buttons->addWidget(finish_);
    dismiss_ = new QPushButton(ActivityTexts::dismiss, popover_);
    buttons->addWidget(dismiss_);
    popLayout->addLayout(buttons);

    fetchTick_ = new QTimer(this);
    fetchTick_->setInterval(1000);
    toastTimer_ = new QTimer(this);
    toastTimer_->setSingleShot(true);
    toastTimer_->setInterval(toastMilliseconds);

    applySchemeColors();

    connect(fetchTick_, &QTimer::timeout, this, &ActivityStatusView::refresh);
    connect(toastTimer_, &QTimer::timeout, this, [this] {
        if (callbacks_.expireToast)
            callbacks_.expireToast(shownToast_);
    });
    connect(errorButton_, &QPushButton::clicked, this, &ActivityStatusView::toggleErrorPopover);
    connect(partial_, &QPushButton::clicked, this, &ActivityStatusView::togglePartialPopover);
    connect(dismiss_, &QPushButton::clicked, this, &ActivityStatusView::dismissError);
    connect(finish_, &QPushButton::clicked, this, [this] {
        popover_->hide();
        if (callbacks_.finishInterrupted)
            callbacks_.finishInterrupted();
    });
    connect(conflicts_, &QPushButton::clicked, this, [this] {
        if (callbacks_.resolveConflict)
            callbacks_.resolveConflict();
    });
    connect(bringUp_, &QPushButton::clicked, this, [this] {
        if (callbacks_.bringUpStale)
            callbacks_.bringUpStale();
    });
    connect(rebase_, &QPushButton::clicked, this, [this] {
        if (callbacks_.rebaseLocalStacks)
            callbacks_.rebaseLocalStacks();
    });
    refresh();
}

void ActivityStatusView::setToastDuration(int milliseconds)
{
    toastTimer_->setInterval(milliseconds);
}

void ActivityStatusView::setInputs(const ActivityInputs& inputs)
{
    // The window hands its inputs over after every read; most reads change nothing here.
    if (inputs == inputs_)
        return;
    inputs_ = inputs;
    refresh();
}

QString ActivityStatusView::mainText() const
{
    if (line_.kind == ActivityLine::Kind::fetch)
        return fetchText(inputs_.fetchStartedAt, clock_());
    return line_.text;
}

QString ActivityStatusView::secondText() const
{
    return second_->isVisibleTo(this) ? second_->toolTip() : QString();
}

bool ActivityStatusView::isErrorPopoverShown() const
{
    return popover_->isVisible();
}

QString ActivityStatusView::errorDetailsText() const
{
    return popoverText_->text();
}

void ActivityStatusView::refresh()
{
    using Kind = ActivityLine::Kind;
    const ActivityLine previous = line_;
    line_ = activityLine(inputs_);

    bool icon = false;
    bool spinner = false;
    bool text = false;
    bool error = false;
    bool partial = false;
    bool conflicts = false;
    bool rebase = false;
    QString textHelp;

    switch (line_.kind) {
    case Kind::error: {
        // jj's reason leads, by whole sentences as far as the line holds them; the rest of it and
        // the command line that failed are in the details.
        const FailureText failure = failureText(line_.text);
        const QFontMetrics metrics = fontMetrics();
        const QString shown = errorLineText(
            failure.headline(), [&](const QString& text) { return metrics.horizontalAdvance(text); }, errorLineWidth,
            errorLines);
        errorButton_->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
        errorButton_->setToolTip(plainTooltip(failure.details()));
        if (popover_->isVisible())
            popoverText_->setText(failure.details());
        error = true;
        break;
    }
    case Kind::fetch:
        spinner = true;
        text_->setText(mainText());
        if (inputs_.fetchStartedAt)
            textHelp = ActivityTexts::fetchHelp;
        text = true;
        break;
    case Kind::busy:
        spinner = true;
        text_->setText(elideMiddle(text_, line_.text, textRoom(this, errorLineWidth, 60)));
        text = true;
        break;
    case Kind::partial: {
        // What stayed undone is read whole: as many whole sentences as the lines hold, the rest in
        // the tooltip and, a click away, in the details with their Dismiss.
        const QFontMetrics metrics = fontMetrics();
        const QString shown = errorLineText(
            line_.text, [&](const QString& text) { return metrics.horizontalAdvance(text); }, errorLineWidth,
            partialLines);
        partial_->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
        partial_->setToolTip(plainTooltip(line_.text));
        if (popover_->isVisible())
            popoverText_->setText(line_.text);
        partial = true;
        break;
    }
    case Kind::toast:
        // A long notice is cut in the middle, whole in its tooltip: the area does not grow into
        // the toolbar's other items.
        text_->setText(elideMiddle(text_, line_.text, textRoom(this, errorLineWidth, 24)));
        if (text_->text() != line_.text)
            textHelp = line_.text;
        text = true;
        break;
    case Kind::attention:
        setIcon(Kind::attention);
        icon = true;
        text_->setText(line_.text);
        text = true;
        rebase = true;
        break;
    case Kind::idle: {
        setIcon(Kind::idle);
        icon = true;
        QFont font = this->font();
        if (inputs_.workingCopyShortID)
            font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        text_->setFont(font);
        const int besides = 48 + (line_.showsConflicts ? conflicts_->sizeHint().width() : 0);
        text_->setText(elideMiddle(text_, line_.text, textRoom(this, errorLineWidth, besides)));
        if (text_->text() != line_.text)
            textHelp = line_.text;
        text = true;
        conflicts = line_.showsConflicts;
        if (conflicts) {
            const QString help =
                plainTooltip(ActivityTexts::conflictsHelpFor(inputs_.conflictedWorkspace, inputs_.conflictedFiles));
            if (conflicts_->toolTip() != help)
                conflicts_->setToolTip(help);
        }
        break;
    }
    }
    if (line_.kind != Kind::idle)
        text_->setFont(this->font());
    if (text_->toolTip() != textHelp)
        text_->setToolTip(plainTooltip(textHelp));
    setShown(icon_, icon);
    setShown(spinner_, spinner);
    setShown(text_, text);
    setShown(errorButton_, error);
    setShown(partial_, partial);
    setShown(conflicts_, conflicts);
    setShown(rebase_, rebase);
    // Set before the area measures itself, so that the row of stale workspaces is shown whole too.
    setShown(staleRow_, !inputs_.staleWorkspaces.isEmpty());
    if (!inputs_.staleWorkspaces.isEmpty()) {
        const QString stale = ActivityTexts::staleWorkspaces(inputs_.staleWorkspaces);
        staleText_->setText(elideMiddle(staleText_, stale, textRoom(this, errorLineWidth, 24 + bringUp_->sizeHint().width())));
        // Nothing else runs meanwhile: the repository's commands go one at a time.
        bringUp_->setEnabled(!inputs_.isMutating && !inputs_.undoInFlight);
        // The row's new words are measured now, not at the next layout pass.
        staleRow_->layout()->invalidate();
        staleRow_->updateGeometry();
    }

    // The toolbar keeps the width it gave the area when it was laid out: a longer line ("Local
    // stacks have an older base" with its button) asks for its own width again, so that it is
    // shown whole where the window has room.
    layout()->activate();
    setMinimumWidth(std::max(220, layout()->sizeHint().width()));

    const std::optional<QString> second = activitySecondLine(inputs_);
    setShown(second_, second.has_value());
    if (second) {
        second_->setText(elideMiddle(second_, *second, 420));
        second_->setToolTip(plainTooltip(*second));
    }
    applySchemeColors();

    if (line_.kind == Kind::fetch && inputs_.fetchStartedAt) {
        if (!fetchTick_->isActive())
            fetchTick_->start();
    } else {
        fetchTick_->stop();
    }

    // Each notice gets its full time on screen: the timer starts again whenever a new text comes
    // up, and stops when the notice line gives way to something else.
    if (line_.kind == Kind::toast) {
        if (previous.kind != Kind::toast || previous.text != line_.text) {
            shownToast_ = line_.text;
            toastTimer_->start();
        }
    } else if (toastTimer_->isActive()) {
        toastTimer_->stop();
        // A notice pushed aside by work in progress is not shown again afterwards.
        if (callbacks_.expireToast)
            callbacks_.expireToast(shownToast_);
    }

    if ((line_.kind != Kind::error && line_.kind != Kind::partial) || previous.kind != line_.kind
        || previous.error != line_.error)
        popover_->hide();
    if (line_ != previous)
        update();
}

void ActivityStatusView::setIcon(ActivityLine::Kind kind)
{
    // Themed icons are looked up and drawn anew on every call: once per kind of line is enough.
    if (iconKind_ == kind)
        return;
    iconKind_ = kind;
    const QIcon icon = kind == ActivityLine::Kind::attention
                           ? QIcon::fromTheme(QStringLiteral("go-top"), style()->standardIcon(QStyle::SP_ArrowUp))
                           : QIcon::fromTheme(QStringLiteral("emblem-ok-symbolic"),
                                              style()->standardIcon(QStyle::SP_DialogApplyButton));
    icon_->setPixmap(icon.pixmap(14, 14));
}

QColor ActivityStatusView::onPill(const QColor& color) const
{
    return boardColors::readableTextOn(color, pillColor(palette()));
}

void ActivityStatusView::applySchemeColors()
{
    const QColor red = onPill(boardColors::red(palette()));
    setColor(errorButton_, red);
    setColor(partial_, onPill(boardColors::orange(palette())));
    setColor(staleText_, onPill(boardColors::orange(palette())));
    setColor(conflicts_, red);
    // Every word of the area is written in a colour chosen to read on the area itself: the
    // palette's quiet tone (text at half strength) and its accent read under 4.5:1 on the grey.
    const QColor quiet = onPill(palette().color(QPalette::PlaceholderText));
    switch (line_.kind) {
    case ActivityLine::Kind::attention:
        setColor(text_, onPill(boardColors::orange(palette())));
        break;
    case ActivityLine::Kind::toast:
        setColor(text_, onPill(palette().color(QPalette::Highlight)));
        break;
    case ActivityLine::Kind::error:
        break;
    default:
        // The working copy's ID is in the fixed font, whose thin digits read fainter still as drawn
        // at one device pixel per pixel: it is held a step stronger than the quiet words.
        setColor(text_, inputs_.workingCopyShortID ? boardColors::readableOn(quiet, pillColor(palette()),
                                                                            ReadableDimEffect::drawnText + 1.5)
                                                   : quiet);
        break;
    }
    setColor(second_, quiet);
}

void ActivityStatusView::changeEvent(QEvent* event)
{
    // A switch between light and dark: the colours of meaning are chosen anew for the new
    // background.
    if (event->type() == QEvent::PaletteChange)
        applySchemeColors();
    QFrame::changeEvent(event);
}

void ActivityStatusView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pillColor(palette()));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    QFrame::paintEvent(event);
}

void ActivityStatusView::toggleErrorPopover()
{
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    showPopoverBelow(errorButton_, failureText(line_.text).details());
}

void ActivityStatusView::togglePartialPopover()
{
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    showPopoverBelow(partial_, line_.text);
}

void ActivityStatusView::showPopoverBelow(QWidget* anchor, const QString& text)
{
    finish_->setVisible(line_.kind == ActivityLine::Kind::partial && inputs_.offersFinish);
    popoverText_->setText(text);
    popover_->adjustSize();
    popover_->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    // The popover takes the keys while it is up: Dismiss answers Space, Tab reaches the text.
    dismiss_->setFocus(Qt::PopupFocusReason);
    popover_->show();
}

void ActivityStatusView::dismissError()
{
    popover_->hide();
    if (line_.kind == ActivityLine::Kind::partial) {
        if (callbacks_.dismissPartialNotice)
            callbacks_.dismissPartialNotice();
        return;
    }
    if (line_.error && callbacks_.clearError)
        callbacks_.clearError(*line_.error);
}

} // namespace kelvo
