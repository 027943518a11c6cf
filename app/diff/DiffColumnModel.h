#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace kelvo {

// What the diff column knows of one loaded commit.
struct DiffCommitSummary {
    QString changeID;
    QString commitID;
    QString description;

    // The first 12 characters of the change ID.
    QString shortChangeID() const;
    // The description's first line without leading and trailing spaces and tabs.
    QString summary() const;
    bool operator==(const DiffCommitSummary&) const = default;
};

// The window's selection as the diff column reads it.
struct DiffSelection {
    QStringList selectedChangeIDs;           // in the selection's order
    std::optional<QString> selectedBookmarkName;
    QStringList columnChangeIDs;             // of the column holding the selection
    bool operator==(const DiffSelection&) const = default;
};

// How the column looks things up in the window's view model.
struct DiffLookup {
    // The loaded commit with this change ID, if any.
    std::function<std::optional<DiffCommitSummary>(const QString& changeID)> commit;
    // The commit IDs of the bookmark's lane, newest first, when the repository state has the bookmark.
    std::function<std::optional<QStringList>(const QString& name)> bookmarkCommitIDs;
};

// The load the column asks of the view model.
struct DiffLoadRequest {
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    struct Changes {
        QStringList changeIDs;
        bool operator==(const Changes&) const = default;
    };
    struct BookmarkLane {
        QString name;
        bool operator==(const BookmarkLane&) const = default;
    };
    using Value = std::variant<Nothing, Changes, BookmarkLane>;
};

// The summary above the diff.
struct DiffColumnHeader {
    struct OneCommit {
        QString shortChangeID;
        QString summary; // empty: "(no description set)"
        bool operator==(const OneCommit&) const = default;
    };
    struct SeveralChanges {
        qsizetype count = 0;
        bool operator==(const SeveralChanges&) const = default;
    };
    struct BookmarkLane {
        QString name;
        qsizetype commitCount = 0;
        bool operator==(const BookmarkLane&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    using Value = std::variant<Empty, OneCommit, SeveralChanges, BookmarkLane>;

    static inline const QString noDescription = QStringLiteral("(no description set)");
    static inline const QString unionCaption = QStringLiteral("union of selected changes");
    // "3 commits selected"
    static QString severalChangesText(qsizetype count);
    // "1 commit in this lane", "2 commits in this lane"
    static QString laneCountText(qsizetype count);
};

// The decisions of the diff column, apart from its widgets.
struct DiffColumnModel {
    DiffColumnModel() = delete;

    // What the column must load. It names the commit IDs it shows (a bookmark's current commits)
    // beside the change IDs, so that a rewrite (describe, squash, rebase, an edit in the working
    // copy), which keeps change IDs and changes commit IDs, asks for a new load.
    static QString selectionKey(const DiffSelection& selection, const DiffLookup& lookup);
    static DiffLoadRequest::Value loadRequest(const DiffSelection& selection, const DiffLookup& lookup);
    static DiffColumnHeader::Value header(const DiffSelection& selection, const DiffLookup& lookup);
};

} // namespace kelvo
