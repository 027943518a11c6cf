// The header block of a bookmark column: header line, lane line, tools line, trunk box, merged
// banner, routing rules strip and conflict line.
#include "app/board/BookmarkColumn.h"
#include "app/shell/ReadableChrome.h"
#include "app/shell/BoundaryElide.h"
#include "app/shell/PlainText.h"

#include "app/board/ColumnRowsModel.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/board/BoardColors.h"
#include "app/board/ColumnStyle.h"
#include "app/board/RoutingRulesStrip.h"
#include "app/viewmodel/SelectionStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QFontDatabase>
#include <QPainterPath>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// A rounded box filled with a colour at an opacity and optionally outlined: the trunk box, the
// banners and the badge pills.
class TintFrame : public QWidget {
public:
    // The fill is worked out by the caller and kept as given, so a box shows the colours of the
    // moment it was built; only the outline is looked up again at each paint.
    TintFrame(QWidget* parent, QColor fill, double radius, bool outline = false)
        : QWidget(parent), fill_(fill), radius_(radius), outline_(outline)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Half a pixel is taken off each side so that the one-pixel outline, which is centred on
        // the path, lies whole inside the widget. A 100 by 20 box gets a path from 0.5 to 99.5 and
        // from 0.5 to 19.5; on the bare rectangle the outer half of the line would be clipped
        // away.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        p.fillPath(path, fill_);
        // Stroked after the fill, which would otherwise cover the inner half of the line.
        if (outline_) {
            p.setPen(QPen(ColumnStyle::separator(palette()), 1));
            p.drawPath(path);
        }
    }

private:
    QColor fill_;
    double radius_;
    bool outline_;
};

// The pull-request badge: the number and its decoration on a pill of the badge's colour.
class BadgeButton : public QToolButton {
public:
    BadgeButton(QWidget* parent, QColor color) : QToolButton(parent), color_(color) {}

    // Leaves 4 pixels beside the text on the left and right and 1 above and below, in place of the
    // room a tool button would ask for. Text 30 wide in a font 12 high gives a pill of 38 by 14.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text()) + 8, fm.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 3, 3);
        // The 0.28 here is the same strength the text colour is worked out against below; change
        // both together, or the number may no longer stand out while hovered.
        p.fillPath(path, ColumnStyle::withAlpha(color_, underMouse() ? 0.28 : 0.18));
        // The words read on the tint at its strongest (hovered), laid over the header.
        p.setPen(boardColors::readableOnTint(color_, ColumnStyle::withAlpha(color_, 0.28), palette()));
        p.drawText(rect(), Qt::AlignCenter, text());
        // The style's own drawing is skipped altogether, so keyboard focus has to be marked here
        // or it would not show on the badge.
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1));
            p.drawPath(path);
        }
    }

private:
    QColor color_;
};

