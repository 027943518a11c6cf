/*
 * Shows the window a user sees when no repository is open: a header, the button for opening a
 * folder, and the recent repositories. reloadRecents() is the centre of it: it reads the store
 * into rows_, rebuilds the list's model from them in the same order and sets the heights, so a row
 * number is valid for both until the next reload. Row clicks, the list's keys and menu items come
 * down to run(), which changes the store or emits a signal; the window itself opens no repository.
 * RecentRowDelegate paints the rows from the model alone.
 */
#include "app/shell/LauncherView.h"
#include "app/shell/PlainText.h"

#include "app/shell/AppIcon.h"

#include "app/board/ColumnStyle.h"
#include "app/board/FocusFrame.h"
#include "app/board/MenuEntries.h"

#include "ZUVer/persistence/Preferences.h"
#include "ZUVer/persistence/RecentReposStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kelvo {

namespace {

enum Role { PathRole = Qt::UserRole + 1, MissingRole };

constexpr int rowPaddingX = 6;
constexpr int rowPaddingY = 4;
constexpr int lineSpacing = 2;
constexpr int listMaximumHeight = 260;

// `t` is the share of `b`, from 0 to 1; the alpha of both is dropped and the result is opaque.
// Black and white at 0.4 give a grey of 102.
QColor blend(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor secondaryText(const QPalette& palette)
{
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.4);
}

QColor tertiaryText(const QPalette& palette)
{
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.55);
}

QColor badgeRed(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xff, 0x6b, 0x66) : QColor(0xd7, 0x26, 0x1e);
}

// Needs a font sized in points: one sized in pixels reports -1 as its point size.
QFont scaled(QFont font, qreal factor)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

QFont captionFont(const QFont& body)
{
    return scaled(body, 0.85);
}

QFont badgeFont(const QFont& body)
{
    return scaled(body, 0.78);
}

// One recent repository: its name (with the "missing" badge) over its full path, the path cut in
// the middle so that both its start and the repository's folder stay readable.
class RecentRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Adds up the same parts that paint() lays out from top to bottom, so the two must change
    // together. With a body line of 18 and a caption line of 15, a row is 4 + 18 + 2 + 15 + 4 = 43
    // high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics body(option.font);
        const QFontMetrics caption(captionFont(option.font));
        return QSize(option.rect.width(), rowPaddingY * 2 + body.height() + lineSpacing + caption.height());
    }

    // Draws the whole row itself without the base class, so selection, hover and focus show only
    // because they are handled here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = option.palette;
        QColor highlight = palette.color(QPalette::Highlight);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            highlight.setAlphaF(option.state & QStyle::State_Selected ? 0.22 : 0.1);
            painter->setPen(Qt::NoPen);
            painter->setBrush(highlight);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        // The row the keys act on, while the list has them, wears the board's accent frame.
        if (option.state & QStyle::State_HasFocus)
            ColumnStyle::paintFocusFrame(*painter, QRectF(option.rect), palette, 5);

        const QRect content = option.rect.adjusted(rowPaddingX, rowPaddingY, -rowPaddingX, -rowPaddingY);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString path = index.data(PathRole).toString();
        const bool missing = index.data(MissingRole).toBool();

        const QFontMetrics body(option.font);
        const QFont badge = badgeFont(option.font);
        const QFontMetrics badgeMetrics(badge);
        // The badge's room is taken off before the name is cut, so a long name loses letters and
        // the badge stays whole inside the row. With 300 pixels of content and a badge 50 wide the
        // name gets 244, and the badge fills 250 to 300.
        const int badgeWidth = missing ? badgeMetrics.horizontalAdvance(RecentRepoEntries::missingBadge) + 8 : 0;
        const int nameRoom = std::max(0, content.width() - (missing ? badgeWidth + 6 : 0));
        const QString shownName = body.elidedText(name, Qt::ElideRight, nameRoom);
        const QRect nameRect(content.left(), content.top(), body.horizontalAdvance(shownName), body.height());
        painter->setFont(option.font);
        painter->setPen(palette.color(QPalette::WindowText));
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, shownName);

        if (missing) {
            // QRect::right() is the last pixel inside the rectangle, so 7 leaves the gap of 6
            // counted into nameRoom.
            const QRect badgeRect(nameRect.right() + 7, nameRect.center().y() - (badgeMetrics.height() + 2) / 2,
                                  badgeWidth, badgeMetrics.height() + 2);
            QColor fill = badgeRed(palette);
            fill.setAlphaF(0.15);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(badgeRect, 3, 3);
            painter->setFont(badge);
            painter->setPen(badgeRed(palette));
            painter->drawText(badgeRect, Qt::AlignCenter | Qt::TextSingleLine, RecentRepoEntries::missingBadge);
        }

        const QFont caption = captionFont(option.font);
        const QFontMetrics captionMetrics(caption);
        const QRect pathRect(content.left(), nameRect.bottom() + 1 + lineSpacing, content.width(), captionMetrics.height());
        painter->setFont(caption);
        painter->setPen(secondaryText(palette));
        painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                          captionMetrics.elidedText(path, Qt::ElideMiddle, content.width()));
        painter->restore();
    }
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

