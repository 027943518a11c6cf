#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace kelvo {

// A small coloured label for one bookmark tag. The colour follows from the tag's text alone, so
// a tag looks the same in every window and every run.
class TagPill : public QWidget {
    Q_OBJECT

public:
    // The ten colours tags are drawn in, in palette order.
    enum class Color { blue, green, orange, purple, pink, teal, indigo, mint, brown, cyan };

    TagPill(const QString& tag, bool isActive, QWidget* parent = nullptr);

    // djb2 over the tag's Unicode scalar values (not normalised: two spellings of one text may
    // differ), modulo the palette's size.
    static Color color(const QString& tag);
    // The named colour as the desktop's light or dark scheme shows it.
    static QColor rgb(Color color, const QPalette& palette);

    const QString& tag() const { return tag_; }
    bool isActive() const { return isActive_; }
    // The text and fill the pill is painted with.
    QColor textColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont pillFont() const;

    QString tag_;
    bool isActive_;
};

} // namespace kelvo
