#pragma once

#include "ZUVer/gateway/JJClient.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvo {

// The workspace root with every symbolic link resolved: the identity a plan records for the
// workspace that planned it.
QString resolvedWorkspaceRoot(const QString& repositoryPath);

// Has jj record the working copy of the gateway's workspace and of other workspaces of the
// repository (`util snapshot` run in each one's root), so that edits not yet recorded there become
// an operation now instead of a divergent copy after a rewrite of that workspace's commit.
// `otherWorkspaces`: the names of the other workspaces to record; every workspace when absent.
// A workspace without a root on disk is skipped, and so is one that jj reports as stale. The own
// snapshot runs with `reason`, the others with `reason` + " workspace=" + the name. Failures are the gateway's errors, thrown unchanged.
void recordWorkingCopies(const JJClient& client, const QString& reason,
                         const std::optional<QStringList>& otherWorkspaces);

// Records each of `workspaces` whose root is a folder other than `ownRoot` (`util snapshot` in
// that root, run with `reason(name)`) and returns the resolved roots it recorded. A workspace jj
// reports as stale is skipped (its resolved root added to `staleRoots` when given); any other
// failure is thrown unchanged, unless `skipFailures`, when that workspace is skipped too.
std::vector<QString> recordOtherWorkingCopies(const std::vector<JJWorkspace>& workspaces, const QString& ownRoot,
                                              const std::function<QString(const QString& name)>& reason,
                                              bool skipFailures, std::vector<QString>* staleRoots = nullptr);

} // namespace kelvo
