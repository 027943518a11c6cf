#include "app/receipts/ReceiptItemsView.h"
#include "app/shell/ReadableChrome.h"

#include "app/board/BoardColors.h"
#include "app/links/CommitDescriptionText.h"
#include "app/shell/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

const char* const toneProperty = "receiptTone";
const char* const styleProperty = "receiptStyle";

// Keeps a row's colour and font in step with the palette and font it inherits: a row built
// before the window turned dark, or built inside a group opened later, follows the window.
class RowStyleKeeper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (!busy_ && (type == QEvent::ParentChange || type == QEvent::PaletteChange) && watched->isWidgetType()) {
            auto* label = static_cast<QLabel*>(watched);
            busy_ = true;
            ReceiptItemsView::restyle(label, ReceiptLine{{},
                                                         static_cast<ReceiptLine::Tone>(label->property(toneProperty).toInt()),
                                                         static_cast<ReceiptLine::Style>(label->property(styleProperty).toInt())});
            busy_ = false;
        }
        return false;
    }

private:
    bool busy_ = false;
};

RowStyleKeeper* rowStyleKeeper()
{
    static RowStyleKeeper* keeper = new RowStyleKeeper(QCoreApplication::instance());
    return keeper;
}

// Where a row may break inside a long word: invisible, and taken out of every copy.
constexpr char16_t lineBreakChance = u'\u200B';

QString withoutBreakChances(QString text)
{
    return text.remove(QChar(lineBreakChance));
}

// jj's operation IDs are one word of 128 characters, wider than any sheet, and a label wraps only
// between words. Such a word gets a break chance every few characters, so that it wraps at the
// row's edge and shows whole instead of being cut there.
QString withBreakChances(const QString& text)
{
    static const QRegularExpression longWord(QStringLiteral("\\S{40,}"));
    QString shown;
    qsizetype done = 0;
    QRegularExpressionMatchIterator words = longWord.globalMatch(text);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        shown += text.mid(done, word.capturedStart() - done);
        const QString piece = word.captured();
        for (qsizetype at = 0; at < piece.size(); at += 4) {
            if (at > 0)
                shown += QChar(lineBreakChance);
            shown += piece.mid(at, 4);
        }
        done = word.capturedEnd();
    }
    return shown + text.mid(done);
}

// Copies from a row with break chances copy its text without them: by the copy key, by the
// context menu and by the selection that X11 pastes with the middle button.
class BreakChanceCopier : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label)
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && label->hasSelectedText()) {
                if (event->type() == QEvent::KeyPress)
                    QGuiApplication::clipboard()->setText(withoutBreakChances(label->selectedText()));
                event->accept();
                return true;
            }
            return false;
        case QEvent::ContextMenu: {
            QMenu menu(label);
            QAction* copy = menu.addAction(QObject::tr("Copy"));
            copy->setEnabled(label->hasSelectedText());
            QObject::connect(copy, &QAction::triggered, label, [label] {
                QGuiApplication::clipboard()->setText(withoutBreakChances(label->selectedText()));
            });
            QAction* all = menu.addAction(QObject::tr("Select All"));
            QObject::connect(all, &QAction::triggered, label, [label] { label->setSelection(0, int(label->text().size())); });
            menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        case QEvent::MouseButtonRelease:
            QTimer::singleShot(0, label, [] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                if (!clipboard->supportsSelection() || !clipboard->ownsSelection())
                    return;
                const QString selected = clipboard->text(QClipboard::Selection);
                if (selected.contains(QChar(lineBreakChance)))
                    clipboard->setText(withoutBreakChances(selected), QClipboard::Selection);
            });
            return false;
        default:
            return false;
        }
    }
};

BreakChanceCopier* breakChanceCopier()
{
    static BreakChanceCopier* copier = new BreakChanceCopier(QCoreApplication::instance());
    return copier;
}

} // namespace

// --- DisclosureGroup ------------------------------------------------------------------------------

DisclosureGroup::DisclosureGroup(const QString& label, std::function<QWidget*(QWidget*)> buildContent, QWidget* parent)
    : QWidget(parent), build_(std::move(buildContent))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    toggle_ = new QToolButton(this);
    toggle_->setText(label);
    toggle_->setAccessibleName(label);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setAutoRaise(true);
    toggle_->setFocusPolicy(Qt::StrongFocus);
    layout_->addWidget(toggle_, 0, Qt::AlignLeft);
    connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
}

QString DisclosureGroup::label() const
{
    return toggle_->text();
}

void DisclosureGroup::setLabel(const QString& label)
{
    toggle_->setText(label);
    toggle_->setAccessibleName(label);
}

void DisclosureGroup::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (expanded && !content_ && build_) {
        // Indented under the triangle, as the content of a group.
        auto* indent = new QWidget(this);
        auto* row = new QHBoxLayout(indent);
        row->setContentsMargins(18, 0, 0, 0);
        content_ = build_(indent);
        if (content_) {
            row->addWidget(content_);
            layout_->addWidget(indent);
        } else {
            delete indent;
        }
    }
    if (content_ && content_->parentWidget())
        content_->parentWidget()->setVisible(expanded);
    emit expandedChanged(expanded);
}

// --- ReceiptItemsView -----------------------------------------------------------------------------

ReceiptItemsView::ReceiptItemsView(QWidget* parent, int spacing) : QWidget(parent), spacing_(spacing)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Rows keep their height; a taller view leaves the room below them.
    layout_->addStretch(1);
}

