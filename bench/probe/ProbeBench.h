#pragma once

#include "ZUVer/gateway/JJClient.h"

#include <map>
#include <optional>

namespace kelvo::probe {

// Times `runs` repository-state reads, each against the same jj children launched side by side
// with nothing decoded (the floor), and the decoding and building of what those children
// printed. Prints one line per run and a last line of medians, followed by `lastLineExtra`;
// returns the exit status.
int runBench(const JJClient& client, const std::optional<QString>& apexChangeID,
             const std::map<QString, QString>& compositionChangeIDs, int runs, const QString& lastLineExtra = {});

// The argument lists of the children a repository-state read of `client` launches side by side now.
QList<QStringList> stateReadChildren(const JJClient& client, const QString& revset);

} // namespace kelvo::probe
