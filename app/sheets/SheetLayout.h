#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The sheets' common form: one column of rows with the title first and the button row last at the
// trailing edge, help texts smaller and in the secondary colour, outlined areas for lists and
// editors, and a height that follows the content at a fixed width.
namespace kelvo {
namespace sheet {

// --- The frame ----------------------------------------------------------------------------------

// Lays the dialog out as one column of the given width, rows 10 apart inside wide margins;
// returns the column.
QVBoxLayout* column(QDialog* dialog, int width);
// Makes `dialog` a sheet of its window (modal to that window only, titled for the window manager)
// laid out in one column with `spacing` between rows and the style's margins; returns the column.
QVBoxLayout* makeSheet(QDialog* dialog, const QString& windowTitle, int width, int spacing);
// Sizes the dialog to its content at its fixed width: wrapped texts and lists shown or hidden
// change the height. Call it again whenever the content changes.
void fitHeight(QDialog* dialog);

// --- Texts --------------------------------------------------------------------------------------

// The title of the column sheets: bold, a step larger than the body text.
QLabel* headline(const QString& text, QWidget* parent);
// The title of the window sheets (makeSheet): plain text, bold at the body size.
QLabel* title(const QString& text, QWidget* parent);
// A help text of the column sheets: small, text at lower contrast, wrapped.
QLabel* caption(const QString& text, QWidget* parent);
// A help text of the window sheets: plain text in the caption font and the secondary colour, wrapped.
QLabel* help(const QString& text, QWidget* parent);
// A section's label: smaller still, secondary colour.
QLabel* sectionLabel(const QString& text, QWidget* parent);
// The secondary colour follows the palette: it is the placeholder role, text at lower contrast.
void makeSecondary(QWidget* widget);
// The label "Immutable — overriding" with its lock, in orange: a sheet that will rewrite an
// immutable commit says so next to its title.
QWidget* immutableFlag(QWidget* parent);

// The triangle with an exclamation mark, drawn in `color` at `size` logical pixels.
QPixmap warningGlyph(const QColor& color, int size, qreal devicePixelRatio);
// Named colours that stay readable on a dark background.
QColor red(const QPalette& palette);
QColor orange(const QPalette& palette);

// --- The button row -----------------------------------------------------------------------------

// A flexible space, then the buttons in the given order.
QHBoxLayout* buttonRow(const QList<QPushButton*>& buttons);
// "Cancel" (Escape), which closes the sheet, and the confirming button (Return), handed back
// through `confirm` for the caller to connect.
QHBoxLayout* cancelAndConfirm(QDialog* dialog, const QString& confirmTitle, QPushButton** confirm);

} // namespace sheet

// --- Areas of a sheet ---------------------------------------------------------------------------

// An area outlined by a rounded rectangle in the separator colour (lists and editors of a sheet).
class OutlinedFrame : public QFrame {
    Q_OBJECT

public:
    explicit OutlinedFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of text that gives way in its middle, so that both ends of a long path stay visible.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

} // namespace kelvo
