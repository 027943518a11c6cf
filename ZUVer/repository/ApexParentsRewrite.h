#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/model/Apex.h"

namespace kelvo {

// Applies a new ordered list of apex parents through `client`. Each parent is pinned to the commit
// the apex has now, or resolved to one exact visible commit, all at one operation; a repository
// that moved meanwhile, or a parent that is missing or ambiguous, throws JJError::unsafeOperation
// before anything is changed.
void rewriteApexParents(const JJClient& client, const Apex& apex, const QList<ApexParent>& parents);

} // namespace kelvo
