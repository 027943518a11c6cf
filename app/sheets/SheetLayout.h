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

// Makes `dialog` a sheet of its window (modal to that window only, titled for the window manager)
// laid out in one column of the given width, `spacing` between rows and the sheets' margin on all
// four sides; returns the column.
QVBoxLayout* makeSheet(QDialog* dialog, const QString& windowTitle, int width, int spacing);
// The margin around every sheet's column: the style's standard margin with room to breathe.
int standardMargin(const QWidget* dialog);
// Sizes the dialog to its content at its fixed width: wrapped texts and lists shown or hidden
// change the height. Call it again whenever the content changes.
void fitHeight(QDialog* dialog);

// --- Texts --------------------------------------------------------------------------------------

// A sheet's title: plain text, bold at the body size, wrapped.
QLabel* headline(const QString& text, QWidget* parent);
// A help text: plain text in the caption font and the secondary colour, wrapped.
QLabel* caption(const QString& text, QWidget* parent);
// A section's label or a small detail: plain text in the caption-2 font and the secondary colour.
QLabel* sectionLabel(const QString& text, QWidget* parent);
// The secondary colour follows the palette: it is the placeholder role, text at lower contrast,
// kept readable on the sheet.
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
