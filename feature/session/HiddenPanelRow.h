#pragma once

#include <QHashFunctions>
#include <QString>

#include <variant>

namespace kelvo {

// A row of the hidden bookmarks column that the keyboard cursor can stand on.
class HiddenPanelRow {
public:
    // A hidden bookmark, an untracked remote bookmark (by its "name@remote" label) or a one-off lane.
    struct Bookmark {
        QString name;
        bool operator==(const Bookmark&) const = default;
    };
    // A commit listed under the expanded bookmark.
    struct Commit {
        QString bookmark;
        QString commitID;
        QString changeID;
        bool operator==(const Commit&) const = default;
    };
    using Value = std::variant<Bookmark, Commit>;

    HiddenPanelRow(Bookmark c) : value_(std::move(c)) {}
    HiddenPanelRow(Commit c) : value_(std::move(c)) {}
    static HiddenPanelRow bookmark(const QString& name) { return Bookmark{name}; }
    static HiddenPanelRow commit(const QString& bookmark, const QString& commitID, const QString& changeID)
    {
        return Commit{bookmark, commitID, changeID};
    }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }

    // The form of the cursor's log line: bookmark(name: "x") or
    // commit(bookmark: "b", commitID: "c", changeID: "d").
    QString description() const;

    bool operator==(const HiddenPanelRow&) const = default;

private:
    Value value_;
};

size_t qHash(const HiddenPanelRow& row, size_t seed = 0);

} // namespace kelvo
