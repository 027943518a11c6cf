/*
 * Keeps a process-wide table of repository reads begun ahead of their windows, keyed by repository
 * root. A load is started once per root, moved out to the window that takes it, or destroyed by
 * the final clear; one mutex guards the table throughout.
 */
#include "app/viewmodel/EarlyLoads.h"

#include "feature/session/RepoPreview.h"
#include "feature/session/RepoSession.h"

#include <map>
#include <mutex>

namespace kelvo {

namespace {

std::mutex& loadsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, EarlyLoads::Load>& loads()
{
    static std::map<QString, EarlyLoads::Load> started;
    return started;
}

} // namespace

void EarlyLoads::start(const QString& directory)
{
    const std::optional<QString> root = RepoPreview::findRepoRoot(directory);
    if (!root)
        return;
    const std::lock_guard lock(loadsMutex());
    // Two directories inside one repository share a root, so the second starts no second read.
    if (loads().contains(*root))
        return;
    auto session = std::make_shared<RepoSession>(*root);
    QFuture<RepoSnapshotPtr> read = session->async([](RepoSession& s) { return s.bootstrap(); });
    loads().emplace(*root, Load{std::move(session), std::move(read)});
}

std::optional<EarlyLoads::Load> EarlyLoads::take(const QString& root)
{
    const std::lock_guard lock(loadsMutex());
    const auto it = loads().find(root);
    if (it == loads().end())
        return std::nullopt;
    Load load = std::move(it->second);
    loads().erase(it);
    return load;
}

void EarlyLoads::clear()
{
    std::map<QString, Load> left;
    {
        // The lock covers only the swap, so waiting for reads below does not block start() or
        // take().
        const std::lock_guard lock(loadsMutex());
        left.swap(loads());
    }
    // Each session waits for its own read as it goes.
    left.clear();
}

} // namespace kelvo
