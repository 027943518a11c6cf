#pragma once

#include "app/viewmodel/ColumnID.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace kelvo {

class Preferences;

// A board column's width, which the user drags at the column's right edge and which is kept in the
// preferences under a key without a repository path: columns with the same key share one width in
// every window and repository.
struct ColumnWidthSpec {
    QString key;
    double defaultWidth = 0;
    double minWidth = 0;
    double maxWidth = 0;

    bool operator==(const ColumnWidthSpec&) const = default;

    // Bookmark, working-copy stack and one-off columns: "kelvo.columnWidth.<storage key>", 260 in 200..1000.
    static ColumnWidthSpec forColumn(const ColumnID& column);
    // "kelvo.columnWidth.hidden", 320 in 200..1000.
    static ColumnWidthSpec hiddenColumn();
    // "kelvo.diffColumnWidth", 600 in 320..2200.
    static ColumnWidthSpec diffColumn();

    // At or below the minimum: the minimum; then above the maximum: the maximum.
    double clamp(double proposed) const;
    // The stored width, used as it is even outside the bounds (a later drag clamps it); the default
    // when nothing (or no number) is stored.
    double storedWidth(const Preferences& preferences) const;
    // The same, from the preferences as read once (Preferences::values()): a board places thousands
    // of lanes at a time, and every single read looks at the file again.
    double storedWidth(const QJsonObject& stored) const;

    static constexpr double gutterWidth = 12;
};

// One drag of a column's handle: the width at its first change, and every later change measured
// from there, so that moving past a bound and back lands where the pointer is.
class ColumnWidthDrag {
public:
    // The clamped width for the drag's total horizontal translation so far.
    double change(double currentWidth, double translation, const ColumnWidthSpec& spec);
    void end() { startWidth_.reset(); }
    bool isActive() const { return startWidth_.has_value(); }

private:
    std::optional<double> startWidth_;
};

// A column with its resize handle: the content at the stored width and a 12-point handle strip on
// its right. The width follows the pointer live and is written to the preferences once, when the
// drag ends; a width written elsewhere (another window) is taken up at once.
class ResizableColumn : public QWidget {
    Q_OBJECT

public:
    ResizableColumn(QWidget* content, ColumnWidthSpec spec, Preferences* preferences, QWidget* parent = nullptr);

    double contentWidth() const { return width_; }
    QWidget* content() const { return content_; }
    QWidget* handle() const { return handle_; }
    const ColumnWidthSpec& spec() const { return spec_; }

private:
    friend class ColumnResizeHandle;
    void applyWidth(double width);
    void dragTo(double translation);
    void endDrag();

    QWidget* content_;
    QWidget* handle_;
    ColumnWidthSpec spec_;
    QPointer<Preferences> preferences_;
    double width_ = 0;
    ColumnWidthDrag drag_;
};

// The grip at a column's right edge.
class ColumnResizeHandle : public QWidget {
    Q_OBJECT

public:
    explicit ColumnResizeHandle(ResizableColumn* column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ResizableColumn* column_;
    std::optional<double> pressX_;
};

} // namespace kelvo
