#include "ZUVer/persistence/Preferences.h"

#include "ZUVer/base/FileWrite.h"
#include "ZUVer/base/StandardError.h"
#include "ZUVer/persistence/BoundedFileRead.h"
#include "ZUVer/persistence/FileUpdateLock.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/PersistenceError.h"
#include "ZUVer/persistence/UnreadableAside.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutexLocker>
#include <QThread>

namespace kelvo {

namespace {

// The keys added, removed or changed from one reading of the document to the next.
QStringList keysThatDiffer(const QJsonObject& before, const QJsonObject& after)
{
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    QStringList changed;
    for (const QString& key : keys)
        if (before.value(key) != after.value(key))
            changed.append(key);
    return changed;
}

} // namespace

Preferences::Preferences(QString filePath, QObject* parent)
    : QObject(parent)
    , filePath_(std::move(filePath))
{
}

Preferences::~Preferences() = default;

Preferences& Preferences::shared()
{
    // Deliberately never destroyed: live readers may still hold it while the application tears down.
    static Preferences* const instance = [] {
        auto* store = new Preferences(defaultFilePath());
        if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
            store->watchForChanges();
        return store;
    }();
    return *instance;
}

QString Preferences::defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Kelvo/preferences.json");
}

void Preferences::refreshLocked(QStringList& changedKeys, bool force) const
{
    const FileStamp stamp = fileStampOf(filePath_);
    if (loaded_ && stamp == stamp_ && !force)
        return;

    QJsonObject fresh;
    bool unreadable = false;
    QString reason;
    if (stamp.exists) {
        // Bounded and without following a link: a preferences file planted as a link to a device
        // or to a file of the user's would otherwise be read without end, or be taken for ours.
        std::optional<QByteArray> bytes;
        try {
            bytes = readBoundedRegularFile(filePath_, maxFileBytes, QStringLiteral("the preferences' limit"));
        } catch (const PersistenceError& failure) {
            unreadable = true;
            reason = failure.message();
        }
        if (bytes) {
            const std::optional<QJsonValue> document = parseJsonDocument(*bytes, &reason);
            if (!document) {
                unreadable = true;
            } else if (!document->isObject()) {
                unreadable = true;
                reason = QStringLiteral("not a JSON object");
            } else {
                fresh = document->toObject();
            }
        }
    }

    // What this process changed but could not save yet stays what it reads.
    for (const auto& [key, value] : kept_) {
        if (value.isUndefined())
            fresh.remove(key);
        else
            fresh.insert(key, value);
    }
    if (loaded_)
        changedKeys += keysThatDiffer(document_, fresh);
    document_ = fresh;
    stamp_ = stamp;
    unreadable_ = unreadable;
    unreadableReason_ = reason;
    loaded_ = true;
}

void Preferences::emitChanges(const QStringList& keys)
{
    QStringList all;
    {
        QMutexLocker lock(&mutex_);
        all = pendingChanges_;
        pendingChanges_.clear();
    }
    all += keys;
    all.removeDuplicates();
    for (const QString& key : all)
        emit valueChanged(key);
}

QJsonValue Preferences::value(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    refreshLocked(pendingChanges_);
    const auto it = document_.constFind(key);
    return it == document_.constEnd() ? QJsonValue(QJsonValue::Undefined) : *it;
}

bool Preferences::contains(const QString& key) const
{
    return !value(key).isUndefined();
}

QStringList Preferences::keys() const
{
    QMutexLocker lock(&mutex_);
    refreshLocked(pendingChanges_);
    return document_.keys();
}

QJsonObject Preferences::values() const
{
    QMutexLocker lock(&mutex_);
    refreshLocked(pendingChanges_);
    return document_;
}

bool Preferences::setValue(const QString& key, const QJsonValue& value)
{
    return update([&](QJsonObject& document) {
        if (value.isUndefined())
            document.remove(key);
        else
            document.insert(key, value);
        return true;
    });
}

bool Preferences::remove(const QString& key)
{
    return setValue(key, QJsonValue(QJsonValue::Undefined));
}

