#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/model/RepoState.h"

#include <map>
#include <optional>

namespace kelvo {

// One repository state: the gateway's parallel read of the records (JJClient::readRepoStateInputs)
// handed to the bookmark graph builder with the caller's apex change and composition changes
// (workspace name to change ID). Fails with the gateway's error when a read that must not degrade
// fails.
RepoState readRepoState(const JJClient& client, const QString& revset, const std::optional<QString>& apexChangeID,
                        const std::map<QString, QString>& compositionChangeIDs);

} // namespace kelvo
