#pragma once

#include "ZUVer/model/CompositionAttachment.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <variant>

namespace kelvo {

// A commit on which mutable work stands.
struct BaseAnchor {
    QString commitID;
    QString changeID;
    // Ascending: bookmarks (local, and remote by bare name) that name the commit or own it.
    QStringList bookmarkNames;
    bool isTrunk = false;

    QString id() const { return commitID; }
    bool operator==(const BaseAnchor&) const = default;
};

// The part one bookmark plays in one workspace.
class BookmarkInclusionRole {
public:
    // The tip is not in the workspace, but its composition has an older commit of the bookmark
    // as a parent.
    struct Partial {
        QString commitID;
        bool operator==(const Partial&) const = default;
    };
    // The tip is in the workspace's ancestry without being a direct parent of its composition.
    struct Inherited {
        std::optional<QString> via;
        bool operator==(const Inherited&) const = default;
    };
    struct DirectParent {
        bool operator==(const DirectParent&) const = default;
    };
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    using Value = std::variant<Partial, Inherited, DirectParent, Absent>;

    BookmarkInclusionRole() : value_(Absent{}) {}
    BookmarkInclusionRole(Partial c) : value_(std::move(c)) {}
    BookmarkInclusionRole(Inherited c) : value_(std::move(c)) {}
    BookmarkInclusionRole(DirectParent c) : value_(c) {}
    BookmarkInclusionRole(Absent c) : value_(c) {}

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    // "partial", "inherited", "directParent" or "absent".
    QString caseName() const;

    bool isIncluded() const { return !as<Absent>(); }
    bool isToggleable() const { return as<Partial>() || as<DirectParent>(); }

    bool operator==(const BookmarkInclusionRole&) const = default;

private:
    Value value_;
};

// How one workspace composes its inputs.
struct WorkspaceComposition {
    class Kind {
    public:
        // A composition commit that only this workspace reaches.
        struct Materialized {
            QString changeID;
            QString commitID;
            bool operator==(const Materialized&) const = default;
        };
        // A composition commit that two or more workspaces reach.
        struct LegacyShared {
            QString changeID;
            QString commitID;
            bool operator==(const LegacyShared&) const = default;
        };
        struct Direct {
            bool operator==(const Direct&) const = default;
        };
        using Value = std::variant<Materialized, LegacyShared, Direct>;

        Kind() : value_(Direct{}) {}
        Kind(Materialized c) : value_(std::move(c)) {}
        Kind(LegacyShared c) : value_(std::move(c)) {}
        Kind(Direct c) : value_(c) {}

        const Value& value() const { return value_; }
        template <class Case>
        const Case* as() const { return std::get_if<Case>(&value_); }
        // "materialized", "legacyShared" or "direct".
        QString caseName() const;

        bool operator==(const Kind&) const = default;

    private:
        Value value_;
    };

    Kind kind;
    // Bookmarks whose tips are mutable direct parents of the workspace's own composition
    // commit; empty unless the kind is materialized.
    std::set<QString> directParentBookmarks;
    // One per parent of the composition commit; empty for direct.
    QList<CompositionAttachment> attachments;

    bool operator==(const WorkspaceComposition&) const = default;

    std::optional<QString> materializedChangeID() const;
    std::optional<QString> materializedCommitID() const;

    // The composition commit's new parent commit IDs after replacing `replacing` with `with`
    // (remove: no `with`; add: no `replacing`). Throws JJError::unsafeOperation when the old
    // parent is gone or no parent would remain.
    QStringList replacingAttachment(const std::optional<QString>& replacing, const std::optional<QString>& with) const;
};

// One workspace in a repository state.
struct WorkspaceState {
    JJWorkspace workspace;
    // The mutable commits reached from the working-copy commit, in walk order.
    QStringList ancestryCommitIDs;
    // Ascending by commit ID.
    QList<BaseAnchor> baseAnchors;
    WorkspaceComposition composition;
    std::map<QString, BookmarkInclusionRole> bookmarkRoles;
    bool hasConflict = false;

    QString id() const { return workspace.name; }
    bool operator==(const WorkspaceState&) const = default;
};

} // namespace kelvo