LauncherView::LauncherView(RecentReposStore& recents, Preferences& preferences,
                           RecentRepoEntries::OpenableTest isOpenable, QWidget* parent)
    : QWidget(parent)
    , recents_(recents)
    , isOpenable_(std::move(isOpenable))
{
    setWindowTitle(title);
    setMinimumSize(440, 320);
    resize(480, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    icon_ = new QLabel(this);
    icon_->setFixedSize(40, 40);
    icon_->setAlignment(Qt::AlignCenter);
    header->addWidget(icon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    QFont titleFont = scaled(titleLabel->font(), 1.7);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    names->addWidget(titleLabel);
    tagline_ = new QLabel(tagline, this);
    tagline_->setFont(captionFont(tagline_->font()));
    names->addWidget(tagline_);
    header->addLayout(names);
    header->addStretch(1);
    // The way into the settings before any repository is open, with the key a repository
    // window gives them.
    const QKeySequence preferencesKey(Qt::CTRL | Qt::Key_Comma);
    preferences_ = new QPushButton(QIcon::fromTheme(QStringLiteral("preferences-system")), preferencesTitle, this);
    preferences_->setObjectName(QStringLiteral("launcherPreferences"));
    preferences_->setFlat(true);
    preferences_->setToolTip(QStringLiteral("Commit-link rules and other settings (%1)")
                                 .arg(preferencesKey.toString(QKeySequence::NativeText)));
    connect(preferences_, &QPushButton::clicked, this, &LauncherView::preferencesRequested);
    header->addWidget(preferences_, 0, Qt::AlignTop);
    layout->addLayout(header);

    layout->addWidget(divider(this));

    openRepo_ = new QPushButton(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon)),
                                openRepoTitle, this);
    openRepo_->setShortcut(QKeySequence::Open);
    openRepo_->setToolTip(QStringLiteral("Open a folder that holds a jj repository (%1)")
                              .arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));
    openRepo_->setIconSize(QSize(18, 18));
    openRepo_->setMinimumHeight(34);
    connect(openRepo_, &QPushButton::clicked, this, &LauncherView::openPickerRequested);
    layout->addWidget(openRepo_, 0, Qt::AlignLeft);

    layout->addWidget(divider(this));

    auto* heading = new QLabel(recentHeading, this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    recentsStack_ = new QStackedWidget(this);
    empty_ = new QWidget(recentsStack_);
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(0, 20, 0, 20);
    emptyLayout->setSpacing(6);
    emptyTitle_ = new QLabel(emptyTitle, empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setFont(scaled(emptyTitle_->font(), 0.95));
    emptyHint_ = new QLabel(emptyHint, empty_);
    emptyHint_->setTextFormat(Qt::RichText);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setFont(captionFont(emptyHint_->font()));
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addWidget(emptyHint_);
    emptyLayout->addStretch(1);
    recentsStack_->addWidget(empty_);

    model_ = new QStandardItemModel(this);
    list_ = new QListView(recentsStack_);
    list_->setModel(model_);
    list_->setItemDelegate(new RecentRowDelegate(list_));
    list_->setAccessibleName(recentHeading);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setBackgroundRole(QPalette::Window);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSpacing(1);
    // Both are for the delegate's hover tint: the view has to hear of mouse moves without a button
    // held and repaint the row below the pointer.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMaximumHeight(listMaximumHeight);
    list_->installEventFilter(this);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });
    connect(list_, &QListView::customContextMenuRequested, this, &LauncherView::showContextMenu);
    recentsStack_->addWidget(list_);
    layout->addWidget(recentsStack_);
    layout->addStretch(1);

    auto* preferencesShortcut = new QShortcut(preferencesKey, this);
    connect(preferencesShortcut, &QShortcut::activated, this, &LauncherView::preferencesRequested);
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    connect(quit, &QShortcut::activated, this, &LauncherView::quitRequested);

    // Queued: the store announces a change while it still holds its lock, and reading it back
    // at once would wait for that lock forever.
    connect(
        &preferences, &Preferences::valueChanged, this,
        [this](const QString& key) {
            // A hidden launcher can skip the change, because showEvent() reads the list afresh.
            if (key == recents_.key() && isVisible())
                reloadRecents();
        },
        Qt::QueuedConnection);
    // Only the two buttons get this frame; the list marks its focus on the current row, in the
    // delegate.
    focusFrame_ = new FocusFrame(this, 3, 5);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        focusFrame_->follow(now == openRepo_ || now == preferences_ ? now : nullptr);
    });
    applyPalette();
    reloadRecents();
}

