/*
 * Gives a cursor row its log text and its hash, each by asking which of the two variant cases the
 * row holds and then using that case's fields.
 */
#include "feature/session/HiddenPanelRow.h"

namespace kelvo {

namespace {

QString quoted(const QString& label, const QString& value)
{
    return label + QStringLiteral(": \"") + value + u'"';
}

} // namespace

QString HiddenPanelRow::description() const
{
    if (const auto* c = as<Bookmark>())
        return QStringLiteral("bookmark(") + quoted(QStringLiteral("name"), c->name) + u')';
    // Not null here: the variant has two cases, and the bookmark one has returned above.
    const auto* c = as<Commit>();
    return QStringLiteral("commit(") + quoted(QStringLiteral("bookmark"), c->bookmark) + QStringLiteral(", ")
        + quoted(QStringLiteral("commitID"), c->commitID) + QStringLiteral(", ")
        + quoted(QStringLiteral("changeID"), c->changeID) + u')';
}

size_t qHash(const HiddenPanelRow& row, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // The case index goes in first, so the hash depends on the kind of row as well as its strings,
    // just as equality does.
    seed = combine(seed, row.value().index());
    if (const auto* c = row.as<HiddenPanelRow::Bookmark>())
        return combine(seed, c->name);
    const auto* c = row.as<HiddenPanelRow::Commit>();
    seed = combine(seed, c->bookmark);
    seed = combine(seed, c->commitID);
    return combine(seed, c->changeID);
}

} // namespace kelvo
