/*
 * Answers questions about a repository from a path alone, asking the detector or a client that
 * lives for one call.
 */
#include "feature/session/RepoPreview.h"

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/JJRepoDetector.h"

namespace kelvo::RepoPreview {

std::optional<QString> findRepoRoot(const QString& path)
{
    return JJRepoDetector::findRepoRoot(path);
}

std::set<QString> bookmarkNames(const QString& repoRoot)
{
    return JJClient(repoRoot).bookmarkNames(QStringLiteral("bookmarks()"));
}

std::optional<QString> currentOperation(const QString& repoRoot)
{
    try {
        return JJRepoDetector::operationHead(JJRepoDetector::sharedRepositoryPath(repoRoot));
    } catch (const JJError&) {
        // Only a JJError turns into no answer; other exceptions reach the caller.
        return std::nullopt;
    }
}

} // namespace kelvo::RepoPreview
