#pragma once

#include "ZUVer/gateway/JJClient.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kelvo {

// The record of one rewrite that brings workspaces onto new commits while their typed files stay
// on disk: an Undo, a "Restore to here", or the update of the other workspaces after an action.
// It is written before the first step that anyone can see and removed when the rewrite ends, so a
// Kelvo that is killed in between leaves it for the next start, which finishes the rewrite or says
// what is left (TypedWorkCarry). An action's journal is written before the action's own rewrite,
// once the other workspaces' disks are recorded: until the action ends it only names them
// (awaitsRewrite), since what the action will change is not known yet.
struct CarryJournal {
    enum class Kind { undo, restore, action };

    // One workspace the rewrite brings onto a new commit.
    struct Workspace {
        QString name;
        std::optional<QString> root;
        // The commit jj last recorded the workspace's files in: what its disk holds. Empty, as is
        // `source`, while an action's journal awaits the action's rewrite.
        QString recorded;
        // Where the files the rewrite changes get their new content from.
        QString source;
        // The files typed there since the operation taken back: they keep what the disk has.
        QStringList typed;
        // The files the rewrite gives the content of `source`: the only ones written on disk.
        QStringList paths;
        // The commit the workspace names once the rewrite is in the operation log, holding the
        // files of `recorded` (so the disk matches it) until `paths` are written.
        std::optional<QString> published;
        bool operator==(const Workspace&) const = default;
    };
    // A workspace the restored operation did not have: jj forgets it.
    struct Dropped {
        QString name;
        std::optional<QString> root;
        QString recorded;
        bool operator==(const Dropped&) const = default;
    };
    // A step that changed what everyone sees, and the operation it made.
    struct Step {
        QString name;
        QString operation;
        bool operator==(const Step&) const = default;
    };

    // Upper-case UUID: the file's name, and the mark every jj run of the rewrite carries.
    QString id;
    Kind kind = Kind::undo;
    // The canonical path of the repository's shared store.
    QString store;
    // The repository's operation when the rewrite began.
    QString startedAt;
    // Undo: the operations taken back, newest first, and the one before them.
    QStringList undid;
    std::optional<QString> before;
    // Restore: the operation restored to.
    std::optional<QString> restoredTo;
    // The operation that holds the whole new state, built out of everyone's sight; the rewrite
    // becomes visible when it is published (an `op revert` of its inverse).
    std::optional<QString> built;
    // An Undo or restore done by jj's own reverts or restore, one run each where everyone
    // sees it, because no workspace has files to carry: nothing is built out of sight, and
    // `steps` names each of those runs done ("in place <n>": the revert of `undid[n]`, or the
    // restore) with the operation it made.
    bool inPlace = false;
    std::vector<Workspace> workspaces;
    std::vector<Dropped> dropped;
    std::vector<Step> steps;

    bool operator==(const CarryJournal&) const = default;

    // An action's journal written before the action rewrote anything: it names the workspaces
    // recorded for it, and neither what their disks hold nor what the action changes.
    bool awaitsRewrite() const;

    QByteArray toJson() const;
    // Strict: throws JsonDecodeFailure naming the first key that is missing or wrong, and refuses
    // IDs that are not jj's (they are spliced into jj's arguments later).
    static CarryJournal fromJson(const QByteArray& bytes);

    // The mark of the jj runs of workspace `index`'s file update, group `group` (see
    // JJClient::updateWorkingCopyFiles), as it ends in the run's arguments.
    QString updateMark(size_t index) const;
    QString groupMark(size_t index, size_t group) const;
    QString holdMark(size_t index) const;
};

// The journals of one repository, in "Kelvo-carry/<id>.json" in its shared store, and the list of
// commits a published rewrite made outside jj's operation log (what typed-file reads walk through).
class CarryJournals {
public:
    // The largest journal read: one path per file the rewrite changes, for the largest changes.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr int publishedCapacity = 2000;

    // `repositoryPath`: any workspace root of the repository. Touches nothing on disk.
    explicit CarryJournals(const QString& repositoryPath);
    const QString& folder() const { return folder_; }
    const QString& store() const { return store_; }
    QString pathOf(const QString& id) const;

    // Throws PersistenceError when the journal cannot be written: then the rewrite does not begin.
    void save(const CarryJournal& journal) const;
    void remove(const QString& id) const;

    struct Listing {
        std::vector<CarryJournal> journals;
        // One sentence per file Kelvo ignored, naming it and why: never read, never removed.
        QStringList ignored;
    };
    // Every journal of this repository, oldest first. Never throws, and never blocks on what it
    // finds: a folder, a FIFO, a link, a file too large, empty, cut short or not JSON, and one
    // written for another repository are ignored and named.
    Listing load() const;

    // What published rewrites left outside jj's operation log.
    struct Published {
        // Each commit a rewrite made, and the recording whose files it was given.
        std::map<QString, QString> recordedOf;
        // Each Undo's built operation (see CarryJournal::built) and the operations it took back.
        std::map<QString, QStringList> undidByBuilt;
        // Each restore's built operation and the operation it restored to.
        std::map<QString, QString> restoredByBuilt;
        // The operations that gave a user's saved bytes back (JJClient::FilesUpdate::givenBack).
        std::set<QString> givenBack;
        bool operator==(const Published&) const = default;
        // What typed-file reads need of it.
        JJClient::CarryRecords records() const { return {recordedOf, givenBack}; }
    };
    // Records one rewrite's before it is published. Throws PersistenceError when it cannot: the
    // rewrite is then not published.
    // `undid`: what an Undo took back; `restoredTo`: where a restore went back to.
    void recordPublished(const std::map<QString, QString>& recordedOf, const QString& built,
                         const QStringList& undid, const std::optional<QString>& restoredTo = std::nullopt) const;
    // Keeps the operations that gave saves back. Throws PersistenceError when it cannot.
    void recordGivenBack(const QStringList& operations) const;
    // What a publish of a rewrite did, in the words jj gives its own revert and restore
    // ("revert operation <ids>", "restore to operation <id>"), when `description` is jj's for the
    // revert of an operation a rewrite recorded here as built; nothing otherwise.
    static std::optional<QString> shownBy(const Published& published, const QString& description);
    // What recordPublished kept, the newest `publishedCapacity` rewrites' worth; nothing when the
    // list cannot be read.
    Published published() const;

private:
    void writePublished(QJsonArray carries, QJsonArray undone, QJsonArray restores, QJsonArray givenBack) const;

    QString store_;
    QString folder_;
    QString publishedPath_;
};

} // namespace kelvo
