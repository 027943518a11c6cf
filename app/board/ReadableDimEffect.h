#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>

namespace kelvo {

// Greys out a column that is not in use while keeping its words readable. A plain opacity of 0.5
// brings text on a dark background down to about 2:1; here every pixel moves towards the
// background by the same share of its contrast, but a pixel that stood out by 4.5:1 or more (text)
// keeps at least 4.5:1. Fills, borders and faint marks fade as they did; words stay legible.
class ReadableDimEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    // The contrast every pixel keeps of what it had (1 is none, 0 all of it), and the least a
    // readable one keeps.
    static constexpr double kept = 0.5;
    static constexpr double readable = 4.5;
    // What a small word's colour is held to so that it reads at `readable` as drawn: at one device
    // pixel per pixel the stems of small text are about a pixel wide and their cores fall short of
    // the colour by some tenths of a ratio; the rest is room for a palette a shade off.
    static constexpr double drawnText = 5.6;

    // Set on its parent widget, it draws in parts: only what is painted is rendered and greyed.
    explicit ReadableDimEffect(QObject* parent = nullptr);

    // The colour the column is painted on: contrast is measured against it.
    void setBackground(const QColor& background);
    QColor background() const { return background_; }
    // The ground of the column that sets words off least (a tinted header): words are kept
    // readable on it too, not only on the background.
    void setLeastGround(const QColor& ground);

    // `color` as the effect draws it over `background`; a word keeps what it had up to
    // `drawnText` on `background`, or up to `floor` when that is higher.
    static QColor dimmed(const QColor& color, const QColor& background, double floor = 0);
    // WCAG contrast ratio of two opaque colours, 1 to 21.
    static double contrast(const QColor& a, const QColor& b);

protected:
    void draw(QPainter* painter) override;

private:
    // Greys the pixels of `image` in `from` into `greyed` at `to`. With `kept` (the image `greyed`
    // is the greying of, at the same places), a row as `kept` has it keeps its greying, and a row
    // that differs is written into `kept` too.
    void grey(const QImage& image, const QRect& from, QImage* kept, QImage& greyed, const QPoint& to) const;

    QColor background_;
    // The least a word keeps on the background so that it still reads on the least ground.
    double floor_ = 0;
    QColor leastGround_;
    // The widget as it was last drawn, part by part, and its greying: each pixel of `greyed_` is
    // the greying of the same pixel of `source_`.
    QImage source_;
    QImage greyed_;
    // Something was drawn into them since they were made.
    bool drawn_ = false;
};

} // namespace kelvo
