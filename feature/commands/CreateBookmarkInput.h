#pragma once

#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include <QString>

#include <optional>
#include <variant>

namespace kelvo {

// Where a new bookmark is placed.
class BookmarkStartingPoint {
public:
    // A jj revision text; the session trims it, and an empty text stands for the working copy.
    struct SpecificRevision {
        QString revision;
        bool operator==(const SpecificRevision&) const = default;
    };
    // The selected working-copy hunks, carved into the new bookmark by the companion executable.
    struct WorkingCopyCarveHunks {
        DiffEditorProtocol::HunkSelection selection;
        QString helperPath;
        // The commit whose diff the window showed when the user chose the hunks; the session reads
        // the hunks from it for files of the selection that carry none.
        std::optional<QString> diffCommitID;
        bool operator==(const WorkingCopyCarveHunks&) const = default;
    };
    // The tip of the parent bookmark; trunk without a parent or with the parent "trunk()".
    struct TipOfParent {
        bool operator==(const TipOfParent&) const = default;
    };
    struct WorkingCopy {
        bool operator==(const WorkingCopy&) const = default;
    };
    using Value = std::variant<SpecificRevision, WorkingCopyCarveHunks, TipOfParent, WorkingCopy>;

    BookmarkStartingPoint() : value_(WorkingCopy{}) {}
    BookmarkStartingPoint(SpecificRevision c) : value_(std::move(c)) {}
    BookmarkStartingPoint(WorkingCopyCarveHunks c) : value_(std::move(c)) {}
    BookmarkStartingPoint(TipOfParent c) : value_(c) {}
    BookmarkStartingPoint(WorkingCopy c) : value_(c) {}

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    // "specificRevision", "workingCopyCarveHunks", "tipOfParent" or "workingCopy".
    QString caseName() const;

    bool operator==(const BookmarkStartingPoint&) const = default;

private:
    Value value_;
};

// What the bookmark creation sheets ask the session to create.
struct CreateBookmarkInput {
    QString name;
    // The bookmark the new one grows from; an empty text is a parent, not its absence.
    std::optional<QString> parent;
    BookmarkStartingPoint startingPoint;
    // Afterwards include the new bookmark in the selected workspace when it is not part of it yet.
    bool enableAfterCreating = false;
    // Afterwards track its namesake on the remote "origin".
    bool trackUpstream = false;

    bool operator==(const CreateBookmarkInput&) const = default;
};

} // namespace kelvo
