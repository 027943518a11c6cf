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

    explicit ReadableDimEffect(QObject* parent = nullptr);

    // The colour the column is painted on: contrast is measured against it.
    void setBackground(const QColor& background);
    QColor background() const { return background_; }

    // `color` as the effect draws it over `background`.
    static QColor dimmed(const QColor& color, const QColor& background);
    // WCAG contrast ratio of two opaque colours, 1 to 21.
    static double contrast(const QColor& a, const QColor& b);

protected:
    void draw(QPainter* painter) override;

private:
    QColor background_;
    // The column as it was drawn last, and its greyed pixels: a column is drawn whole every time
    // any part of it changes (one card, a hover), and a row that is as it was then is greyed as it
    // was then.
    QImage lastSource_;
    QImage lastGreyed_;
};

} // namespace kelvo
