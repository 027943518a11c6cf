/*
 * Keeps a repository's bookmark settings, saved configurations, routing rules, apex change and
 * composition points in one JSON file. Readers lock the mutex, load the file if that has not
 * happened yet and hand out copies of the in-memory document. Writers pass a callback to
 * writeLocked, which takes the file lock, reads the file again, applies the callback to a copy and
 * replaces the file if the callback returns true. An unreadable file gives readers an empty
 * document and a problem text, while a failed save throws PersistenceError.
 */
#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "ZUVer/base/FileWrite.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/persistence/FileUpdateLock.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/UnreadableAside.h"
#include "ZUVer/persistence/PersistenceError.h"
#include "ZUVer/records/JJError.h"

#include <QDir>
#include "ZUVer/persistence/BoundedFileRead.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>

namespace kelvo {

namespace {

const QString settingsFileName = QStringLiteral("Kelvo-settings.json");

// Tries the locations from most to least specific: the given shared store, the path the detector
// finds, the .jj/repo folder, then .jj itself. With no shared path, an undetected store and a
// folder /w/.jj/repo, the result is /w/.jj/repo/Kelvo-settings.json.
QString chooseFilePath(const QString& repoRoot, const QString& sharedStorePath)
{
    if (!sharedStorePath.isEmpty())
        return QDir(sharedStorePath).filePath(settingsFileName);
    try {
        return QDir(JJRepoDetector::sharedRepositoryPath(repoRoot)).filePath(settingsFileName);
    } catch (const JJError&) {
        // Not (yet) a store jj would recognise: fall back to the folder test.
    }
    const QString repoEntry = QDir(repoRoot).filePath(QStringLiteral(".jj/repo"));
    if (QFileInfo(repoEntry).isDir())
        return QDir(repoEntry).filePath(settingsFileName);
    // Without a .jj/repo folder the file sits directly in .jj, which is also the legacy location,
    // so both paths of the store are then the same.
    return QDir(repoRoot).filePath(QStringLiteral(".jj/") + settingsFileName);
}

} // namespace

QByteArray BookmarkSettingsStore::Document::toJson() const
{
    QJsonObject root;
    QJsonObject bookmarkObject;
    for (const auto& [name, settings] : bookmarks)
        bookmarkObject.insert(name, settings.toJson());
    root.insert(QStringLiteral("bookmarks"), bookmarkObject);
    QJsonArray configs;
    for (const SavedConfig& config : savedConfigs)
        configs.append(config.toJson());
    root.insert(QStringLiteral("savedConfigs"), configs);
    QJsonArray rules;
    for (const FileRoutingRule& rule : routingRules)
        rules.append(rule.toJson());
    root.insert(QStringLiteral("routingRules"), rules);
    json::putOptional(root, QStringLiteral("apexChangeID"), apexChangeID);
    QJsonObject points;
    for (const auto& [workspace, changeID] : compositionPointsByWorkspace)
        points.insert(workspace, changeID);
    root.insert(QStringLiteral("compositionPointsByWorkspace"), points);
    return prettyJson(root);
}

BookmarkSettingsStore::Document BookmarkSettingsStore::Document::fromJson(const QByteArray& bytes)
{
    QString problem;
    const std::optional<QJsonValue> parsed = parseJsonDocument(bytes, &problem);
    if (!parsed)
        throw JsonDecodeFailure(problem);
    if (!parsed->isObject())
        throw JsonDecodeFailure(QStringLiteral("the document is not a JSON object"));
    const QJsonObject root = parsed->toObject();

    // Filled locally and returned only at the end: one bad entry throws and discards everything,
    // so a caller never gets a half-read document.
    Document document;
    const QJsonValue bookmarks = root.value(QStringLiteral("bookmarks"));
    if (bookmarks.isNull())
        throw JsonDecodeFailure(QStringLiteral("key \"bookmarks\" is null"));
    const QJsonObject bookmarkObject = json::requiredObject(root, QStringLiteral("bookmarks"));
    for (auto it = bookmarkObject.begin(); it != bookmarkObject.end(); ++it)
        document.bookmarks.emplace(it.key(), BookmarkSettings::fromJson(json::asObject(it.value(), it.key())));

    // Missing and null lists read as empty, but a value of another type throws; reading it as
    // empty would let the next save wipe it.
    const auto optionalArray = [&root](const QString& key) {
        const QJsonValue value = root.value(key);
        if (value.isUndefined() || value.isNull())
            return QJsonArray();
        if (!value.isArray())
            throw JsonDecodeFailure(QStringLiteral("key \"%1\": expected an array").arg(key));
        return value.toArray();
    };
    for (const QJsonValue& value : optionalArray(QStringLiteral("savedConfigs")))
        document.savedConfigs.append(SavedConfig::fromJson(json::asObject(value, QStringLiteral("savedConfigs"))));
    for (const QJsonValue& value : optionalArray(QStringLiteral("routingRules")))
        document.routingRules.append(FileRoutingRule::fromJson(json::asObject(value, QStringLiteral("routingRules"))));
    document.apexChangeID = json::optionalString(root, QStringLiteral("apexChangeID"));

    const QJsonValue points = root.value(QStringLiteral("compositionPointsByWorkspace"));
    if (!points.isUndefined() && !points.isNull()) {
        const QJsonObject pointObject = json::asObject(points, QStringLiteral("compositionPointsByWorkspace"));
        for (auto it = pointObject.begin(); it != pointObject.end(); ++it) {
            // Checked explicitly because toString() turns a non-string into an empty text, which
            // would then be kept as a change ID.
            if (!it.value().isString())
                throw JsonDecodeFailure(QStringLiteral("compositionPointsByWorkspace \"%1\": expected a string").arg(it.key()));
            document.compositionPointsByWorkspace.emplace(it.key(), it.value().toString());
        }
    }
    return document;
}

BookmarkSettingsStore::BookmarkSettingsStore(const QString& repoRoot, const QString& sharedStorePath)
    : filePath_(chooseFilePath(repoRoot, sharedStorePath))
    , legacyFilePath_(QDir(repoRoot).filePath(QStringLiteral(".jj/") + settingsFileName))
{
}

// The caller must hold mutex_. A failed read counts as loaded too, so readers do not parse a
// broken file again on each call.
void BookmarkSettingsStore::ensureLoadedLocked()
{
    if (!loaded_)
        loadLocked();
}

// Resets all state that describes the file before reading, so nothing from an earlier load
// survives an early return or a failure. Failures are recorded, not thrown, because readers have
// to go on with an empty document.
void BookmarkSettingsStore::loadLocked()
{
    loaded_ = true;
    document_ = {};
    unreadable_ = false;
    unreadableReason_.clear();
    readProblem_.clear();
    // Taken before the contents are read: if the file is replaced in between, the stamp is older
    // than the contents, not newer.
    stamp_ = fileStampOf(filePath_);

    const bool primary = stamp_.exists;
    // The legacy file is consulted only while the primary one does not exist. The next accepted
    // change writes what was loaded from it to filePath_, which takes precedence from then on.
    const QString path = primary ? filePath_ : legacyFilePath_;
    // exists() follows links and is false for a dangling one, hence the second test: a broken link
    // goes on to the read and is not taken for a missing file.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    QString reason;
    try {
        // Only a regular file of a settings file's size: a FIFO here would block every read of the
        // repository, a link to /dev/zero would be read until memory runs out.
        const std::optional<QByteArray> bytes =
            readBoundedRegularFile(path, maxFileBytes, QStringLiteral("a settings file's limit"));
        if (!bytes)
            return;
        document_ = Document::fromJson(*bytes);
        return;
    } catch (const PersistenceError& failure) {
        reason = failure.message();
    } catch (const JsonDecodeFailure& failure) {
        reason = failure.message();
    }
    readProblem_ = QStringLiteral("Could not read ") + path + QStringLiteral(": ") + reason
                   + QStringLiteral(". Bookmark settings and routing rules read as empty until it is replaced.");
    // An unreadable file reads as empty. Only the file we write to is at risk of being replaced; the
    // legacy file is never written, so it needs no protection.
    if (primary) {
        unreadable_ = true;
        unreadableReason_ = reason;
    }
}

// The caller must hold mutex_. The callback returns whether it changed anything; false ends the
// call without touching the file. It runs under both locks, so it must not call back into this
// store.
void BookmarkSettingsStore::writeLocked(const std::function<bool(Document&)>& change)
{
    // Read, change and rename under the file's lock, re-reading whatever the stamp says: another
    // window's store or another Kelvo may have written since, and its change must survive ours.
    const FileUpdateLock fileLock(filePath_, FileUpdateLock::settingsLimit);
    if (!fileLock.refusal().isEmpty())
        throw PersistenceError(fileLock.refusal() + QStringLiteral(" The settings were not saved."));
    // This refreshes document_ even if the callback then declines, so later readers see what the
    // file held at this moment.
    loadLocked();
    // A settings file planted as a link is refused, not moved aside and replaced: the user sees
    // which link it is and decides.
    if (const std::optional<QString> link = symbolicLinkOnTheWay(filePath_, QFileInfo(filePath_).absolutePath()))
        throw PersistenceError(symbolicLinkRefusal(*link));

    // The change is made on a copy, so a refused change or a failed write leaves document_ as it
    // was loaded.
    Document next = document_;
    if (!change(next))
        return;

    // Moved aside only once there is something to write. Removing an unknown configuration from an
    // unreadable file, for example, returns above and leaves that file in place.
    if (unreadable_) {
        if (moveUnreadableFileAside(filePath_, unreadableReason_).isEmpty())
            throw PersistenceError(QStringLiteral("%1 cannot be read (%2) and could not be moved aside; "
                                                  "the settings were not saved.").arg(filePath_, unreadableReason_));
        unreadable_ = false;
    }
    if (const QString error = writeFileAtomically(filePath_, next.toJson(), QFileInfo(filePath_).absolutePath());
        !error.isEmpty())
        throw PersistenceError(error);
    // Memory follows the disk: the new document is adopted only after the write succeeded, and the
    // stamp is then taken from the file just written.
    document_ = std::move(next);
    stamp_ = fileStampOf(filePath_);
}

QString BookmarkSettingsStore::readProblem()
{
    QMutexLocker lock(&mutex_);
    ensureLoadedLocked();
    return readProblem_;
}

std::map<QString, BookmarkSettings> BookmarkSettingsStore::all()
{
    QMutexLocker lock(&mutex_);
    ensureLoadedLocked();
    return document_.bookmarks;
}

std::map<QString, QString> BookmarkSettingsStore::compositionPointsByWorkspace()
{
    QMutexLocker lock(&mutex_);
    ensureLoadedLocked();
    return document_.compositionPointsByWorkspace;
}

std::optional<QString> BookmarkSettingsStore::apexChangeID()
{
    QMutexLocker lock(&mutex_);
    ensureLoadedLocked();
    return document_.apexChangeID;
}

QList<FileRoutingRule> BookmarkSettingsStore::routingRules()
{
    QMutexLocker lock(&mutex_);
    ensureLoadedLocked();
    return document_.routingRules;
}

QList<SavedConfig> BookmarkSettingsStore::savedConfigs()
{
    QMutexLocker lock(&mutex_);
    ensureLoadedLocked();
    return document_.savedConfigs;
}

// None means that nothing is stored under this name; no default is filled in here, so the caller
// can choose one by the bookmark's origin.
std::optional<BookmarkSettings> BookmarkSettingsStore::settings(const QString& bookmarkName)
{
    QMutexLocker lock(&mutex_);
    ensureLoadedLocked();
    const auto it = document_.bookmarks.find(bookmarkName);
    if (it == document_.bookmarks.end())
        return std::nullopt;
    return it->second;
}

// Without a change ID the workspace's entry is removed. The file is rewritten in either case, even
// if there was no entry to remove.
void BookmarkSettingsStore::setCompositionPoint(const std::optional<QString>& changeID, const QString& workspaceName)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        if (changeID)
            document.compositionPointsByWorkspace[workspaceName] = *changeID;
        else
            document.compositionPointsByWorkspace.erase(workspaceName);
        return true;
    });
}