QFont ReceiptItemsView::styleFont(ReceiptLine::Style style, const QFont& base)
{
    using Style = ReceiptLine::Style;
    QFont font = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    switch (style) {
    case Style::body:
        break;
    case Style::caption:
        font.setPointSizeF(size * 0.9);
        break;
    case Style::headline:
        font.setBold(true);
        break;
    case Style::bold:
        font.setPointSizeF(size * 0.9);
        font.setBold(true);
        break;
    case Style::smallCaption:
        font.setPointSizeF(size * 0.8);
        break;
    case Style::monospace:
        font = readableChrome::fixedFont();
        font.setPointSizeF(size * 0.9);
        break;
    }
    return font;
}

QColor ReceiptItemsView::toneColor(ReceiptLine::Tone tone, const QPalette& palette)
{
    using Tone = ReceiptLine::Tone;
    switch (tone) {
    case Tone::normal:
        return palette.color(QPalette::WindowText);
    case Tone::error:
        return boardColors::red(palette);
    case Tone::warning:
        return boardColors::orange(palette);
    case Tone::secondary:
        return boardColors::secondary(palette);
    case Tone::accent:
        // The accent as words on the sheet: a plain accent reads at about 3:1.
        return boardColors::readableTextOn(boardColors::tint(palette), palette.color(QPalette::Window));
    }
    return palette.color(QPalette::WindowText);
}

void ReceiptItemsView::restyle(QLabel* label, const ReceiptLine& line)
{
    const QWidget* parent = label->parentWidget();
    label->setFont(styleFont(line.style, parent ? parent->font() : QApplication::font()));
    // The colours of an enabled row, also when the row is built inside a disabled sheet; a
    // disabled row keeps the palette's dimmed text.
    QPalette inherited = parent ? parent->palette() : QApplication::palette();
    const QColor disabled = inherited.color(QPalette::Disabled, QPalette::WindowText);
    inherited.setCurrentColorGroup(QPalette::Active);
    // Only the text colour is the row's own; every other role stays inherited.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, toneColor(line.tone, inherited));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, toneColor(line.tone, inherited));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    label->setPalette(palette);
}

QLabel* ReceiptItemsView::makeLabel(const ReceiptLine& line, QWidget* parent)
{
    QLabel* label = nullptr;
    if (line.links) {
        label = new CommitDescriptionText(line.text, parent);
    } else {
        label = new QLabel(parent);
        // Texts from records are shown as they are, never as markup.
        label->setTextFormat(Qt::PlainText);
        const QString shown = withBreakChances(line.text);
        label->setText(shown);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        if (shown != line.text) {
            label->setToolTip(plainTooltip(line.text));
            label->setAccessibleName(line.text);
            label->installEventFilter(breakChanceCopier());
        }
    }
    label->setWordWrap(true);
    // A wrapped label asks for its longest word as its least width: a long word that cannot break
    // (a link's) would widen every row instead of wrapping at the sheet's edge.
    label->setMinimumWidth(1);
    label->setProperty(toneProperty, static_cast<int>(line.tone));
    label->setProperty(styleProperty, static_cast<int>(line.style));
    restyle(label, line);
    label->installEventFilter(rowStyleKeeper());
    return label;
}

void ReceiptItemsView::setItems(const ReceiptItems& items)
{
    if (body_ && items == items_)
        return;
    for (DisclosureGroup* group : groups())
        if (group->isExpanded())
            openGroups_.insert(group->label());
        else
            openGroups_.erase(group->label());
    items_ = items;
    rebuild();
}

void ReceiptItemsView::rebuild()
{
    if (body_) {
        layout_->removeWidget(body_);
        delete body_;
    }
    body_ = buildRows(items_, this);
    layout_->insertWidget(0, body_);
}

QWidget* ReceiptItemsView::buildRows(const ReceiptItems& items, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing_);
    for (const ReceiptItem& item : items) {
        if (item.isGroup()) {
            const ReceiptItems children = item.children;
            auto* group = new DisclosureGroup(
                *item.groupLabel, [this, children](QWidget* parent) { return buildRows(children, parent); }, box);
            group->toggleButton()->setFont(styleFont(item.line.style, this->font()));
            column->addWidget(group);
            if (openGroups_.count(*item.groupLabel))
                group->setExpanded(true);
        } else {
            column->addWidget(makeLabel(item.line, box));
        }
    }
    return box;
}

QList<DisclosureGroup*> ReceiptItemsView::groups() const
{
    return body_ ? body_->findChildren<DisclosureGroup*>() : QList<DisclosureGroup*>{};
}

std::vector<ReceiptLine> ReceiptItemsView::shownLines() const
{
    std::vector<ReceiptLine> lines;
    const std::function<void(const ReceiptItems&, const QWidget*)> walk = [&](const ReceiptItems& items,
                                                                             const QWidget* box) {
        // Groups appear in the box's layout in the order of the items.
        QList<DisclosureGroup*> groups = box ? box->findChildren<DisclosureGroup*>(Qt::FindDirectChildrenOnly)
                                             : QList<DisclosureGroup*>{};
        int g = 0;
        for (const ReceiptItem& item : items) {
            lines.push_back(item.line);
            if (!item.isGroup())
                continue;
            DisclosureGroup* group = g < groups.size() ? groups[g++] : nullptr;
            if (group && group->isExpanded() && group->content())
                walk(item.children, group->content());
        }
    };
    walk(items_, body_);
    return lines;
}

QStringList ReceiptItemsView::shownTexts() const
{
    QStringList texts;
    for (const ReceiptLine& line : shownLines())
        texts.append(line.text);
    return texts;
}

} // namespace kelvo
