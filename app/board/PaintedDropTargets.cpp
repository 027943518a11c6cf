#include "app/board/PaintedDropTargets.h"

#include "app/board/BoardColors.h"
#include "app/board/DropTarget.h"

#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace kelvo {

void PaintedDropTargets::paintOutline(QPainter* painter, const QRectF& bounds, double radius, const QPalette& palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(boardColors::tint(palette), outlineWidth));
    painter->setBrush(Qt::NoBrush);
    const double inset = outlineWidth / 2;
    painter->drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter->restore();
}

PaintedDropTargets::PaintedDropTargets(QWidget* surface, QString repositoryRoot, TargetAt targetAt)
    : QObject(surface), targetAt_(std::move(targetAt))
{
    events_ = new DropTarget(surface, std::move(repositoryRoot),
                             [this](const QPoint& position) { return delegateAt(position); });
}

void PaintedDropTargets::setRepositoryRoot(const QString& root)
{
    events_->setRepositoryRoot(root);
}

const QString& PaintedDropTargets::repositoryRoot() const
{
    return events_->repositoryRoot();
}

void PaintedDropTargets::reset()
{
    // A delegate being asked right now is held by the caller, so dropping ours frees nothing in use.
    built_.clear();
}

std::shared_ptr<DropDelegate> PaintedDropTargets::delegateAt(const QPoint& position)
{
    std::optional<Target> target = targetAt_ ? targetAt_(position) : std::nullopt;
    if (!target || !target->make)
        return nullptr;
    // The same target must answer with the same delegate while the pointer stays on it: a new one
    // would look like leaving and entering again at every move.
    auto found = built_.find(target->key);
    if (found != built_.end())
        return found->second;
    QPointer<PaintedDropTargets> self(this);
    const Key key = target->key;
    std::shared_ptr<DropDelegate> delegate = target->make([self, key](bool on) {
        if (self)
            self->setTargeted(key, on);
    });
    built_.emplace(key, delegate);
    return delegate;
}

void PaintedDropTargets::setTargeted(const Key& key, bool on)
{
    std::optional<Key> next = targeted_;
    if (on)
        next = key;
    else if (targeted_ == key)
        next.reset();
    if (next == targeted_)
        return;
    targeted_ = std::move(next);
    emit targetedChanged();
}

} // namespace kelvo