// Changes the text colour in a copy of the label's palette, leaving its other roles alone. The
// colour stays as set until someone sets another.
QLabel* label(QWidget* parent, const QString& name, const QString& text, const QFont& font, const QColor& color)
{
    auto* l = plainLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The text goes to the button as it is, so a caller passing a name that may hold "&" has to double
// it first, as the parent arrow does.
QToolButton* textButton(QWidget* parent, const QString& name, const QString& text, const QFont& font)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setFont(font);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// Sets both roles because buttons and labels take their text colour from different ones:
// ButtonText for a tool button, WindowText for a label. One helper can then tint the name label as
// well as the buttons.
void tintText(QWidget* w, const QColor& color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

// Double clicks on the name label; a drag from it drags the whole lane.
class NameLabel : public QLabel {
public:
    // Either callback may be empty, in which case the gesture does nothing. The label knows
    // nothing of lanes; what a double click or a drag means is decided by the column that builds
    // it.
    NameLabel(QWidget* parent, std::function<void()> onDoubleClick, std::function<void()> onDrag)
        : QLabel(parent), onDoubleClick_(std::move(onDoubleClick)), onDrag_(std::move(onDrag))
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        // Nothing of the label is used after this call, which may lead to a new header taking this
        // one's place.
        if (onDoubleClick_)
            onDoubleClick_();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            pressedAt_ = event->position().toPoint();
        QLabel::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The distance is the sideways and vertical parts added up. With a drag distance of 10, a
        // move of 6 right and 4 down makes 10 and starts the drag; 6 and 3 makes 9 and does not.
        if (pressedAt_ && (event->buttons() & Qt::LeftButton)
            && (event->position().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            // Forgotten before the callback runs, so one press starts at most one drag, even when
            // the drag swallows the release and this label never sees it.
            pressedAt_.reset();
            if (onDrag_)
                onDrag_();
            return;
        }
        QLabel::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Whichever button is released, a later move needs a new left press before it can drag.
        pressedAt_.reset();
        QLabel::mouseReleaseEvent(event);
    }
    // A name longer than the header has room for is cut in its middle where a part of it ends
    // ("release/…backport-conflict-materialization"), not clipped at the edge; the tooltip holds
    // it whole. The label's text stays the whole name.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        // The cut is worked out at each paint from the width there is now, so widening the column
        // brings the letters back without anyone touching the label. No mnemonic flag is passed,
        // so an "&" in a name is drawn as it stands.
        painter.drawText(area, int(alignment()) | Qt::TextSingleLine,
                         elideAtBoundary(fontMetrics(), text(), area.width(), Qt::ElideMiddle));
    }

private:
    std::function<void()> onDoubleClick_;
    std::function<void()> onDrag_;
    // Where the left button went down, in the label's own coordinates; empty when no press is
    // waiting to become a drag.
    std::optional<QPoint> pressedAt_;
};

} // namespace

// Replaces the whole header with one made from inputs_ and the view state the column keeps for
// itself (nameEdit_, routesEditor_, showsFiles_), so an open rename field comes back with its
// draft. Nothing is patched in place. layout_ must exist before the call, and so must list_ once
// there is an earlier header to replace.
void BookmarkColumn::buildHeader()
{
    // A control of the old header that has the keyboard hands it to its like in the new header (or
    // to the commits), instead of letting it wander off to whatever comes next in the window.
    QString focusedControl;
    if (QWidget* focus = QApplication::focusWidget(); header_ && focus && header_->isAncestorOf(focus)) {
        // The object name is the link between old and new: a focused "files" button is found again
        // as the new "files" button. A control that should keep the keyboard across a rebuild
        // therefore needs a name, the same one each time; without one, focus stays with the
        // commits.
        focusedControl = focus->objectName();
        list_->setFocus(Qt::OtherFocusReason);
    }
    // Runs as the function returns, when header_ is already the new header and has been shown. The
    // name it reads is declared above the guard, so it is still alive at that point.
    const auto restoreFocus = qScopeGuard([this, &focusedControl] {
        if (focusedControl.isEmpty())
            return;
        // A control may be missing from the new header, as "unpin" is once the lane is no longer
        // pinned, or it may have become disabled, and a disabled widget does not take focus.
        // Either way the commits, focused above, keep the keyboard.
        if (auto* control = header_->findChild<QWidget*>(focusedControl); control && control->isVisibleTo(this))
            control->setFocus(Qt::OtherFocusReason);
        refreshFocusFrame();
    });
    // The old field loses its event filter before it is hidden, so that the events hiding brings
    // about, such as losing focus, do not reach the column as if the user had left the field.
    if (header_) {
        // The old header may be on the stack (a click of one of its buttons led here); it goes
        // once control has returned to the event loop.
        if (nameField_)
            nameField_->removeEventFilter(this);
        // Taken out of the layout at once, since the old header lives on until the event loop runs
        // again and would otherwise hold its place beside the new one.
        layout_->removeWidget(header_);
        header_->hide();
        header_->deleteLater();
    }
    // The strip was a child of the old header and goes with it, so the pointer must not outlast
    // this point.
    routes_ = nullptr;
    headerStale_ = false;
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("columnHeader"));
    // The lane's menu, from a right click anywhere on the header or from the menu key while one of
    // its controls has the keys (see eventFilter: only the event tells the two apart).
    header_->installEventFilter(this);
    auto* v = new QVBoxLayout(header_);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(4);
    v->addWidget(buildHeaderLine(header_));
    v->addWidget(buildLaneLine(header_));
    v->addWidget(buildToolsLine(header_));
    if (inputs_.isTrunk)
        v->addWidget(buildTrunkBox(header_));
    if (inputs_.showsMergedBanner())
        v->addWidget(buildMergedBanner(header_));
    // The editor behind the strip belongs to the column and only its address is handed over. A
    // pattern being typed is thus not lost with the strip when the header is rebuilt.
    routes_ = new RoutingRulesStrip(&routesEditor_, header_);
    routes_->setObjectName(QStringLiteral("routes"));
    // The callback is looked up in inputs_ when the rules change, not captured now. Inputs that
    // compare equal bring new callbacks without a new header, and a captured copy would go on
    // calling the old one. The other handlers of this header follow the same rule.
    routes_->setRules(inputs_.routingRules, inputs_.bookmark.name, [this](const QList<FileRoutingRule>& rules) {
        if (inputs_.onSetRoutingRules)
            inputs_.onSetRoutingRules(rules);
    });
    // Inputs that arrived while a pattern was being edited have been held back; this is the moment
    // they can be shown.
    connect(routes_, &RoutingRulesStrip::editingFinished, this, [this] { applyPending(); });
    v->addWidget(routes_);
    if (!inputs_.conflictPartners.isEmpty())
        v->addWidget(buildConflictLine(header_));
    // Position 0 keeps the header on top, whatever the layout already holds.
    layout_->insertWidget(0, header_);
    // Shown now rather than on the next turn of the event loop, so the new header is whole at once.
    header_->show();
}

