/*
 * Builds the small widgets sheets are put together from: toned labels, painted symbols, and rows
 * and columns combining them. A tone becomes a colour in toneColor, which reads a palette, so
 * ToneLabel and SymbolView run it again when their palette changes instead of storing a colour.
 * Nearly all texts come from text(), which sets tone, font and wrapping in one place, and the
 * larger builders call the smaller ones. The builders hand back widgets without a parent, so the
 * caller must put the result into a layout or give it a parent, which then owns it.
 */
#include "app/sheets/SheetParts.h"
#include "app/shell/ReadableChrome.h"

#include "app/board/BoardColors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kelvo::sheetParts {

QColor toneColor(const QPalette& palette, Tone tone)
{
    // With no default case, a compiler that checks enum switches can point out a tone added
    // without a colour. The return after the switch covers values outside the enumerators.
    switch (tone) {
    case Tone::primary:
        return boardColors::primary(palette);
    case Tone::secondary:
        return boardColors::secondary(palette);
    case Tone::orange:
        return boardColors::orange(palette);
    case Tone::red:
        return boardColors::red(palette);
    }
    return boardColors::primary(palette);
}

ToneLabel::ToneLabel(const QString& text, Tone tone, QWidget* parent)
    : QLabel(text, parent)
    , tone_(tone)
{
    // Plain text shows characters such as < and & as typed; QLabel's automatic detection could
    // otherwise read a path or description as markup.
    setTextFormat(Qt::PlainText);
    applyTone();
}

void ToneLabel::setTone(Tone tone)
{
    tone_ = tone;
    applyTone();
}

// A label made by text() has no parent yet and is toned from its own palette. Joining a sheet's
// layout sends ParentChange, which tones it again from the sheet's colours. The applying_ test
// ends the loop that applyTone's own setPalette would otherwise start.
void ToneLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && !applying_)
        applyTone();
}

void ToneLabel::applyTone()
{
    // Setting the palette sends a PaletteChange of its own.
    applying_ = true;
    QPalette p = palette();
    // The starting text colour comes from the parent, because the label's own WindowText already
    // holds the result of an earlier call. Without a parent the label's own palette has to serve.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : p;
    // Each colour group from its own inherited text colour: a label toned while its sheet was
    // disabled must not keep the disabled grey once the sheet is enabled again, nor a palette of
    // the scheme it was toned in.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // A scratch copy with its current group switched, so that a colour looked up without
        // naming a group resolves to the group being computed. Only the finished colour goes into
        // p.
        QPalette base = p;
        base.setCurrentColorGroup(group);
        base.setColor(group, QPalette::WindowText, inherited.color(group, QPalette::WindowText));
        p.setColor(group, QPalette::WindowText, toneColor(base, tone_));
    }
    // The change event is delivered inside this call, so applying_ may be cleared only afterwards.
    setPalette(p);
    applying_ = false;
}

// Sizes are factors of the application's default font, not of the widget's present size, so
// repeated calls do not add up. With a 10 point default, title gives 14.5 and caption 8.5. Body
// and headline leave the point size as it is.
void setSize(QWidget* widget, Size size, bool bold)
{
    QFont font = widget->font();
    // pointSizeF() is -1 for a font specified in pixels; 10 points then stands in, as a negative
    // base would give unusable sizes.
    const qreal base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10.0;
    switch (size) {
    case Size::body:
        break;
    case Size::title:
        font.setPointSizeF(base * 1.45);
        break;
    case Size::headline:
        font.setBold(true);
        break;
    case Size::callout:
        font.setPointSizeF(base * 0.95);
        break;
    case Size::subheadline:
        font.setPointSizeF(base * 0.92);
        break;
    case Size::caption:
        font.setPointSizeF(base * 0.85);
        break;
    case Size::caption2:
        font.setPointSizeF(base * 0.8);
        break;
    }
    // The flag only adds weight: false does not undo the bold of a headline or of a font that was
    // bold before.
    if (bold)
        font.setBold(true);
    widget->setFont(font);
}

