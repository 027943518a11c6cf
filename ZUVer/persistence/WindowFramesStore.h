#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <optional>

namespace kelvo {

class Preferences;

// Identifies a repository window: opening a repository brings forward the window with an equal value.
// Paths compare exactly, so "/a/b" and "/a/b/" are two windows.
struct RepoWindowID {
    QString path;

    bool operator==(const RepoWindowID&) const = default;
    QJsonObject toJson() const;
    static RepoWindowID fromJson(const QJsonObject& object);
};

inline size_t qHash(const RepoWindowID& id, size_t seed = 0)
{
    return qHash(id.path, seed);
}

// Each repository window's frame, per repository path, as one JSON object under a preference key:
// path -> [x, y, width, height].
class WindowFramesStore {
public:
    WindowFramesStore() = delete;

    static QString defaultKey() { return QStringLiteral("com.orvane.Kelvo.windowFrames"); }

    // The stored frame of the path, or none. Every entry is read on its own, so a malformed entry of
    // another window does not hide this one's. When a stored value is there but cannot be read (the
    // frames are not an object, or this path's entry is not four numbers), `problem` says so.
    static std::optional<QRectF> frame(const QString& path, Preferences& preferences, const QString& key = defaultKey(),
                                       QString* problem = nullptr);
    // Stores the path's frame and leaves every other entry as it is, malformed ones included. A stored
    // value that is not an object at all is kept aside under another key first.
    static void save(const QRectF& frame, const QString& path, Preferences& preferences, const QString& key = defaultKey());

    // Whether the path's window was maximized when it was last saved. Kept beside the frames, under
    // a key of its own, so that the frames keep their four numbers: the frame is the window's normal
    // frame, the one it returns to when it is no longer maximized.
    static QString maximizedKey() { return QStringLiteral("kelvo.windowMaximized"); }
    static bool isMaximized(const QString& path, Preferences& preferences);
    static void saveMaximized(bool maximized, const QString& path, Preferences& preferences);
};

} // namespace kelvo
