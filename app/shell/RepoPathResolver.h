#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// What an open request leads to: one folder, named by its canonical path, so that a link, a
// subfolder or a path with ".." reaches the same window as the repository's own path.
struct RepoOpenTarget {
    // The repository root at or above the requested folder, or the folder itself when no
    // repository holds it. Canonical either way (no links, no "." or "..").
    QString path;
    // True when `path` holds ".jj": only such folders are remembered among the recent repositories.
    bool isRepositoryRoot = false;

    bool operator==(const RepoOpenTarget&) const = default;
};

class RepoPathResolver {
public:
    RepoPathResolver() = delete;

    // `text` as the user gave it: a leading "~" alone or before "/" stands for the home folder,
    // a relative path is taken from `baseDirectory`, an empty one is `baseDirectory` itself.
    // A file inside a repository leads to the repository. Anything that does not exist, and a file
    // outside every repository, leads nowhere: then `error` (when given) receives the reason, in
    // words for the user who asked.
    static std::optional<RepoOpenTarget> resolve(const QString& text, const QString& baseDirectory,
                                                 QString* error = nullptr);

    // The absolute, cleaned form of `text` (tilde expanded, "." and ".." removed as text), before
    // any link is followed: how the request names the folder in messages.
    static QString absolutePath(const QString& text, const QString& baseDirectory);

    // True when the folder still exists and holds a ".jj" entry: a recent entry is offered for
    // reopening only then.
    static bool holdsRepository(const QString& path);
};

} // namespace kelvo