ToneLabel* text(const QString& value, Size size, Tone tone, bool bold, bool selectable, bool wrap)
{
    auto* label = new ToneLabel(value, tone);
    setSize(label, size, bold);
    label->setWordWrap(wrap);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The label is first made as a caption to obtain that size, then given the fixed-width font at the
// same point size. The size has to be read before setFont replaces the font that carries it.
ToneLabel* monospaced(const QString& value, Tone tone)
{
    auto* label = text(value, Size::caption, tone, false, true, false);
    QFont font = readableChrome::fixedFont();
    font.setPointSizeF(label->font().pointSizeF());
    label->setFont(font);
    return label;
}

// Each shape is drawn in fractions of `size`, so it scales without separate artwork. A name that
// matches no branch yields a fully transparent icon, with no error.
QIcon symbol(const QString& name, const QColor& color, int size)
{
    const qreal dpr = 2.0;
    // The pixmap holds twice the logical size in each direction: for size 16 it is 32 by 32
    // pixels. With the ratio set before painting, the drawing code still works in units from 0 to
    // 16.
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke is a tenth of the size, 1.6 units at 16, so line weight keeps its proportion to
    // the shape.
    QPen pen(color, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("exclamationmark.triangle")) {
        QPainterPath path;
        path.moveTo(s / 2, s * 0.1);
        path.lineTo(s * 0.93, s * 0.88);
        path.lineTo(s * 0.07, s * 0.88);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.6));
        // A point drawn with a round cap becomes a dot as wide as the stroke, which makes the foot
        // of the exclamation mark.
        p.drawPoint(QPointF(s / 2, s * 0.74));
    } else if (name == QLatin1String("checkmark.circle")) {
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.45, s * 0.66), QPointF(s * 0.7, s * 0.36)}));
    } else if (name == QLatin1String("bookmark")) {
        QPainterPath path;
        path.moveTo(s * 0.28, s * 0.1);
        path.lineTo(s * 0.72, s * 0.1);
        path.lineTo(s * 0.72, s * 0.9);
        path.lineTo(s * 0.5, s * 0.7);
        path.lineTo(s * 0.28, s * 0.9);
        path.closeSubpath();
        p.drawPath(path);
    } else if (name == QLatin1String("arrow.triangle.branch")) {
        p.drawLine(QPointF(s * 0.3, s * 0.9), QPointF(s * 0.3, s * 0.15));
        QPainterPath branch;
        branch.moveTo(s * 0.3, s * 0.62);
        branch.cubicTo(s * 0.3, s * 0.42, s * 0.72, s * 0.45, s * 0.72, s * 0.2);
        p.drawPath(branch);
        p.drawPolyline(QPolygonF({QPointF(s * 0.58, s * 0.3), QPointF(s * 0.72, s * 0.14), QPointF(s * 0.86, s * 0.3)}));
        p.drawPolyline(QPolygonF({QPointF(s * 0.16, s * 0.28), QPointF(s * 0.3, s * 0.12), QPointF(s * 0.44, s * 0.28)}));
    } else if (name == QLatin1String("arrow.turn.down.right")) {
        QPainterPath path;
        path.moveTo(s * 0.25, s * 0.1);
        path.lineTo(s * 0.25, s * 0.62);
        path.lineTo(s * 0.85, s * 0.62);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(s * 0.68, s * 0.46), QPointF(s * 0.86, s * 0.62), QPointF(s * 0.68, s * 0.78)}));
    } else if (name == QLatin1String("lock")) {
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.45, s * 0.6, s * 0.45), s * 0.08, s * 0.08);
        QPainterPath shackle;
        shackle.moveTo(s * 0.32, s * 0.45);
        shackle.lineTo(s * 0.32, s * 0.32);
        // Qt measures angles counter-clockwise from three o'clock, so starting at 180 and sweeping
        // -180 runs from the left side over the top to the right. A positive sweep would bend the
        // shackle downwards through the body.
        shackle.arcTo(QRectF(s * 0.32, s * 0.12, s * 0.36, s * 0.36), 180, -180);
        shackle.lineTo(s * 0.68, s * 0.45);
        p.drawPath(shackle);
    } else if (name == QLatin1String("doc")) {
        QPainterPath path;
        path.moveTo(s * 0.2, s * 0.08);
        path.lineTo(s * 0.6, s * 0.08);
        path.lineTo(s * 0.8, s * 0.28);
        path.lineTo(s * 0.8, s * 0.92);
        path.lineTo(s * 0.2, s * 0.92);
        path.closeSubpath();
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(s * 0.6, s * 0.08), QPointF(s * 0.6, s * 0.28), QPointF(s * 0.8, s * 0.28)}));
    } else if (name == QLatin1String("circle.fill")) {
        // The outline is switched off so that the stroke does not widen the disc, which is exactly
        // half the size across: 8 units at 16.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5));
    }
    // Painting must have ended before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

namespace {

// A symbol that repaints itself in the tone's colour of its own palette.
class SymbolView : public QLabel {
public:
    SymbolView(QString name, Tone tone, int size)
        : name_(std::move(name))
        , tone_(tone)
        , size_(size)
    {
        setFixedSize(size, size);
        setAccessibleName(QString());
        refresh();
    }

protected:
    // No guard like ToneLabel's is needed here, since refresh() changes the pixmap and leaves the
    // palette alone.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            refresh();
    }

private:
    void refresh() { setPixmap(symbol(name_, toneColor(palette(), tone_), size_).pixmap(size_, size_)); }
    QString name_;
    Tone tone_;
    int size_;
};

} // namespace

QWidget* symbolLabel(const QString& symbolName, const QString& value, Tone tone, Size size, bool bold)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    ToneLabel* label = text(value, size, tone, bold, true);
    // The symbol follows the text's line height, less 2 pixels, but never falls below 12: a height
    // of 18 gives 16, and a height of 13 gives 12 instead of 11.
    const int side = qMax(12, QFontMetrics(label->font()).height() - 2);
    // Top alignment keeps the symbol beside the first line when the text wraps onto several.
    layout->addWidget(new SymbolView(symbolName, tone, side), 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    row->setObjectName(QStringLiteral("symbolLabel"));
    return row;
}

