#pragma once

#include <QPointer>
#include <QWidget>

namespace kelvo {

// The accent frame around whatever holds the keyboard where that thing draws none of its own (or
// one too faint to find): a flat tool button, a field beside other controls, the board itself. It
// lies over its parent, passes every click through, and follows one widget at a time.
//
// Use: make it a child of the widget it draws over, and call `follow` whenever the keyboard
// moves. It keeps to the followed widget when a layout moves or resizes that widget.
class FocusFrame : public QWidget {
public:
    FocusFrame(QWidget* parent, int outset, double radius);

    // Frames `target` (the parent itself or one of its descendants), `outset` pixels outside it;
    // null hides the frame.
    void follow(const QWidget* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<const QWidget> target_;
    int outset_;
    double radius_;
};

} // namespace kelvo
