#include "ZUVer/repository/RepoStateRead.h"

#include "ZUVer/model/BookmarkGraphBuilder.h"

namespace kelvo {

RepoState readRepoState(const JJClient& client, const QString& revset, const std::optional<QString>& apexChangeID,
                        const std::map<QString, QString>& compositionChangeIDs)
{
    const JJClient::RepoStateInputs inputs = client.readRepoStateInputs(revset);
    return BookmarkGraphBuilder::build(inputs.commits, inputs.mineChangeIDs, apexChangeID, inputs.behindTrunkCommitIDs,
                                       inputs.workspaces, inputs.selectedWorkspaceName, compositionChangeIDs,
                                       inputs.trunkCommitID);
}

} // namespace kelvo
