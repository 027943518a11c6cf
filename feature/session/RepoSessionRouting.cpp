#include "feature/session/RepoSession.h"

#include "ZUVer/base/Revset.h"

#include "ZUVer/gate/RepositoryCommandGate.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/gateway/JJRepoDetector.h"

#include <algorithm>
#include <map>

namespace kelvo {

RepoSession::RoutingOutcome RepoSession::applyRouting(std::stop_token stop)
{
    const QString storePath = JJRepoDetector::sharedRepositoryPath(repoRoot_);
    // Either the caller or the session going away stops a pass that still waits for the gate.
    std::stop_source combined;
    std::stop_callback byCaller(stop, [&combined] { combined.request_stop(); });
    std::stop_callback byShutdown(shutdown_.get_token(), [&combined] { combined.request_stop(); });
    return RepositoryCommandGate::shared().withAccess(
        storePath, [this] { return applyRoutingSerialized(); }, combined.get_token());
}

RepoSession::RoutingOutcome RepoSession::applyRoutingSerialized()
{
    RoutingOutcome outcome;
    outcome.snapshot = readSnapshot();
    const RoutingPass pass = performRouting(*outcome.snapshot);
    outcome.skipped = pass.skipped;
    noteSkipped(pass.skipped);
    if (pass.moved == 0)
        return outcome;
    outcome.snapshot = readSnapshot();
    outcome.routedCount = pass.moved;
    return outcome;
}

RepoSession::RoutingPass RepoSession::performRouting(const RepoSnapshot& snapshot)
{
    RoutingPass pass;
    const JJCommit* workingCopy = nullptr;
    for (const auto& [id, commit] : snapshot.repoState.commits) {
        if (commit.workingCopy) {
            workingCopy = &commit;
            break;
        }
    }
    if (!workingCopy || workingCopy->changedFiles.isEmpty())
        return pass;
    QList<FileRoutingRule> enabled;
    for (const FileRoutingRule& rule : snapshot.routingRules) {
        if (rule.enabled)
            enabled << rule;
    }
    if (enabled.isEmpty())
        return pass;
    QStringList patterns;
    for (const FileRoutingRule& rule : enabled)
        patterns << rule.pattern;

    // Grouped by bookmark name, in name order, so that a pass over the same files always moves
    // them in the same order.
    std::map<QString, QStringList> pathsByBookmark;
    for (const ChangedFile& file : workingCopy->changedFiles) {
        const std::optional<int> match = GlobMatcher::firstMatch(patterns, file.path);
        if (!match)
            continue;
        const QString& name = enabled[*match].bookmarkName;
        const auto bookmark = snapshot.repoState.bookmarks.find(name);
        if (bookmark == snapshot.repoState.bookmarks.end() || bookmark->second.commitIDs.isEmpty())
            continue;
        // A bookmark on the working copy itself holds the file already: jj would answer "Nothing
        // changed.", and counting it as moved would set off the pass again on every refresh.
        if (bookmark->second.commitIDs.contains(workingCopy->commitID))
            continue;
        pathsByBookmark[name] << file.path;
    }

    if (pathsByBookmark.empty())
        return pass;
    // Moving files into a bookmark rewrites every commit above it, another workspace's working
    // copy included: the moves run between the shared steps that record those workspaces first
    // and bring them up to date after, and are one action for Undo.
    runAsAction(QStringLiteral("routing"), [&] { moveRoutedFiles(pathsByBookmark, pass); });
    return pass;
}

void RepoSession::moveRoutedFiles(const std::map<QString, QStringList>& pathsByBookmark, RoutingPass& pass)
{
    for (const auto& [name, paths] : pathsByBookmark) {
        // The tip is resolved now, not taken from the snapshot: moving files into a bookmark below
        // this one has rewritten this one's commits, and moving into the old commit would revive
        // it as a divergent copy.
        const std::vector<JJClient::BookmarkTarget> targets =
            client_.bookmarkTargets(name, QStringLiteral("routing/target bookmark=") + name);
        SkippedFile::Reason reason = SkippedFile::Reason::ambiguousTarget;
        if (targets.size() == 1) {
            // Moving a file into a bookmark beside the working copy would take the change off
            // disk while the user's editor has it open, and can leave that bookmark conflicted.
            if (targets.front().workingCopy)
                continue; // moved onto the working copy since the read: already in place
            if (targets.front().mutableAncestorOfWorkingCopy) {
                client_.moveFiles(paths, targets.front().commitID);
                pass.moved += int(paths.size());
                continue;
            }
            reason = SkippedFile::Reason::notMutableAncestor;
        }
        for (const QString& path : paths)
            pass.skipped.push_back({path, name, reason});
    }
}

void RepoSession::noteSkipped(const std::vector<SkippedFile>& skipped)
{
    const std::set<SkippedFile> current(skipped.begin(), skipped.end());
    {
        const std::lock_guard lock(mutex_);
        if (lastSkipped_ == current)
            return;
        lastSkipped_ = current;
    }
    if (!skipped.empty())
        emit notices_->routingSkipped(skippedNotice(skipped));
}

QString RepoSession::skippedNotice(const std::vector<SkippedFile>& skipped)
{
    std::map<std::pair<QString, SkippedFile::Reason>, QStringList> byTarget;
    for (const SkippedFile& file : skipped)
        byTarget[{file.bookmarkName, file.reason}] << file.path;
    QStringList parts;
    for (const auto& [target, paths] : byTarget) {
        const QString why = target.second == SkippedFile::Reason::notMutableAncestor
                                ? QStringLiteral("it is not a mutable ancestor of the working copy")
                                : QStringLiteral("it does not name exactly one visible commit");
        parts << paths.join(QStringLiteral(", ")) + QStringLiteral(" stayed in the working copy instead of moving into ")
                     + target.first + QStringLiteral(": ") + why + u'.';
    }
    return QStringLiteral("File routing: ") + parts.join(u' ');
}

} // namespace kelvo
