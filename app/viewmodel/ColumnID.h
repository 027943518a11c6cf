#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

namespace kelvo {

// Names one column of a repository window's board. Its storage key is also the suffix of the
// column's stored width ("kelvo.columnWidth.<key>"), so the keys must never change.
class ColumnID {
public:
    // A one-off lane, by its tip's commit ID.
    struct OneOff {
        QString laneID;
        bool operator==(const OneOff&) const = default;
    };
    // A bookmark's column, by the bookmark's name: rewriting the bookmark's commits keeps it.
    struct Bookmark {
        QString name;
        bool operator==(const Bookmark&) const = default;
    };
    struct WorkingCopyStack {
        std::optional<QString> name;
        bool operator==(const WorkingCopyStack&) const = default;
    };
    struct Hidden {
        bool operator==(const Hidden&) const = default;
    };
    using Value = std::variant<OneOff, Bookmark, WorkingCopyStack, Hidden>;

    ColumnID() : value_(Hidden{}) {}
    ColumnID(OneOff c) : value_(std::move(c)) {}
    ColumnID(Bookmark c) : value_(std::move(c)) {}
    ColumnID(WorkingCopyStack c) : value_(std::move(c)) {}
    ColumnID(Hidden c) : value_(c) {}

    static ColumnID oneOff(const QString& laneID) { return OneOff{laneID}; }
    static ColumnID bookmark(const QString& name) { return Bookmark{name}; }
    static ColumnID workingCopyStack(const std::optional<QString>& name) { return WorkingCopyStack{name}; }
    static ColumnID hidden() { return Hidden{}; }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }

    // "oneoff:<lane>", "bm:<name>", "wcstack:<name>" or "wcstack", "hidden".
    QString storageKey() const;

    bool operator==(const ColumnID&) const = default;

private:
    Value value_;
};

size_t qHash(const ColumnID& column, size_t seed = 0);

} // namespace kelvo
