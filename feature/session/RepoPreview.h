#pragma once

#include <QString>

#include <optional>
#include <set>

namespace kelvo {

// What the application may learn of a repository before a session of it is open: where its
// workspace root is, and its bookmark names. The application reaches jj only through this layer.
namespace RepoPreview {

// The first directory at or above `path` that holds a ".jj" entry; nothing when none does.
std::optional<QString> findRepoRoot(const QString& path);

// The names of the repository's local bookmarks. Blocking: runs jj; throws JJError.
std::set<QString> bookmarkNames(const QString& repoRoot);

// The operation the repository is at now, as its store records it (its one operation head), read
// without running jj; nothing when jj has several heads or the store cannot be read.
std::optional<QString> currentOperation(const QString& repoRoot);

} // namespace RepoPreview

} // namespace kelvo