namespace {

// The palette of a check box on the board. The toolkit's style draws an unticked box's border
// from the window colour darkened, barely apart from the column, and on a dark window fills it
// with the near-black base colour: a black square. Here the border is most of the way to the
// text colour in both schemes, and a dark box is a grey a little lighter than the column.
QPalette checkBoxPalette(const QPalette& palette)
{
    const bool dark = ColumnStyle::isDark(palette);
    // Goes from a at 0 to b at 1, channel by channel, and drops any transparency. From 0.2 to 1.0
    // at 0.25, a channel comes out at 0.4.
    const auto mix = [](const QColor& a, const QColor& b, double t) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t));
    };
    QPalette box = palette;
    // The three groups are worked out from their own colours, so a disabled box keeps the fainter
    // look its palette gives it.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor window = palette.color(group, QPalette::Window);
        const QColor text = palette.color(group, QPalette::WindowText);
        // A light box keeps the palette's own base colour; only the dark scheme needs another
        // fill.
        if (dark)
            box.setColor(group, QPalette::Base, mix(window, text, 0.25));
        // The style darkens this colour by as much for the border.
        box.setColor(group, QPalette::Window, mix(window, text, 0.75).lighter(140));
    }
    return box;
}

} // namespace

// What stands on the line depends on the kind of lane: a working copy gets neither the inclusion
// box nor a close button, even when onClose is set. The name or its rename field has the only
// stretch, so it takes the width the buttons and marks leave over. The line belongs to the parent;
// the caller puts it in a layout.
QWidget* BookmarkColumn::buildHeaderLine(QWidget* parent)
{
    const QPalette& pal = palette();
    auto* line = new QWidget(parent);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const LaneKind kind = inputs_.laneKind();
    const QFont caption2 = ColumnStyle::caption2(font());

    if (kind != LaneKind::workingCopy) {
        auto* box = new QCheckBox(line);
        box->setObjectName(QStringLiteral("inclusion"));
        box->setPalette(checkBoxPalette(pal));
        box->setChecked(inputs_.isEnabled);
        box->setEnabled(ColumnTexts::isInclusionToggleEnabled(inputs_));
        box->setToolTip(plainTooltip(ColumnTexts::inclusionHelp(inputs_.inclusionRole)));
        box->setAccessibleName(QStringLiteral("Include in the selected working copy"));
        // A click has already flipped the box by the time this runs, so the mark is put back
        // first. If isEnabled is false, the click ticks the box, this unticks it, and the tick
        // shows for good only when new inputs say so. Setting the mark does not emit clicked, so
        // the handler does not call itself.
        connect(box, &QCheckBox::clicked, this, [this, box] {
            // The mark follows the inputs, not the click.
            box->setChecked(inputs_.isEnabled);
            if (inputs_.onToggle)
                inputs_.onToggle();
        });
        h->addWidget(box);
        if (inputs_.inclusionRole.as<BookmarkInclusionRole::Inherited>()) {
            auto* link = new QLabel(line);
            link->setObjectName(QStringLiteral("inclusionLink"));
            // Drawn at the screen's pixel ratio, so the glyph stays sharp where one unit covers
            // several pixels.
            link->setPixmap(ColumnStyle::glyphIcon(ColumnStyle::Glyph::link, ColumnStyle::tone(ColumnTone::secondary, pal))
                                .pixmap(QSize(14, 14), devicePixelRatioF()));
            link->setToolTip(plainTooltip(ColumnTexts::inclusionHelp(inputs_.inclusionRole)));
            h->addWidget(link);
        }
    }

    // While a rename is open the field stands in for the label. It starts from the draft rather
    // than the bookmark's name, so a rebuild in the middle of typing, by the files button for
    // example, keeps the text.
    if (nameEdit_.isOpen()) {
        auto* field = new QLineEdit(nameEdit_.draft(), line);
        field->setObjectName(QStringLiteral("renameField"));
        field->setPlaceholderText(QStringLiteral("Bookmark name"));
        field->setFont(ColumnStyle::headline(font()));
        field->setFrame(false);
        // Undone in buildHeader when this field's header is replaced; the two belong together.
        field->installEventFilter(this);
        // Follows only the user's own edits; text set by code does not emit this signal and so
        // leaves the draft alone.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { nameEdit_.setDraft(text); });
        connect(field, &QLineEdit::returnPressed, this,
                [this] { commitRename(nameEdit_.submit(inputs_.bookmark.name)); });
        if (nameEdit_.isUnsaved()) {
            field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; }")
                                     .arg(ColumnStyle::tone(ColumnTone::orange, pal).name()));
            field->setToolTip(QStringLiteral("Unsaved \u2014 press Return to keep this name, Escape to discard it"));
        }
        nameField_ = field;
        h->addWidget(field, 1);
    } else {
        // The field of the old header may still be waiting for its deletion, so the pointer is
        // cleared by hand rather than left to clear itself later.
        nameField_.clear();
        // A double click on a one-off lane asks to make a bookmark of it, on a bookmark lane it
        // opens the rename field, and on a working copy it does nothing. The drag is passed on for
        // each kind of lane; what it may carry is decided when it starts.
        auto* name = new NameLabel(line, [this, kind] {
            if (kind == LaneKind::oneOff) {
                if (inputs_.onPromoteOneOff)
                    inputs_.onPromoteOneOff();
            } else if (kind == LaneKind::bookmark) {
                beginRename();
            }
        }, [this] { startLaneDrag(); });
        name->setObjectName(QStringLiteral("name"));
        name->setTextFormat(Qt::PlainText);
        // The whole name, uncut: shortening is left to the label's painting, so the text never has
        // to be set again when the width changes.
        name->setText(inputs_.bookmark.name);
        name->setFont(ColumnStyle::headline(font()));
        name->setToolTip(plainTooltip(ColumnTexts::nameHelp(inputs_)));
        name->setMinimumWidth(20);
        // The length of the name has no say in the layout, so a long one is shortened instead of
        // pushing the buttons out or widening the column. The minimum of 20 keeps a trace of it in
        // a very narrow line.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        tintText(name, ColumnStyle::tone(ColumnTexts::isNameDimmed(inputs_) ? ColumnTone::secondary : ColumnTone::primary, pal));
        h->addWidget(name, 1);
    }

    auto* copy = ColumnStyle::iconButton(line, QStringLiteral("copyName"), QStringLiteral("edit-copy"),
                                         ColumnStyle::Glyph::copy, ColumnTexts::copyHelp());
    copy->setToolTip(ColumnTexts::copyHelp());
    copy->setFont(caption2);
    // Copies the name in the inputs, whole even when the label shows it shortened. During a rename
    // that is still the old name, not the draft.
    connect(copy, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(inputs_.bookmark.name); });
    h->addWidget(copy);

    if (kind == LaneKind::bookmark && !inputs_.workspacePlacements.isEmpty()) {
        auto* menuButton = ColumnStyle::iconButton(line, QStringLiteral("workspaces"), QStringLiteral("view-grid"),
                                                   ColumnStyle::Glyph::workspaces, QStringLiteral("Working copies"));
        menuButton->setToolTip(plainTooltip(ColumnTexts::workspaceMenuHelp(inputs_.bookmark.name)));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(menuButton);
        menu->setToolTipsVisible(true);
        // Filled each time it opens, so the entries match the inputs of that moment and not those
        // the header was built from. Clearing first keeps the entries of the last opening from
        // piling up.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            for (const auto& e : ColumnMenus::workspaceItems(inputs_)) {
                // A menu reads a single "&" as a shortcut mark, so "a&b" is passed as "a&&b" to be
                // shown as "a&b".
                QAction* a = menu->addAction(QString(e.title).replace('&', QStringLiteral("&&")));
                // An entry is checkable only when it is checked, so the others show no empty check
                // box.
                a->setCheckable(e.checked);
                a->setChecked(e.checked);
                a->setEnabled(e.enabled);
                a->setToolTip(plainTooltip(e.help));
                // Copied because the list of entries is gone by the time an action fires. It is
                // called without a test, so an enabled entry has to carry something to run.
                const auto run = e.run;
                connect(a, &QAction::triggered, this, [run] { run(); });
            }
        });
        menuButton->setMenu(menu);
        h->addWidget(menuButton);
    }
    if (inputs_.bookmark.isDivergent) {
        auto* d = label(line, QStringLiteral("divergent"), QStringLiteral("\u22d4"), ColumnStyle::caption(font()),
                        ColumnStyle::tone(ColumnTone::orange, pal));
        d->setToolTip(plainTooltip(ColumnTexts::divergenceHelp(inputs_.bookmark.name)));
        h->addWidget(d);
    }
    if (inputs_.bookmark.hasConflict) {
        auto* c = label(line, QStringLiteral("conflicted"), QStringLiteral("\u26a0"), ColumnStyle::caption(font()),
                        ColumnStyle::tone(ColumnTone::red, pal));
        c->setToolTip(ColumnTexts::conflictHelp());
        h->addWidget(c);
    }
    if (inputs_.onClose && kind != LaneKind::workingCopy) {
        auto* close = ColumnStyle::iconButton(line, QStringLiteral("close"), QStringLiteral("window-close"),
                                              ColumnStyle::Glyph::close, QStringLiteral("Close bookmark column"));
        close->setToolTip(ColumnTexts::closeHelp());
        close->setFixedSize(18, 18);
        close->setFont(caption2);
        // Tested again on the click, although the button is only made when onClose is set: the
        // callbacks can be replaced after the button was built.
        connect(close, &QToolButton::clicked, this, [this] {
            if (inputs_.onClose)
                inputs_.onClose();
        });
        h->addWidget(close);
    }
    return line;
}

