#include "app/sheets/FullRowDisclosureGroup.h"

#include "app/board/BoardColors.h"
#include "app/board/ColumnStyle.h"
#include "app/sheets/SheetParts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// The chevron that points right while collapsed and down while expanded.
class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(10, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setDown(bool down)
    {
        down_ = down;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(down_ ? 90 : 0);
        p.setPen(QPen(boardColors::secondary(palette()), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(-2, -4), QPointF(2, 0), QPointF(-2, 4)}));
    }

private:
    bool down_ = false;
};

const QLatin1String headerName("fullRowDisclosureHeader");

class Header : public QAbstractButton {
public:
    Header(FullRowDisclosureGroup* group, QWidget* label, bool fullRow)
        : QAbstractButton(group)
        , group_(group)
        , fullRow_(fullRow)
    {
        // Named before anything can ask about it: the accessibility factory knows it by its name.
        setObjectName(headerName);
        auto* row = new QHBoxLayout(this);
        row->setSpacing(fullRow ? 10 : 6);
        if (fullRow)
            row->setContentsMargins(14, 10, 14, 10);
        else
            row->setContentsMargins(0, 2, 0, 2);
        chevron_ = new Chevron(this);
        row->addWidget(chevron_, 0, Qt::AlignVCenter);
        row->addWidget(label, fullRow ? 1 : 0);
        if (!fullRow)
            row->addStretch(1);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(fullRow ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
        if (fullRow)
            setAccessibleDescription(FullRowDisclosureGroup::fullRowHint());
    }
    void setExpanded(bool expanded) { chevron_->setDown(expanded); }
    bool isHovered() const { return hovered_; }
    FullRowDisclosureGroup* group() const { return group_; }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (fullRow_ && hovered_) {
            p.setPen(Qt::NoPen);
            p.setBrush(boardColors::withAlpha(boardColors::primary(palette()), 0.07));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        // Reached by Tab, the row says so: it has no frame of its own to draw.
        if (hasFocus())
            ColumnStyle::paintFocusFrame(p, QRectF(rect()), palette(), 6);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        hovered_ = true;
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        hovered_ = false;
        update();
    }
    // The whole row is the button, not only the chevron and the label's text.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    FullRowDisclosureGroup* group_;
    bool fullRow_;
    Chevron* chevron_ = nullptr;
    bool hovered_ = false;
};

// Tells assistive technologies whether the group is open; the chevron is drawn, not announced.
class HeaderAccessible : public QAccessibleWidget {
public:
    explicit HeaderAccessible(Header* header)
        : QAccessibleWidget(header, QAccessible::Button)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        auto* header = static_cast<Header*>(widget());
        if (t == QAccessible::Value)
            return header->group()->accessibleValue();
        if (t == QAccessible::Name && header->accessibleName().isEmpty()) {
            QStringList texts;
            for (const QLabel* label : header->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
            return texts.join(QLatin1Char(' '));
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        const bool open = static_cast<Header*>(widget())->group()->isExpanded();
        s.expanded = open;
        s.collapsed = !open;
        return s;
    }
};

// Qt asks every installed factory about every object it meets, the web engine's among them, whose
// classes carry no C++ type information: a dynamic_cast there faults. A header is known by what Qt
// itself can tell of any object: the class name its meta-object gives (Header declares none of its
// own, so it is its base's), its name, and the group it belongs to.
QAccessibleInterface* headerFactory(const QString& className, QObject* object)
{
    if (!object || className != QLatin1String("QAbstractButton") || object->objectName() != headerName ||
        !qobject_cast<FullRowDisclosureGroup*>(object->parent()))
        return nullptr;
    return new HeaderAccessible(static_cast<Header*>(object));
}

} // namespace

FullRowDisclosureGroup::FullRowDisclosureGroup(QWidget* label, QWidget* content, Style style, QWidget* parent)
    : QWidget(parent)
    , style_(style)
    , label_(label)
    , content_(content)
{
    static const bool installed = [] {
        QAccessible::installFactory(headerFactory);
        return true;
    }();
    Q_UNUSED(installed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new Header(this, label, style == Style::fullRow);
    column->addWidget(header_);
    contentHolder_ = new QWidget(this);
    auto* holder = new QVBoxLayout(contentHolder_);
    if (style == Style::fullRow)
        holder->setContentsMargins(34, 0, 14, 0);
    else
        holder->setContentsMargins(16, 0, 0, 0);
    if (content_)
        holder->addWidget(content_);
    column->addWidget(contentHolder_);
    contentHolder_->setVisible(false);
    connect(header_, &QAbstractButton::clicked, this, [this] { toggle(); });
}

FullRowDisclosureGroup::FullRowDisclosureGroup(const QString& label, QWidget* content, Style style, QWidget* parent)
    : FullRowDisclosureGroup(sheetParts::text(label, sheetParts::Size::body, sheetParts::Tone::primary, false, false, false),
                      content, style, parent)
{
}

void FullRowDisclosureGroup::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    static_cast<Header*>(header_)->setExpanded(expanded);
    contentHolder_->setVisible(expanded);
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(header_, changed);
    QAccessible::updateAccessibility(&event);
    emit expandedChanged(expanded);
}

QString FullRowDisclosureGroup::accessibleValue() const
{
    return expanded_ ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
}

QString FullRowDisclosureGroup::fullRowHint()
{
    return QStringLiteral("Show or hide stack commits");
}

} // namespace kelvo