// focusWatch_ has to be cut by hand: Qt drops an object's connections in QObject's destructor,
// which runs after QWidget's has deleted the children. Focus moving in between would run the
// handler on a launcher whose own members are already gone.
LauncherView::~LauncherView()
{
    // QWidget's destructor moves the keyboard on as it takes the children away.
    disconnect(focusWatch_);
}

bool LauncherView::showsEmptyState() const
{
    return recentsStack_->currentWidget() == empty_;
}

// Tests the folders again through isOpenable_ on each call, so a missing badge is as fresh as the
// last reload.
void LauncherView::reloadRecents()
{
    rows_ = RecentRepoEntries::rows(recents_.all(), isOpenable_);
    model_->clear();
    for (const RecentRepoEntries::Row& row : rows_) {
        auto* item = new QStandardItem(row.displayName);
        item->setData(row.path, PathRole);
        item->setData(row.missing, MissingRole);
        item->setToolTip(plainTooltip(row.path));
        item->setEditable(false);
        model_->appendRow(item);
    }
    recentsStack_->setCurrentWidget(rows_.empty() ? empty_ : static_cast<QWidget*>(list_));
    // Clearing the model dropped the current row; with the keyboard in the list, the first row
    // takes over so that the next key has something to act on. This is also what happens after a
    // Delete.
    if (list_->hasFocus() && model_->rowCount() > 0)
        list_->setCurrentIndex(model_->index(0, 0));
    // The list takes only the height its rows need, up to its maximum; the window keeps the rest.
    int height = 0;
    // Spacing lies on both sides of a row: rows of 43 with a spacing of 1 take 45 each, so three
    // need 135, while six would need 270 and are held to 260, where the list scrolls. An empty
    // list gets a height of 1 and is hidden behind the empty page.
    for (int row = 0; row < model_->rowCount(); ++row)
        height += list_->sizeHintForRow(row) + 2 * list_->spacing();
    list_->setFixedHeight(std::min(listMaximumHeight, std::max(height, 1)));
    // A stacked widget asks for room for its largest page, hidden ones included, so its height is
    // pinned to the page that shows.
    recentsStack_->setFixedHeight(rows_.empty() ? empty_->sizeHint().height() : list_->height());
}

void LauncherView::activateRow(int row)
{
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    // A copy, because run() may reload and so replace rows_ while it still holds the path by
    // reference.
    const RecentRepoEntries::Row entry = rows_[size_t(row)];
    run(RecentRepoEntries::clickAction(entry), entry.path);
}

// `path` may refer into rows_, as it does for the Delete key, so it must not be used after
// reloadRecents(), which replaces those rows.
void LauncherView::run(RecentRepoEntries::Action action, const QString& path)
{
    switch (action) {
    // An entry whose folder is gone falls through to Remove, so the click that finds it missing
    // takes it off the list instead of emitting openRequested().
    case RecentRepoEntries::Action::Open:
        // The folder may have gone since the list was read.
        if (isOpenable_(path)) {
            emit openRequested(path);
            break;
        }
        [[fallthrough]];
    case RecentRepoEntries::Action::Remove:
        recents_.remove(path);
        reloadRecents();
        break;
    case RecentRepoEntries::Action::Clear:
        recents_.removeAll();
        reloadRecents();
        break;
    }
}