QWidget* BookmarkColumn::buildLaneLine(QWidget* parent)
{
    const QPalette& pal = palette();
    auto* line = new QWidget(parent);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    QFont medium = ColumnStyle::caption2(font());
    medium.setWeight(QFont::Medium);
    const QColor secondary = ColumnStyle::tone(ColumnTone::secondary, pal);
    // Working copies and one-off lanes say what they are in words. A bookmark lane shows the
    // bookmark it stands on instead, and nothing at all when there is no such text.
    switch (inputs_.laneKind()) {
    case LaneKind::workingCopy: h->addWidget(label(line, QStringLiteral("laneKind"), QStringLiteral("working copy"), medium, secondary)); break;
    case LaneKind::oneOff: {
        h->addWidget(label(line, QStringLiteral("laneKind"), QStringLiteral("one-off"), medium, secondary));
        auto* promote = textButton(line, QStringLiteral("promote"), QStringLiteral("name\u2026"), ColumnStyle::caption2(font()));
        promote->setToolTip(QStringLiteral("Create a real bookmark at this branch tip"));
        connect(promote, &QToolButton::clicked, this, [this] {
            if (inputs_.onPromoteOneOff)
                inputs_.onPromoteOneOff();
        });
        h->addWidget(promote);
        break;
    }
    case LaneKind::bookmark:
        if (const auto parentText = ColumnTexts::parentArrowText(inputs_)) {
            // The bookmark this lane stands on: a click brings its column to view, so a base that
            // no workspace shows is still one click away.
            // A button reads "&" as a shortcut mark; a bookmark name may hold one.
            auto* arrow = textButton(line, QStringLiteral("parentArrow"),
                                     QStringLiteral("\u2192 ") + QString(*parentText).replace(u'&', QStringLiteral("&&")),
                                     ColumnStyle::caption2(font()));
            tintText(arrow, secondary);
            arrow->setToolTip(plainTooltip(ColumnTexts::parentArrowHelp(*parentText)));
            arrow->setAccessibleName(ColumnTexts::parentArrowHelp(*parentText));
            arrow->setCursor(Qt::PointingHandCursor);
            connect(arrow, &QToolButton::clicked, this, [this] {
                if (inputs_.onRevealParent)
                    inputs_.onRevealParent();
            });
            h->addWidget(arrow);
        }
        break;
    }
    // Takes up the free width, so the badge sits at the right edge even when the left side is
    // empty.
    h->addStretch(1);
    // showsPRBadge must be true only when there is a pull request, since pr is dereferenced below
    // without another test.
    if (inputs_.laneKind() == LaneKind::bookmark && ColumnTexts::showsPRBadge(inputs_.pr)) {
        auto* badge = new BadgeButton(line, ColumnStyle::tone(ColumnTexts::badgeColor(*inputs_.pr), pal));
        badge->setObjectName(QStringLiteral("prBadge"));
        badge->setText(ColumnTexts::badgeLabel(*inputs_.pr));
        badge->setFont(ColumnStyle::caption2(font()));
        badge->setToolTip(plainTooltip(ColumnTexts::badgeTooltip(*inputs_.pr)));
        badge->setAccessibleName(ColumnTexts::badgeTooltip(*inputs_.pr));
        badge->setFocusPolicy(Qt::TabFocus);
        connect(badge, &QToolButton::clicked, this, [this] { reportAction(BookmarkAction::Simple::viewPR); });
        h->addWidget(badge);
    }
    return line;
}

