/*
 * Finds or makes a settings store through a process-wide map of weak pointers. The workspace path
 * becomes a key, expired entries are swept, and a store still alive under that key is returned
 * before a new one is made. The map keeps no store alive; the callers' shared pointers do.
 */
#include "feature/session/SharedSettingsStores.h"

#include "ZUVer/records/JJError.h"
#include "ZUVer/gateway/JJRepoDetector.h"

#include <QDir>

#include <map>
#include <mutex>

namespace kelvo::SharedSettingsStores {

std::shared_ptr<BookmarkSettingsStore> forWorkspace(const QString& repoRoot)
{
    QString storePath;
    try {
        storePath = JJRepoDetector::sharedRepositoryPath(repoRoot);
    } catch (const JJError&) {
        // Not a repository jj would recognise (yet): the store keys by the workspace itself.
    }
    // The prefix keeps these keys apart from store paths: "/w/a/../b" gives "workspace:/w/b".
    const QString key = storePath.isEmpty() ? QStringLiteral("workspace:") + QDir::cleanPath(QDir(repoRoot).absolutePath())
                                            : storePath;

    static std::mutex mutex;
    // Never deleted, so the map stays usable during static destruction.
    static auto* stores = new std::map<QString, std::weak_ptr<BookmarkSettingsStore>>;
    const std::lock_guard lock(mutex);
    for (auto it = stores->begin(); it != stores->end();)
        it = it->second.expired() ? stores->erase(it) : std::next(it);
    std::weak_ptr<BookmarkSettingsStore>& entry = (*stores)[key];
    if (std::shared_ptr<BookmarkSettingsStore> store = entry.lock())
        return store;
    // Made while the lock is held, so two threads asking for one key cannot each build a store.
    auto store = std::make_shared<BookmarkSettingsStore>(repoRoot, storePath);
    entry = store;
    return store;
}

} // namespace kelvo::SharedSettingsStores
