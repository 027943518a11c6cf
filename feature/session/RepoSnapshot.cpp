#include "feature/session/RepoSnapshot.h"

#include "ZUVer/perf/PerfTrace.h"

namespace kelvo {

void RepoSnapshot::listBoard()
{
    boardLists = Perf::measure(QStringLiteral("snapshot.boardLists"), PerfCategory::snapshot, [this] {
        return std::make_shared<const BoardLists>(BoardLists::make(repoState, settingsByName, trunkCommitID));
    });
}

} // namespace kelvo