void BookmarkSettingsStore::setApexChangeID(const std::optional<QString>& changeID)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        document.apexChangeID = changeID;
        return true;
    });
}

void BookmarkSettingsStore::setRoutingRules(const QList<FileRoutingRule>& rules)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        document.routingRules = rules;
        return true;
    });
}

// The name is the key: a configuration with the same name is replaced where it stands and keeps
// its place in the list, while a new name goes to the end.
void BookmarkSettingsStore::saveConfig(const SavedConfig& config)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        for (SavedConfig& stored : document.savedConfigs) {
            if (stored.name == config.name) {
                stored = config;
                return true;
            }
        }
        document.savedConfigs.append(config);
        return true;
    });
}

void BookmarkSettingsStore::removeConfig(const QString& name)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        for (qsizetype i = 0; i < document.savedConfigs.size(); ++i) {
            if (document.savedConfigs.at(i).name == name) {
                // Returning right after the removal matters, since the indexes behind i have
                // shifted.
                document.savedConfigs.removeAt(i);
                return true;
            }
        }
        // An unknown name changes nothing, so the file is not rewritten.
        return false;
    });
}

void BookmarkSettingsStore::set(const BookmarkSettings& settings, const QString& bookmarkName)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        document.bookmarks[bookmarkName] = settings;
        return true;
    });
}

