#pragma once

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include <QString>

#include <memory>

namespace kelvo {

// One settings store per repository for the whole process. Two windows on two workspaces of one
// repository share the store (keyed by the canonical shared-store path), so neither can overwrite
// the other's composition points, routing rules or apex with a stale copy. A store lives as long
// as some session holds it.
namespace SharedSettingsStores {
std::shared_ptr<BookmarkSettingsStore> forWorkspace(const QString& repoRoot);
} // namespace SharedSettingsStores

} // namespace kelvo
