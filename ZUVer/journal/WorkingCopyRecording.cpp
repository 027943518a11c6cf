#include "ZUVer/journal/WorkingCopyRecording.h"

#include <QDir>
#include <QFileInfo>

namespace kelvo {

QString resolvedWorkspaceRoot(const QString& repositoryPath)
{
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(repositoryPath));
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

void recordWorkingCopies(const JJClient& client, const QString& reason,
                         const std::optional<QStringList>& otherWorkspaces)
{
    client.run({QStringLiteral("util"), QStringLiteral("snapshot")}, reason);
    if (otherWorkspaces && otherWorkspaces->isEmpty())
        return;
    const QString ownRoot = resolvedWorkspaceRoot(client.repositoryPath());
    for (const JJWorkspace& workspace : client.workspaces()) {
        if (otherWorkspaces && !otherWorkspaces->contains(workspace.name))
            continue;
        if (!workspace.root || !QFileInfo(*workspace.root).isDir() || resolvedWorkspaceRoot(*workspace.root) == ownRoot)
            continue;
        try {
            JJClient(*workspace.root)
                .run({QStringLiteral("util"), QStringLiteral("snapshot")}, reason + QStringLiteral(" workspace=") + workspace.name);
        } catch (const JJError& error) {
            // A workspace whose commit an earlier step rewrote is stale: jj records nothing there until
            // it is updated, so no later step can fold its edits into a rewrite either.
            const auto* failed = error.as<JJError::CommandFailed>();
            if (!failed || !failed->standardError.contains(QStringLiteral("working copy is stale")))
                throw;
        }
    }
}

} // namespace kelvo
