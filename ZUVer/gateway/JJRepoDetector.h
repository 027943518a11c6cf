#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// Where a repository lives: the workspace root above any path, and the shared store that all
// workspaces of one repository use (its canonical path is the repository's identity).
class JJRepoDetector {
public:
    JJRepoDetector() = delete;

    // The first directory at or above `path` (absolute, "." and ".." removed, links kept) that
    // holds a ".jj" entry; nothing when none up to "/" does.
    static std::optional<QString> findRepoRoot(const QString& path);

    // The canonical path of the workspace's shared store ("<root>/.jj/repo", or where a
    // secondary workspace's pointer file leads). Throws JJError::UnsafeOperation when it cannot
    // be found or is not a store that jj would recognise (no "op_heads").
    static QString sharedRepositoryPath(const QString& workspaceRoot);

    // The operation that a shared store's one head names: the single entry of
    // "<store>/op_heads/heads". Nothing when there are several (jj merges them at its next run),
    // none, or jj is writing a new one.
    static std::optional<QString> operationHead(const QString& sharedStorePath);

    // The operation at which jj last wrote or recorded this workspace's files: the one its
    // "<root>/.jj/working_copy/checkout" names. The workspace's disk holds that operation's
    // working-copy commit, plus whatever was typed since. Nothing when the file is missing, not
    // a regular file of a few bytes, or not in the form jj writes.
    static std::optional<QString> workingCopyOperation(const QString& workspaceRoot);
};

} // namespace kelvo
