#pragma once

#include "ZUVer/persistence/BookmarkSettings.h"

#include <QString>

#include <variant>

namespace kelvo {

// An action the user chose on a bookmark, in a menu, a badge or a banner. A plain value: the window
// that receives it decides what it does (and which command it sends).
class BookmarkAction {
public:
    struct ReparentToTrunk {
        // The user held Alt (or Ctrl) to rebase although an open pull request guards the branch.
        bool bypassPRGuard = false;
        bool operator==(const ReparentToTrunk&) const = default;
    };
    struct SetStrategy {
        UpdateStrategy strategy = UpdateStrategy::rebase;
        bool operator==(const SetStrategy&) const = default;
    };
    struct ToggleTag {
        QString tag;
        bool operator==(const ToggleTag&) const = default;
    };
    // The cases without a payload, in their declared order.
    enum class Simple {
        rename, rebase, remove, abandon, sync, squashToSingle, push, viewPR, createPR, refreshPR, addTag,
        togglePinned, toggleColumnVisibility,
    };
    using Value = std::variant<ReparentToTrunk, SetStrategy, ToggleTag, Simple>;

    BookmarkAction(ReparentToTrunk c) : value_(c) {}
    BookmarkAction(SetStrategy c) : value_(c) {}
    BookmarkAction(ToggleTag c) : value_(std::move(c)) {}
    BookmarkAction(Simple c) : value_(c) {}

    static BookmarkAction reparentToTrunk(bool bypassPRGuard) { return ReparentToTrunk{bypassPRGuard}; }
    static BookmarkAction setStrategy(UpdateStrategy strategy) { return SetStrategy{strategy}; }
    static BookmarkAction toggleTag(const QString& tag) { return ToggleTag{tag}; }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    bool is(Simple simple) const
    {
        const auto* s = as<Simple>();
        return s && *s == simple;
    }
    // "reparentToTrunk", "setStrategy", "toggleTag", "rename", ..., "delete" for `remove`, ...
    QString caseName() const;

    bool operator==(const BookmarkAction&) const = default;

private:
    Value value_;
};

} // namespace kelvo
