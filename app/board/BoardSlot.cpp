#include "app/board/BoardSlot.h"

namespace kelvo {

QString BoardSlot::id() const
{
    struct Visitor {
        QString operator()(const WorkingCopyStack& c) const
        {
            return c.name ? QStringLiteral("wcstack:") + *c.name : QStringLiteral("wcstack");
        }
        QString operator()(const OneOff& c) const { return QStringLiteral("oneoff:") + c.lane.tip.commitID; }
        QString operator()(const BookmarkColumn& c) const { return QStringLiteral("bm:") + c.bookmark.name; }
        QString operator()(const Diff&) const { return QStringLiteral("diff"); }
        QString operator()(const Hidden&) const { return QStringLiteral("hidden"); }
        QString operator()(const NewPlaceholder&) const { return QStringLiteral("new"); }
    };
    return std::visit(Visitor{}, value_);
}

} // namespace kelvo
