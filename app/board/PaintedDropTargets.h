#pragma once

#include "app/board/DropRules.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QPalette;
class QRectF;
class QWidget;

namespace kelvo {

class DropTarget;

// The drop targets painted inside one widget (a list's rows, the chips on a row): no widget of
// their own, so one event filter on the surface finds the target under the pointer, runs the
// board's drop rules through DropTarget (which refuses other windows' and repositories' drags)
// and remembers which target a valid drag hovers, for the surface to outline it.
//
// Use: give it a function that names the target under a point (a key, and how to build its rules
// from a setTargeted callback); paint `paintOutline` around the target whose key is `targeted()`
// (repaint on targetedChanged); call reset() when the rows change, so that the next drag meets
// rules built from them.
class PaintedDropTargets : public QObject {
    Q_OBJECT

public:
    // A row's identity and, for a chip on that row, the chip's place in it (-1: the row itself).
    using Key = std::pair<QString, int>;
    using Make = std::function<std::shared_ptr<DropDelegate>(std::function<void(bool)> setTargeted)>;
    struct Target {
        Key key;
        Make make;
    };
    // The target under a point of the surface; absent where nothing takes drops.
    using TargetAt = std::function<std::optional<Target>(const QPoint& position)>;

    // The outline of a targeted region: the tint, 1.5 wide, along the inside of its bounds.
    static constexpr double outlineWidth = 1.5;
    static constexpr double rowRadius = 4;
    static constexpr double chipRadius = 3;
    static void paintOutline(QPainter* painter, const QRectF& bounds, double radius, const QPalette& palette);

    PaintedDropTargets(QWidget* surface, QString repositoryRoot, TargetAt targetAt);

    void setRepositoryRoot(const QString& root);
    const QString& repositoryRoot() const;
    // Forgets every target's rules; a drag in progress meets new ones at its next move.
    void reset();
    // The target a valid drag hovers now.
    const std::optional<Key>& targeted() const { return targeted_; }

signals:
    void targetedChanged();

private:
    std::shared_ptr<DropDelegate> delegateAt(const QPoint& position);
    void setTargeted(const Key& key, bool on);

    DropTarget* events_ = nullptr;
    TargetAt targetAt_;
    std::map<Key, std::shared_ptr<DropDelegate>> built_;
    std::optional<Key> targeted_;
};

} // namespace kelvo