// The left side says how the lane stands and what can be done about it, the right side holds the
// files switch. Only bookmark lanes get the sync state and its two buttons, and the diff button
// needs a selection store to work on.
QWidget* BookmarkColumn::buildToolsLine(QWidget* parent)
{
    const QPalette& pal = palette();
    auto* line = new QWidget(parent);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    const QFont caption = ColumnStyle::caption(font());

    // The diff button: shows or hides the diff column beside this column.
    if (inputs_.selection) {
        auto* diff = new ColumnDiffButton(inputs_.selection, inputs_.columnIdentity(), [this] {
            if (inputs_.onSelect)
                inputs_.onSelect();
        }, true, line);
        diff->setObjectName(QStringLiteral("diff"));
        // The label never gives way: the sync state beside it does.
        diff->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        h->addWidget(diff);
    }

    // Where a bookmark lane stands against its remote, with the push and sync it calls for.
    if (inputs_.laneKind() == LaneKind::bookmark) {
        const auto sync = ColumnTexts::syncPresentation(inputs_.bookmark);
        auto* state = label(line, QStringLiteral("syncState"), sync.text, ColumnStyle::caption2(font()),
                            ColumnStyle::tone(sync.tone, pal));
        state->setToolTip(plainTooltip(sync.help));
        // An explicit minimum overrides the width the label would insist on for its text, so this
        // is the part that shrinks when the line is tight. It has to be 1, as 0 would count as not
        // set and bring the text's width back.
        state->setMinimumWidth(1);
        h->addWidget(state);
        auto* push = ColumnStyle::iconButton(line, QStringLiteral("push"), QStringLiteral("go-up"), ColumnStyle::Glyph::push,
                                             sync.pushTitle);
        push->setToolTip(plainTooltip(sync.pushHelp));
        // Besides something to push there must be a handler for it, or the button would look
        // usable and do nothing. The test is made once, when the header is built.
        push->setEnabled(sync.pushEnabled && bool(inputs_.onContextAction));
        connect(push, &QToolButton::clicked, this, [this] { reportAction(BookmarkAction::Simple::push); });
        h->addWidget(push);
        auto* pull = ColumnStyle::iconButton(line, QStringLiteral("sync"), QStringLiteral("view-refresh"),
                                             ColumnStyle::Glyph::sync, QStringLiteral("Sync with the remote"));
        pull->setToolTip(sync.syncEnabled ? QStringLiteral("Bring in the remote's commits")
                                          : QStringLiteral("Nothing to bring in from the remote"));
        pull->setEnabled(sync.syncEnabled && bool(inputs_.onContextAction));
        connect(pull, &QToolButton::clicked, this, [this] { reportAction(BookmarkAction::Simple::sync); });
        h->addWidget(pull);
        // A layout has a single spacing, so this closes up the whole line, including the gap
        // between the diff button and the sync state. Other lanes keep the 10 set above.
        h->setSpacing(4);
    }
    h->addStretch(1);

    auto* files = ColumnStyle::iconButton(line, QStringLiteral("files"), QStringLiteral("view-list-details"),
                                          ColumnStyle::Glyph::files, QStringLiteral("Changed files"));
    files->setFont(caption);
    // Only the column's own glyph is recoloured; when the icon theme has this icon, it is left as
    // it is.
    if (showsFiles_ && QIcon::fromTheme(QStringLiteral("view-list-details")).isNull())
        files->setIcon(ColumnStyle::glyphIcon(ColumnStyle::Glyph::files, ColumnStyle::tone(ColumnTone::accent, pal)));
    files->setToolTip(showsFiles_ ? QStringLiteral("Hide per-commit file lists")
                                  : QStringLiteral("Show each commit's changed files with +/\u2212 line counts"));
    tintText(files, ColumnStyle::tone(showsFiles_ ? ColumnTone::accent : ColumnTone::secondary, pal));
    files->setCheckable(true);
    files->setChecked(showsFiles_);
    // The order matters: the model and the delegate's context must know the new state before the
    // list lays out its rows again, or the cards would be measured for the old one. The header
    // comes last and replaces this very button. The new one takes its tick, tint and tooltip from
    // showsFiles_, and the keyboard too if the old one had it.
    connect(files, &QToolButton::clicked, this, [this] {
        showsFiles_ = !showsFiles_;
        // The cards list their files (loaded once per commit while they are shown).
        model_->setShowsFiles(showsFiles_);
        updateDelegateContext();
        list_->doItemsLayout();
        buildHeader();
    });
    h->addWidget(files);
    return line;
}