// The actions belong to `menuParent`, the menu that shows them, and go with it. A row out of range
// gives an empty list.
QList<QAction*> LauncherView::contextActions(int row, QWidget* menuParent)
{
    QList<QAction*> actions;
    if (row < 0 || size_t(row) >= rows_.size())
        return actions;
    for (const RecentRepoEntries::MenuItem& item : RecentRepoEntries::contextMenu(rows_[size_t(row)])) {
        auto* action = new QAction(item.title, menuParent);
        action->setEnabled(item.enabled);
        const RecentRepoEntries::Action kind = *item.action;
        const QString path = item.path;
        // Kind and path are captured by value: rows_ may be reloaded while the menu is open, and
        // the item must still act on the entry it was made for.
        connect(action, &QAction::triggered, this, [this, kind, path] { run(kind, path); });
        actions << action;
    }
    return actions;
}

// `position` is in the viewport's coordinates, as a scroll area reports it, so both the row lookup
// and the mapping to the screen go through the viewport.
void LauncherView::showContextMenu(const QPoint& position)
{
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid())
        return;
    QMenu menu(this);
    menu.addActions(contextActions(index.row(), &menu));
    menu.exec(list_->viewport()->mapToGlobal(position));
}

// With no pointer position to go by, the menu opens at the centre of the current row; without a
// current row nothing opens.
void LauncherView::showKeyboardMenu()
{
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid())
        return;
    QMenu menu(this);
    menus::activateFirstItemOnShow(&menu);
    menu.addActions(contextActions(current.row(), &menu));
    menu.exec(list_->viewport()->mapToGlobal(list_->visualRect(current).center()));
}

bool LauncherView::eventFilter(QObject* watched, QEvent* event)
{
    // The menu key reaches the list as a request for a context menu (an X11 desktop sends one
    // ahead of the key, which then goes to the menu) or as the key alone: either opens the
    // current row's menu, ready for Return.
    if (watched == list_ && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        showKeyboardMenu();
        event->accept();
        return true;
    }
    // Unlike the menu, Return and Delete branches, this one does not consume the event; the list
    // still has to take the focus itself.
    if (watched == list_ && event->type() == QEvent::FocusIn && !list_->currentIndex().isValid()
        && model_->rowCount() > 0)
        // Keys that arrive in the list act on a row the list shows as theirs.
        list_->setCurrentIndex(model_->index(0, 0));
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            showKeyboardMenu();
            return true;
        }
        // Return does what a click on the row does; with no current row the number is -1 and
        // activateRow() ignores it.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            activateRow(list_->currentIndex().row());
            return true;
        }
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            if (const int row = list_->currentIndex().row(); row >= 0 && size_t(row) < rows_.size())
                run(RecentRepoEntries::Action::Remove, rows_[size_t(row)].path);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LauncherView::showEvent(QShowEvent* event)
{
    // Folders and entries may have changed while the window was hidden, and the valueChanged
    // handler ignored those changes.
    reloadRecents();
    QWidget::showEvent(event);
}

void LauncherView::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A refused close leaves the window open, so `closed`, on which KelvoApp may quit, must not go
    // out.
    if (event->isAccepted())
        emit closed();
}

void LauncherView::changeEvent(QEvent* event)
{
    // applyPalette() sets palettes on child labels only, so it does not bring this event back to
    // the window.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
    QWidget::changeEvent(event);
}

void LauncherView::applyPalette()
{
    const QPalette& current = palette();
    const qreal ratio = devicePixelRatioF();
    // Drawn in device pixels and then marked with the ratio, so it stays sharp and 32 units wide:
    // at a ratio of 2 the image is 64 pixels, inside the 40 by 40 label.
    QImage branch = AppIcon::branch(int(32 * ratio), current.color(QPalette::Highlight));
    branch.setDevicePixelRatio(ratio);
    icon_->setPixmap(QPixmap::fromImage(branch));
    // Only the text colour is set on the labels; every other role still comes from this window.
    const auto tint = [](QLabel* label, const QColor& color) {
        QPalette own;
        own.setColor(QPalette::WindowText, color);
        label->setPalette(own);
    };
    // These colours are computed from the window's palette and would not follow a theme change by
    // themselves, so changeEvent() has to come back here.
    tint(tagline_, secondaryText(current));
    tint(emptyTitle_, secondaryText(current));
    tint(emptyHint_, tertiaryText(current));
}

} // namespace kelvo
