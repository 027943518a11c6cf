/*
 * Snapshots the gateway's own workspace first, then selects others by name and snapshots each
 * through a client opened on its root. The own workspace may be among those selected, and is
 * dropped only later, by comparing roots as strings. Both roots therefore have to pass through
 * resolvedWorkspaceRoot first.
 */
#include "ZUVer/journal/WorkingCopyRecording.h"

#include <QDir>
#include <QFileInfo>

namespace kelvo {

QString resolvedWorkspaceRoot(const QString& repositoryPath)
{
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(repositoryPath));
    // Qt returns an empty canonical path when nothing exists there, so the cleaned absolute path
    // stands in.
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

void recordWorkingCopies(const JJClient& client, const QString& reason,
                         const std::optional<QStringList>& otherWorkspaces)
{
    client.snapshotWorkingCopy(reason);
    // An empty list means no others, while an absent one means all of them.
    if (otherWorkspaces && otherWorkspaces->isEmpty())
        return;
    std::vector<JJWorkspace> chosen;
    for (const JJWorkspace& workspace : client.workspaces()) {
        if (!otherWorkspaces || otherWorkspaces->contains(workspace.name))
            chosen.push_back(workspace);
    }
    recordOtherWorkingCopies(chosen, resolvedWorkspaceRoot(client.repositoryPath()),
                             [&](const QString& name) { return reason + QStringLiteral(" workspace=") + name; }, false);
}

std::vector<QString> recordOtherWorkingCopies(const std::vector<JJWorkspace>& workspaces, const QString& ownRoot,
                                              const std::function<QString(const QString& name)>& reason,
                                              bool skipFailures, std::vector<QString>* staleRoots)
{
    std::vector<QString> recorded;
    for (const JJWorkspace& workspace : workspaces) {
        if (!workspace.root || !QFileInfo(*workspace.root).isDir())
            continue;
        const QString root = resolvedWorkspaceRoot(*workspace.root);
        // A caller passing an unresolved ownRoot, such as a symlink, would get its own workspace
        // snapshotted here as well.
        if (root == ownRoot)
            continue;
        try {
            JJClient(root).snapshotWorkingCopy(reason(workspace.name));
            recorded.push_back(root);
        } catch (const JJError& error) {
            // A workspace whose commit an earlier step rewrote is stale: jj records nothing there until
            // it is updated, so no later step can fold its edits into a rewrite either.
            const auto* failed = error.as<JJError::CommandFailed>();
            // Staleness is recognised only by this wording in jj's error output.
            const bool stale = failed && failed->standardError.contains(QStringLiteral("working copy is stale"));
            // Rethrowing loses the list of recorded roots, though snapshots already taken in
            // earlier rounds remain.
            if (!skipFailures && !stale)
                throw;
            if (stale && staleRoots)
                staleRoots->push_back(root);
        }
    }
    return recorded;
}

} // namespace kelvo