bool Preferences::update(const std::function<bool(QJsonObject& document)>& change)
{
    QStringList changed;
    bool ok = true;
    {
        QMutexLocker lock(&mutex_);
        const FileUpdateLock fileLock(filePath_, lockLimit_);
        // Under the lock the file is read whatever its stamp says: a stamp can repeat (a reused
        // inode within one clock tick), the content under the lock cannot be stale.
        refreshLocked(changed, true);
        QJsonObject next = document_;
        if (!fileLock.refusal().isEmpty()) {
            // Not dropped: kept in memory, where reads see it, for the next write to save.
            if (change(next)) {
                for (const QString& key : keysThatDiffer(document_, next))
                    kept_[key] = next.value(key);
                changed += keysThatDiffer(document_, next);
                document_ = next;
            }
            lastError_ = fileLock.refusal()
                         + (kept_.empty() ? QStringLiteral(" The preferences were not saved.")
                                          : QStringLiteral(" The change is kept and saved with the next write of the "
                                                           "preferences."));
            writeStandardError(QStringLiteral("[kelvo] preferences: %1\n").arg(lastError_).toUtf8());
            ok = false;
        } else if (const std::optional<QString> link = symbolicLinkOnTheWay(filePath_)) {
            // Not moved aside and replaced either: the user sees which link it is and decides.
            lastError_ = symbolicLinkRefusal(*link);
            writeStandardError(QStringLiteral("[kelvo] preferences: %1\n").arg(lastError_).toUtf8());
            ok = false;
        } else if (change(next)) {
            if (unreadable_) {
                // The document we could not read may hold everything the user set; keep it for them.
                if (moveUnreadableFileAside(filePath_, unreadableReason_).isEmpty()) {
                    lastError_ = QStringLiteral("%1 cannot be read (%2) and could not be moved aside; "
                                                "nothing was written.").arg(filePath_, unreadableReason_);
                    ok = false;
                } else {
                    unreadable_ = false;
                    stamp_ = {};
                }
            }
            // Removing a key from a document that does not exist writes nothing.
            const bool needed = next != document_ || (!stamp_.exists && !next.isEmpty()) || !kept_.empty();
            if (ok && needed) {
                if (const QString error =
                        writeFileAtomically(filePath_, prettyJson(next), QFileInfo(filePath_).absolutePath());
                    !error.isEmpty()) {
                    lastError_ = error;
                    writeStandardError(QStringLiteral("[kelvo] preferences: %1\n").arg(error).toUtf8());
                    ok = false;
                } else {
                    changed += keysThatDiffer(document_, next);
                    document_ = next;
                    stamp_ = fileStampOf(filePath_);
                    kept_.clear();
                }
            }
        }
    }
    emitChanges(changed);
    if (ok && watcher_)
        addWatchPaths();
    return ok;
}

QString Preferences::keepAside(QJsonObject& document, const QString& key)
{
    const QString asideKey =
        unreadableAsideName(key, [&document](const QString& name) { return document.contains(name); });
    document.insert(asideKey, document.value(key));
    document.remove(key);
    return asideKey;
}

void Preferences::reportKeptAside(const QString& key, const QString& reason, const QString& asideKey)
{
    writeStandardError(QStringLiteral("[kelvo] preferences: the value of \"%1\" could not be read (%2); kept as \"%3\"\n")
                           .arg(key, reason, asideKey).toUtf8());
}

QString Preferences::moveAside(const QString& key, const QString& reason)
{
    QString asideKey;
    const bool written = update([&](QJsonObject& document) {
        // A document that cannot be read as a whole is kept aside as a file by the write itself.
        if (!document.contains(key) || unreadable_)
            return false;
        asideKey = keepAside(document, key);
        return true;
    });
    if (!written || asideKey.isEmpty())
        return {};
    reportKeptAside(key, reason, asideKey);
    return asideKey;
}

QString Preferences::lastError() const
{
    QMutexLocker lock(&mutex_);
    return lastError_;
}

std::optional<QString> Preferences::string(const QString& key) const
{
    const QJsonValue v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<double> Preferences::number(const QString& key) const
{
    const QJsonValue v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<bool> Preferences::boolean(const QString& key) const
{
    const QJsonValue v = value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

void Preferences::setLockLimit(std::chrono::milliseconds limit)
{
    QMutexLocker lock(&mutex_);
    lockLimit_ = limit;
}

bool Preferences::saveKept()
{
    if (!hasKept())
        return true;
    // The kept changes are laid over the file as it is read under the lock; writing it saves them.
    return update([](QJsonObject&) { return true; });
}

bool Preferences::hasKept() const
{
    QMutexLocker lock(&mutex_);
    return !kept_.empty();
}

void Preferences::reload()
{
    QStringList changed;
    {
        QMutexLocker lock(&mutex_);
        refreshLocked(changed);
    }
    emitChanges(changed);
}

void Preferences::watchForChanges()
{
    if (watcher_)
        return;
    watcher_ = new QFileSystemWatcher(this);
    // The file is replaced by a rename on every write, which ends a watch on the file itself; the
    // folder's watch sees the rename, so both are watched and the file is re-added after each change.
    // Another process's write ends its hold of the lock: changes kept meanwhile are saved then.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        reload();
        saveKept();
        addWatchPaths();
    });
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        reload();
        saveKept();
        addWatchPaths();
    });
    reload();
    addWatchPaths();
}

void Preferences::addWatchPaths()
{
    if (!watcher_)
        return;
    if (QThread::currentThread() != watcher_->thread()) {
        QMetaObject::invokeMethod(this, [this] { addWatchPaths(); }, Qt::QueuedConnection);
        return;
    }
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (QFileInfo::exists(folder) && !watcher_->directories().contains(folder))
        watcher_->addPath(folder);
    if (QFileInfo::exists(filePath_) && !watcher_->files().contains(filePath_))
        watcher_->addPath(filePath_);
}

} // namespace kelvo
