#include "app/receipts/ReceiptItemsView.h"

#include "app/board/BoardColors.h"
#include "app/links/CommitDescriptionText.h"
#include "app/shell/PlainText.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QRegularExpression>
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
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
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
        return boardColors::tint(palette);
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
        label->setText(line.text);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    label->setWordWrap(true);
    // jj's operation IDs are one word of 128 characters, wider than any sheet. A wrapped label asks
    // for its longest word as its least width, so one such line would widen every row and the
    // sentences beside it would run off the sheet's edge instead of wrapping. The long word is cut at
    // its own row's edge instead; the row stays selectable and its tooltip holds it whole.
    label->setMinimumWidth(1);
    static const QRegularExpression longWord(QStringLiteral("\\S{40,}"));
    if (!line.links && line.text.contains(longWord))
        label->setToolTip(plainTooltip(line.text));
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
