/*
 * Turns one read of the repository into a RepoState: readRepoStateInputs gathers commits,
 * workspaces and trunk, and BookmarkGraphBuilder builds the result from them and the caller's apex
 * and composition change IDs.
 */
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/model/BookmarkGraphBuilder.h"

namespace kelvo {

RepoState JJClient::repoState(const QString& revset, const std::optional<QString>& apexChangeID,
                              const std::map<QString, QString>& compositionChangeIDs) const
{
    const RepoStateInputs inputs = readRepoStateInputs(revset);
    // trunkCommitID() reads an empty output as an empty text, which names no commit.
    std::optional<QString> trunk = inputs.trunkCommitID;
    // After this the builder gets either a non-empty trunk ID or none.
    if (trunk && trunk->isEmpty())
        trunk.reset();
    return BookmarkGraphBuilder::build(inputs.commits, inputs.mineChangeIDs, apexChangeID,
                                       inputs.behindTrunkCommitIDs, inputs.workspaces,
                                       inputs.selectedWorkspaceName, compositionChangeIDs, trunk);
}

} // namespace kelvo
