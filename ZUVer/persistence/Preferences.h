#pragma once

#include "ZUVer/persistence/FileUpdateLock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class QFileSystemWatcher;

namespace kelvo {

// The user's preferences: one JSON document, keyed by the preference keys exactly as they are named
// ("com.orvane.Kelvo.recentRepos", "kelvo.columnWidth.bm:feat/x"). Not QSettings, which rewrites
// '/' and '\' in keys.
//
// Every write is one read-modify-write under the file's update lock (FileUpdateLock): the file is
// read afresh, changed and renamed into place while no other store, thread or Kelvo process can
// write it, so none loses another's change; the write goes to disk atomically. A document that
// cannot be decoded is never overwritten: it is moved aside (with a line on standard error) before
// the first write. Reads notice changes of other processes too, and valueChanged() is emitted for each
// key whose value changed, whoever changed it.
//
// Thread-safe: values may be read and written from any thread; signals are emitted from the thread
// that noticed the change.
class Preferences : public QObject {
    Q_OBJECT

public:
    // A preferences file larger than this is not read (a real one is some kilobytes).
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

    explicit Preferences(QString filePath, QObject* parent = nullptr);
    ~Preferences() override;

    // The process-wide store at defaultFilePath(). Created on first use; when that happens on the
    // application's thread it also watches the file for changes made by other processes.
    static Preferences& shared();
    // $XDG_CONFIG_HOME/Kelvo/preferences.json, or ~/.config/Kelvo/preferences.json when the
    // variable is unset, empty or not absolute.
    static QString defaultFilePath();

    QString filePath() const { return filePath_; }

    // The stored value, or an undefined QJsonValue when the key is absent.
    QJsonValue value(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;
    // Every stored value, as the file holds them now: for a reader of many keys at once, which
    // would otherwise look at the file once per key.
    QJsonObject values() const;

    // Stores the value under the key (an undefined value removes the key). Returns false when the
    // file could not be written; lastError() says why. When another process held the file's lock
    // past FileUpdateLock::settingsLimit the change is not lost: it is kept in memory, reads see
    // it, and the next write of the file (any change, saveKept(), or the watcher seeing the other
    // process's write) saves it. Otherwise the previous value stays.
    bool setValue(const QString& key, const QJsonValue& value);
    bool remove(const QString& key);
    QString lastError() const;

    // Reads the document as it is on disk now, hands it to `change` and writes the result when
    // `change` returns true, all under the file's update lock: the one way to change a value that
    // depends on what is stored (a list, a map of entries). `change` must not call back into this
    // object. Returns false, changing nothing, when the file could not be written; lastError()
    // says why.
    bool update(const std::function<bool(QJsonObject& document)>& change);

    // Renames `key` in `document` to "<key>.unreadable-<UTC time>" (unused in the document) and
    // returns the new key; for callers of update() whose stored value does not decode.
    static QString keepAside(QJsonObject& document, const QString& key);
    // The line on standard error that says a value was kept aside.
    static void reportKeptAside(const QString& key, const QString& reason, const QString& asideKey);

    // Moves a value its reader cannot decode to "<key>.unreadable-<UTC time>", in one write, and says
    // so on standard error, so that the next write under `key` replaces nothing the user may want
    // back. Returns the new key, or an empty string when there was no value or the write failed.
    QString moveAside(const QString& key, const QString& reason);

    // Typed readers: absent when the key is missing or holds another type.
    std::optional<QString> string(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;

    // How long a write waits for another process's hold of the file's lock (FileUpdateLock::settingsLimit
    // unless set).
    void setLockLimit(std::chrono::milliseconds limit);

    // Writes the changes kept in memory after a lock wait that ran out; true when none is left.
    bool saveKept();
    // Whether changes are kept in memory, not yet on disk.
    bool hasKept() const;

    // Re-reads the file now if it changed on disk (the watcher and every access do this on their own).
    void reload();
    // Starts watching the file's folder for changes by other processes. Call on this object's thread.
    void watchForChanges();

signals:
    void valueChanged(const QString& key);

private:
    // Under mutex_: re-reads the file when its stamp changed (always with `force`); appends the keys
    // whose value changed.
    void refreshLocked(QStringList& changedKeys, bool force = false) const;
    void emitChanges(const QStringList& keys);
    void addWatchPaths();

    const QString filePath_;
    mutable QMutex mutex_;
    mutable QJsonObject document_;
    mutable FileStamp stamp_;
    mutable bool loaded_ = false;
    // The file exists but is not a JSON object: reads see no values, and the first write moves it aside.
    mutable bool unreadable_ = false;
    mutable QString unreadableReason_;
    // Keys changed by another process, noticed during a const read; emitted at the next chance.
    mutable QStringList pendingChanges_;
    // Changes made while another process held the lock too long: key -> value (undefined: removed),
    // laid over every reading of the file until a write saves them.
    std::map<QString, QJsonValue> kept_;
    std::chrono::milliseconds lockLimit_ = FileUpdateLock::settingsLimit;
    QString lastError_;
    QFileSystemWatcher* watcher_ = nullptr;
};

} // namespace kelvo
