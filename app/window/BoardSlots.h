#pragma once

#include "app/viewmodel/BoardBookmarks.h"
#include "app/viewmodel/ColumnID.h"

#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <variant>

namespace kelvo {

// One place on the board, left to right: working-copy stacks, one-off lanes, bookmark columns, the
// hidden column, the new-bookmark placeholder, and the diff column beside the selected column.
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
    template <class Case>
        requires(std::is_constructible_v<Value, Case>)
    BoardSlot(Case c) : value_(std::move(c))
    {
    }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }

    // "wcstack" or "wcstack:<name>", "oneoff:<tip commit ID>", "bm:<name>", "diff", "hidden", "new".
    // The board keeps a column's widget while its identity stays on the board.
    QString id() const;
    // Whether this slot shows the column.
    bool shows(const ColumnID& column) const;

    bool operator==(const BoardSlot&) const = default;

private:
    Value value_;
};

// What the board decides its slots from.
struct BoardSlotInputs {
    // The names of the repository's workspaces; empty without a repository state.
    QStringList workspaceNames;
    QList<OneOffLane> oneOffLanes;
    QList<Bookmark> bookmarks;
    // Bookmarks that some workspace composes: they show inside its stack, not as columns of their
    // own, unless their settings ask for a column.
    std::set<QString> workspaceIncludedBookmarkNames;
    SettingsByName settingsByName;
    bool hasHidden = false;
    bool isDiffVisible = false;
    std::optional<ColumnID> selectionColumn;
};

// The slots in board order.
QList<BoardSlot> boardSlots(const BoardSlotInputs& inputs);

// The board's bookmarks: every bookmark in board order that the filters let through.
QList<Bookmark> boardBookmarks(const QList<Bookmark>& mutableBookmarks, const QList<Bookmark>& filteredBookmarks);

// What the middle of the window shows.
enum class BoardContent { loading, empty, board };
BoardContent boardContent(bool isLoading, bool hasBookmarks, bool hasAvailableOneOffs, bool hasError);

} // namespace kelvo