// Reads, changes and saves one bookmark's settings under a single lock, so no other writer that
// takes the lock can slip in between. If pinned is false and the callback sets it and returns
// true, the result is saved and returned; if it returns false, the stored settings come back with
// pinned still false.
BookmarkSettings BookmarkSettingsStore::update(const QString& bookmarkName, const BookmarkSettings& fallback,
                                              const std::function<bool(BookmarkSettings&)>& change)
{
    QMutexLocker lock(&mutex_);
    BookmarkSettings result;
    writeLocked([&](Document& document) {
        const auto it = document.bookmarks.find(bookmarkName);
        // Starts from the settings just read from the file, not from a copy the caller may have
        // held for a while; fallback serves only a bookmark without an entry.
        result = it == document.bookmarks.end() ? fallback : it->second;
        if (!change(result)) {
            // The callback may have altered result before declining, so it is set back to what is
            // stored. A declined fallback is returned but not saved.
            result = it == document.bookmarks.end() ? fallback : it->second;
            return false;
        }
        document.bookmarks[bookmarkName] = result;
        return true;
    });
    return result;
}

// The callback has no way to decline, so each call rewrites the file. It edits the rules as just
// read, which keeps rules saved by another window, whereas setRoutingRules replaces the whole
// list.
void BookmarkSettingsStore::updateRoutingRules(const std::function<void(QList<FileRoutingRule>&)>& change)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        change(document.routingRules);
        return true;
    });
}

