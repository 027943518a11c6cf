/*
 * Reads the records for a revset through the client and builds the repository state from them,
 * keeping nothing between calls.
 */
#include "ZUVer/repository/RepoStateRead.h"

#include "ZUVer/model/BookmarkGraphBuilder.h"

namespace kelvo {

RepoState readRepoState(const JJClient& client, const QString& revset, const std::optional<QString>& apexChangeID,
                        const std::map<QString, QString>& compositionChangeIDs)
{
    JJClient::RepoStateInputs inputs = client.readRepoStateInputs(revset);
    // Each moved list is used once in this call, so the order in which arguments are evaluated
    // does not matter.
    return BookmarkGraphBuilder::build(std::move(inputs.commits), std::move(inputs.mineChangeIDs), apexChangeID,
                                       std::move(inputs.behindTrunkCommitIDs), inputs.workspaces,
                                       inputs.selectedWorkspaceName, compositionChangeIDs, inputs.trunkCommitID,
                                       inputs.behindTrunkOfCommits);
}

} // namespace kelvo
