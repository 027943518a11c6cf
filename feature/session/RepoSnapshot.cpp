#include "feature/session/RepoSnapshot.h"

#include "ZUVer/perf/PerfTrace.h"

namespace kelvo {

void RepoSnapshot::listBoard(const BoardLists* previous)
{
    // Held until the new lists are made: `previous` may be this snapshot's own.
    const std::shared_ptr<const BoardLists> earlier = boardLists;
    if (!previous)
        previous = earlier.get();
    boardLists = Perf::measure(QStringLiteral("snapshot.boardLists"), PerfCategory::snapshot, [&] {
        return std::make_shared<const BoardLists>(
            BoardLists::make(repoState, settingsByName, trunkCommitID, previous));
    });
}

} // namespace kelvo