void BookmarkSettingsStore::remove(const QString& bookmarkName)
{
    QMutexLocker lock(&mutex_);
    // erase gives the number of entries removed, 0 or 1, so an unknown name causes no write.
    writeLocked([&](Document& document) { return document.bookmarks.erase(bookmarkName) > 0; });
}

// Moves the settings and redirects the routing rules in one write, so the file never holds one
// without the other. Settings already stored under the new name are overwritten.
void BookmarkSettingsStore::rename(const QString& oldName, const QString& newName)
{
    QMutexLocker lock(&mutex_);
    writeLocked([&](Document& document) {
        bool changed = false;
        if (const auto it = document.bookmarks.find(oldName); it != document.bookmarks.end()) {
            // What the old name's remote branch was (its last push, its pull request) is not the
            // new name's: jj renames only the local bookmark.
            BookmarkSettings carried = it->second;
            carried.lastPushedCommitID.reset();
            carried.cachedPRNumber.reset();
            // The copy above has to come first, because erasing the entry invalidates the
            // iterator.
            document.bookmarks.erase(it);
            document.bookmarks[newName] = carried;
            changed = true;
        }
        // Runs even if the old name had no settings, as rules can refer to a bookmark that has no
        // entry of its own.
        for (FileRoutingRule& rule : document.routingRules)
            if (rule.bookmarkName == oldName) {
                rule.bookmarkName = newName;
                changed = true;
            }
        return changed;
    });
}

} // namespace kelvo
