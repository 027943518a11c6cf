#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QString>

class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

// The common look of the window's sheets: one column of rows, a bold title, help texts smaller
// and in the secondary colour, outlined areas, and the buttons last at the trailing edge.
namespace SheetChrome {

// Makes `dialog` a sheet of its window: modal to that window only, titled for the window manager,
// and laid out in one column with `spacing` between rows. Returns the column.
QVBoxLayout* makeSheet(QDialog* dialog, const QString& windowTitle, int width, int spacing);

QLabel* title(const QString& text, QWidget* parent);
// Caption font, secondary colour; wraps.
QLabel* help(const QString& text, QWidget* parent);
// The secondary colour follows the palette: it is the placeholder role, text at lower contrast.
void makeSecondary(QWidget* widget);

// Sizes a sheet whose height follows its content to that content at its fixed width (wrapped
// texts are as tall as the width makes them).
void fitHeight(QDialog* dialog);

// A flexible space, then the buttons in the order given.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);

// The triangle with an exclamation mark, drawn in `color` at `size` logical pixels.
QPixmap warningGlyph(const QColor& color, int size, qreal devicePixelRatio);
// Named colours that stay readable on a dark background.
QColor red(const QPalette& palette);
QColor orange(const QPalette& palette);

} // namespace SheetChrome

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