QWidget* warning(const QString& title, const QString& detail)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), title, Tone::orange, Size::callout, true));
    layout->addWidget(text(detail, Size::callout, Tone::secondary, false, true));
    return box;
}

QString staleWorkspacesAdvice(const QStringList& names)
{
    // jj's own update-stale there would take the files typed since off the disk.
    return QStringLiteral("Bring them up to date with Bring Up to Date under the status line, which keeps every file "
                          "typed there: ")
           + names.join(QStringLiteral(", ")) + QStringLiteral(".");
}

QWidget* staleWorkspacesWarning(const QStringList& names)
{
    // The null result lets addStaleWorkspacesWarning leave a receipt as it was when no names are
    // given.
    if (names.isEmpty())
        return nullptr;
    QWidget* shown = warning(QStringLiteral("Other working directories need refreshing"),
                             staleWorkspacesAdvice(names));
    shown->setObjectName(QStringLiteral("staleWorkspaces"));
    return shown;
}

void addStaleWorkspacesWarning(QWidget* receipt, const QStringList& names)
{
    // The cast gives null for a receipt with no layout or with one that is not a box layout. The
    // warning is then not even built, so no widget is left without an owner.
    auto* column = qobject_cast<QBoxLayout*>(receipt->layout());
    QWidget* shown = column ? staleWorkspacesWarning(names) : nullptr;
    if (!shown)
        return;
    // Above the column's closing stretch, when it has one.
    const int last = column->count() - 1;
    // An empty column gives last = -1, which the first test catches before itemAt is asked. Any
    // spacer in last place counts, fixed spacing as well as a stretch.
    const bool stretch = last >= 0 && column->itemAt(last)->spacerItem();
    // With a title, a text and a stretch, count is 3 and the warning goes in at 2, pushing the
    // stretch to 3. Without the stretch it is appended.
    column->insertWidget(stretch ? last : column->count(), shown);
}

QWidget* progressRow(const QString& value, int minimumHeight)
{
    auto* box = new QWidget;
    box->setMinimumHeight(minimumHeight);
    auto* outer = new QHBoxLayout(box);
    outer->addStretch(1);
    auto* bar = new QProgressBar;
    // An equal minimum and maximum of 0 puts QProgressBar into its busy state, with no percentage
    // to report.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(60);
    bar->setMaximumHeight(10);
    outer->addWidget(bar, 0, Qt::AlignVCenter);
    outer->addSpacing(10);
    outer->addWidget(text(value, Size::body, Tone::secondary, false, false, false), 0, Qt::AlignVCenter);
    outer->addStretch(1);
    return box;
}

namespace {

class RoundedBox : public QWidget {
public:
    RoundedBox(double opacity, int radius)
        : opacity_(opacity)
        , radius_(radius)
    {
    }

protected:
    // The colour is looked up at each paint, so a palette change takes effect with the next
    // repaint and nothing has to be stored or refreshed.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(boardColors::withAlpha(boardColors::quaternary(palette()), opacity_));
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    double opacity_;
    int radius_;
};

} // namespace

QWidget* idLine(const QString& prefix, const QString& id, Size size)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToneLabel* label = text(prefix, size, Tone::primary, false, true, false);
    layout->addWidget(label);
    auto* field = new QLineEdit(id);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFont(label->font());
    field->setTextMargins(0, 0, 0, 0);
    // QLineEdit leaves its cursor at the end of the text and scrolls to it, so a long ID would
    // show its tail. Position 0 shows the beginning.
    field->setCursorPosition(0);
    QPalette p = field->palette();
    // A transparent base lets the sheet's background through, so the field looks like a
    // continuation of the prefix label.
    p.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(p);
    field->setAutoFillBackground(false);
    field->setObjectName(QStringLiteral("idField"));
    layout->addWidget(field, 1);
    row->setAccessibleName(prefix + id);
    return row;
}

QWidget* roundedBox(double opacity, int radius)
{
    return new RoundedBox(opacity, radius);
}

// The stretches above and below centre the group vertically in whatever height the box is given.
QWidget* emptyState(const QString& title, const QString& symbolName, const QString& description)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto* icon = new SymbolView(symbolName, Tone::secondary, 36);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    // The texts are centred inside their labels, not by the layout as the icon is, so each label
    // keeps the full width to wrap in.
    ToneLabel* heading = text(title, Size::headline, Tone::primary, true, false, true);
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    if (!description.isEmpty()) {
        ToneLabel* body = text(description, Size::callout, Tone::secondary, false, true, true);
        body->setAlignment(Qt::AlignHCenter);
        layout->addWidget(body);
    }
    layout->addStretch(1);
    return box;
}

} // namespace kelvo::sheetParts
