/*
 * Gives each kind of board slot a string ID and tests a given string against it. id builds the
 * string and hasID compares piece by piece without building it, so both visitors have to agree on
 * every prefix and name.
 */
#include "app/board/BoardSlot.h"

namespace kelvo {

QString BoardSlot::id() const
{
    struct Visitor {
        QString operator()(const WorkingCopyStack& c) const
        {
            return c.name ? QStringLiteral("wcstack:") + *c.name : QStringLiteral("wcstack");
        }
        // Follows the tip's commit ID, so rewriting the tip gives the slot a new ID.
        QString operator()(const OneOff& c) const { return QStringLiteral("oneoff:") + c.lane.tip.commitID; }
        // The prefix keeps kinds apart: a bookmark called "diff" becomes "bm:diff", not "diff".
        QString operator()(const BookmarkColumn& c) const { return QStringLiteral("bm:") + c.bookmark.name; }
        QString operator()(const Diff&) const { return QStringLiteral("diff"); }
        QString operator()(const Hidden&) const { return QStringLiteral("hidden"); }
        QString operator()(const NewPlaceholder&) const { return QStringLiteral("new"); }
    };
    return std::visit(Visitor{}, value_);
}

bool BoardSlot::hasID(QStringView id) const
{
    const auto is = [id](QStringView prefix, const QString& rest) {
        // "bm:main" matches as 3 + 4 = 7 characters. Equal length and prefix are settled before
        // the rest is sliced off.
        return id.size() == prefix.size() + rest.size() && id.startsWith(prefix) && id.sliced(prefix.size()) == rest;
    };
    struct Visitor {
        // A local struct cannot capture the function's variables, so both are handed in as
        // members.
        QStringView id;
        decltype(is)& named;
        bool operator()(const WorkingCopyStack& c) const
        {
            return c.name ? named(u"wcstack:", *c.name) : id == u"wcstack";
        }
        bool operator()(const OneOff& c) const { return named(u"oneoff:", c.lane.tip.commitID); }
        bool operator()(const BookmarkColumn& c) const { return named(u"bm:", c.bookmark.name); }
        bool operator()(const Diff&) const { return id == u"diff"; }
        bool operator()(const Hidden&) const { return id == u"hidden"; }
        bool operator()(const NewPlaceholder&) const { return id == u"new"; }
    };
    return std::visit(Visitor{id, is}, value_);
}

} // namespace kelvo
