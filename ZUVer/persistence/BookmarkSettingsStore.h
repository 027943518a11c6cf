#pragma once

#include "ZUVer/persistence/BookmarkSettings.h"
#include "ZUVer/persistence/FileRoutingRule.h"
#include "ZUVer/persistence/FileUpdateLock.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/SavedConfig.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace kelvo {

// The per-repository settings that jj does not keep: bookmark settings, saved board configurations,
// file routing rules, the apex change ID and each workspace's composition point, in one file
// "Kelvo-settings.json" in the repository's shared jj store.
//
// The file is read once and reads are served from memory. Every setter is one read-modify-write
// under the file's update lock (FileUpdateLock): it re-reads the file, applies its change on top and
// replaces the file atomically, so that another window's store or another Kelvo never loses a change. A file that cannot be decoded reads as
// empty and is moved aside, with a line on standard error, before the first write replaces it.
//
// Thread-safe; operations run one at a time.
class BookmarkSettingsStore {
public:
    // `repoRoot` is the workspace root. The file lives in the repository's shared jj store, the same
    // file for every workspace: a secondary workspace's ".jj/repo" is only a pointer file, so a file
    // under it could never be written. `sharedStorePath` may name the store when the caller has already
    // resolved it; otherwise it is resolved here, and where that fails (no jj repository yet) the file
    // is "<root>/.jj/repo/Kelvo-settings.json" when ".jj/repo" is a folder, else the legacy path.
    // Creates nothing on disk and never throws.
    explicit BookmarkSettingsStore(const QString& repoRoot, const QString& sharedStorePath = {});

    QString filePath() const { return filePath_; }
    // <root>/.jj/Kelvo-settings.json: read only while nothing exists at filePath(), never written.
    QString legacyFilePath() const { return legacyFilePath_; }

    // A settings file larger than this is not read (a real one is a few kilobytes).
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    // Why the file could not be read, naming it (it then reads as empty); empty when it was read
    // or is absent.
    QString readProblem();

    std::map<QString, BookmarkSettings> all();
    std::map<QString, QString> compositionPointsByWorkspace();
    std::optional<QString> apexChangeID();
    QList<FileRoutingRule> routingRules();
    QList<SavedConfig> savedConfigs();
    std::optional<BookmarkSettings> settings(const QString& bookmarkName);

    // Setters throw PersistenceError when the file cannot be written; the stored values then stay
    // as they were.
    void setCompositionPoint(const std::optional<QString>& changeID, const QString& workspaceName);
    void setApexChangeID(const std::optional<QString>& changeID);
    void setRoutingRules(const QList<FileRoutingRule>& rules);
    void saveConfig(const SavedConfig& config);
    void removeConfig(const QString& name);
    void set(const BookmarkSettings& settings, const QString& bookmarkName);
    void remove(const QString& bookmarkName);
    // After jj renamed a bookmark: its record (pin, column, tags, strategy) and the routing rules
    // that name it follow it to the new name, in one write. Nothing is stored when neither exists.
    void rename(const QString& oldName, const QString& newName);
    // One read-modify-write of one bookmark's record, all under the file's update lock: `change`
    // receives the record as the file holds it now (or `fallback` when none is stored) and says
    // whether to store it. Two updates of different fields never undo each other. Returns the
    // record as stored afterwards (unchanged when `change` declined).
    BookmarkSettings update(const QString& bookmarkName, const BookmarkSettings& fallback,
                            const std::function<bool(BookmarkSettings&)>& change);
    // The same for the routing rules as a whole.
    void updateRoutingRules(const std::function<void(QList<FileRoutingRule>&)>& change);

    // The document the file holds.
    struct Document {
        std::map<QString, BookmarkSettings> bookmarks;
        QList<SavedConfig> savedConfigs;
        QList<FileRoutingRule> routingRules;
        std::optional<QString> apexChangeID;
        std::map<QString, QString> compositionPointsByWorkspace;

        bool operator==(const Document&) const = default;

        QByteArray toJson() const;
        // Strict: throws JsonDecodeFailure for anything that does not decode.
        static Document fromJson(const QByteArray& bytes);
    };

private:
    void ensureLoadedLocked();
    void loadLocked();
    // Under the file's update lock: re-reads the file, applies `change` to a copy of the document and
    // writes it; only a successful write replaces the cached document.
    void writeLocked(const std::function<bool(Document&)>& change);

    const QString filePath_;
    const QString legacyFilePath_;
    QMutex mutex_;
    bool loaded_ = false;
    Document document_;
    FileStamp stamp_;
    // filePath() holds a file that could not be decoded; it is moved aside before the next write.
    bool unreadable_ = false;
    QString unreadableReason_;
    QString readProblem_;
};

} // namespace kelvo
