#pragma once

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/OrphanWIP.h"

#include <QString>

#include <optional>
#include <variant>

namespace kelvo {

// One slot of a repository window's board. Its id is the identity of the slot's view: while the id
// stays the same the board keeps the view (and what the view holds, such as a rename field) across
// rebuilds from fresh snapshots.
class BoardSlot {
public:
    struct WorkingCopyStack {
        std::optional<QString> name;
        bool operator==(const WorkingCopyStack&) const = default;
    };
    struct OneOff {
        OneOffLane lane;
        bool operator==(const OneOff&) const = default;
    };
    struct BookmarkColumn {
        Bookmark bookmark;
        bool operator==(const BookmarkColumn&) const = default;
    };
    struct Diff {
        bool operator==(const Diff&) const = default;
    };
    struct Hidden {
        bool operator==(const Hidden&) const = default;
    };
    struct NewPlaceholder {
        bool operator==(const NewPlaceholder&) const = default;
    };
    using Value = std::variant<WorkingCopyStack, OneOff, BookmarkColumn, Diff, Hidden, NewPlaceholder>;

    BoardSlot(Value value) : value_(std::move(value)) {}

    static BoardSlot workingCopyStack(const std::optional<QString>& name) { return BoardSlot(Value(WorkingCopyStack{name})); }
    static BoardSlot oneOff(const OneOffLane& lane) { return BoardSlot(Value(OneOff{lane})); }
    static BoardSlot bookmark(const Bookmark& bookmark) { return BoardSlot(Value(BookmarkColumn{bookmark})); }
    static BoardSlot diff() { return BoardSlot(Value(Diff{})); }
    static BoardSlot hidden() { return BoardSlot(Value(Hidden{})); }
    static BoardSlot newPlaceholder() { return BoardSlot(Value(NewPlaceholder{})); }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }

    // "wcstack" or "wcstack:<name>", "oneoff:<tip commit ID>", "bm:<name>", "diff", "hidden", "new".
    // A one-off slot follows its tip's commit ID, so rewriting the tip makes a new view; names are
    // appended unescaped, and the prefixes keep a bookmark named "diff" apart from the diff slot.
    QString id() const;
    // Whether id() is `id`, without making the id: a board of thousands of lanes asks this of
    // every slot on every update.
    bool hasID(QStringView id) const;

    bool operator==(const BoardSlot&) const = default;

private:
    Value value_;
};

} // namespace kelvo