// Shown on the trunk's lane only. The pill stands at the left; the summary, the time of the last
// fetch and the rebase button are stacked beside it, the last two only when the inputs supply
// them.
QWidget* BookmarkColumn::buildTrunkBox(QWidget* parent)
{
    const QPalette& pal = palette();
    auto* box = new TintFrame(parent, Qt::transparent, 4, true);
    box->setObjectName(QStringLiteral("trunkBox"));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(6, 6, 6, 6);
    h->setSpacing(6);
    h->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QFont bold = ColumnStyle::caption2(font());
    bold.setBold(true);
    auto* pill = new TintFrame(box, ColumnStyle::withAlpha(ColumnStyle::tone(ColumnTone::tertiary, pal), 0.3), 3);
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(4, 1, 4, 1);
    pillLayout->addWidget(label(pill, QStringLiteral("pinnedPill"), QStringLiteral("PINNED"), bold,
                                ColumnStyle::tone(ColumnTone::secondary, pal)));
    h->addWidget(pill, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setSpacing(1);
    QFont mono = readableChrome::fixedFont();
    // Brings the fixed-width font to the size of the small text around it. The size is read in
    // points, so caption2 has to be a font sized in points.
    mono.setPointSizeF(ColumnStyle::caption2(font()).pointSizeF());
    auto* summary = label(box, QStringLiteral("trunkSummary"), ColumnTexts::pinnedRemoteSummary(inputs_), mono,
                          ColumnStyle::tone(ColumnTone::primary, pal));
    right->addWidget(summary);
    auto* row = new QVBoxLayout;
    row->setSpacing(1);
    if (inputs_.fetchRelativeTime)
        row->addWidget(label(box, QStringLiteral("fetched"), "fetched " + *inputs_.fetchRelativeTime,
                             ColumnStyle::caption2(font()), ColumnStyle::tone(ColumnTone::tertiary, pal)));
    if (inputs_.onAdvanceTrunk) {
        auto* advance = textButton(box, QStringLiteral("advanceTrunk"), QStringLiteral("Rebase Local Stacks\u2026"),
                                   ColumnStyle::caption2(font()));
        tintText(advance, ColumnStyle::tone(ColumnTone::accent, pal));
        connect(advance, &QToolButton::clicked, this, [this] {
            if (inputs_.onAdvanceTrunk)
                inputs_.onAdvanceTrunk();
        });
        row->addWidget(advance, 0, Qt::AlignLeft);
    }
    right->addLayout(row);
    h->addLayout(right, 1);
    return box;
}

QWidget* BookmarkColumn::buildMergedBanner(QWidget* parent)
{
    const QPalette& pal = palette();
    const QColor green = ColumnStyle::tone(ColumnTone::green, pal);
    auto* banner = new TintFrame(parent, ColumnStyle::withAlpha(green, 0.1), 4);
    banner->setObjectName(QStringLiteral("mergedBanner"));
    auto* h = new QHBoxLayout(banner);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(4);
    h->addWidget(label(banner, QStringLiteral("mergedIcon"), QStringLiteral("\u2935"), ColumnStyle::caption2(font()), green));
    h->addWidget(label(banner, QStringLiteral("mergedText"), ColumnTexts::mergedBannerText(inputs_),
                       ColumnStyle::caption2(font()), ColumnStyle::tone(ColumnTone::secondary, pal)));
    h->addStretch(1);
    // The action is a toggle, so the button is offered only while the lane is pinned; on any other
    // lane it would pin instead.
    if (inputs_.isPinned) {
        auto* unpin = textButton(banner, QStringLiteral("unpin"), QStringLiteral("Unpin"), ColumnStyle::caption2(font()));
        unpin->setToolTip(ColumnTexts::unpinHelp());
        connect(unpin, &QToolButton::clicked, this, [this] { reportAction(BookmarkAction::Simple::togglePinned); });
        h->addWidget(unpin);
    }
    return banner;
}

QWidget* BookmarkColumn::buildConflictLine(QWidget* parent)
{
    const QPalette& pal = palette();
    const QColor red = ColumnStyle::tone(ColumnTone::red, pal);
    // The 0.1 is also given to readableOnTint for the text below. The two must stay equal, or the
    // text colour is chosen for a background that is not there.
    auto* line = new TintFrame(parent, ColumnStyle::withAlpha(red, 0.1), 4);
    line->setObjectName(QStringLiteral("conflictLine"));
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(4);
    h->addWidget(label(line, QStringLiteral("conflictIcon"), QStringLiteral("\u26a0"), ColumnStyle::caption2(font()), red));
    // The words stand on the banner's red tint, a shade further from the window than the header.
    auto* text = label(line, QStringLiteral("conflictText"), ColumnTexts::conflictLine(inputs_.conflictPartners),
                       ColumnStyle::caption2(font()),
                       boardColors::readableOnTint(red, ColumnStyle::withAlpha(red, 0.1), pal));
    // A long list of partners does not widen the column: the text takes what is left beside the
    // icon and the button, and Resolve keeps its full width.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(text, 1);
    auto* resolve = textButton(line, QStringLiteral("resolve"), QStringLiteral("Resolve"), ColumnStyle::caption2(font()));
    connect(resolve, &QToolButton::clicked, this, [this] {
        if (inputs_.onResolveConflict)
            inputs_.onResolveConflict();
    });
    h->addWidget(resolve);
    return line;
}

} // namespace kelvo
