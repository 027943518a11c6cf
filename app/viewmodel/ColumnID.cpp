/*
 * Derives a column's storage key and its hash from whichever case the variant holds.
 */
#include "app/viewmodel/ColumnID.h"

namespace kelvo {

QString ColumnID::storageKey() const
{
    if (const auto* c = as<OneOff>())
        return QStringLiteral("oneoff:") + c->laneID;
    if (const auto* c = as<Bookmark>())
        return QStringLiteral("bm:") + c->name;
    // An absent name and an empty one stay apart: "wcstack" against "wcstack:".
    if (const auto* c = as<WorkingCopyStack>())
        return c->name ? QStringLiteral("wcstack:") + *c->name : QStringLiteral("wcstack");
    return QStringLiteral("hidden");
}

size_t qHash(const ColumnID& column, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // The case index goes in first, so a lane and a bookmark with the same text feed different
    // input to the hash.
    seed = combine(seed, column.value().index());
    if (const auto* c = column.as<ColumnID::OneOff>())
        return combine(seed, c->laneID);
    if (const auto* c = column.as<ColumnID::Bookmark>())
        return combine(seed, c->name);
    if (const auto* c = column.as<ColumnID::WorkingCopyStack>()) {
        seed = combine(seed, c->name ? 1 : 0);
        return c->name ? combine(seed, *c->name) : seed;
    }
    return seed;
}

} // namespace kelvo
