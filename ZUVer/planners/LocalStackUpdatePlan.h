#pragma once

#include "ZUVer/model/CommitIndex.h"
#include "ZUVer/records/JJRecords.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <set>
#include <vector>

namespace kelvo {

// The previewed, approved and journaled rebase of the user's chosen local stacks (by bookmark or,
// for a stack without one, by its tip's change ID) onto trunk with one `jj rebase`. Every list
// has a fixed order, so that planning twice at one operation gives equal lists.
struct LocalStackUpdatePlan {
    QUuid id;
    QString repositoryID;
    QString workspaceRoot;
    QString operationID;
    QStringList bookmarkNames;                     // ascending
    std::vector<JJCommit> oneOffTips;              // by change ID
    JJCommit destination;                          // trunk
    std::vector<JJCommit> roots;                   // by commit ID
    std::vector<JJCommit> affectedCommits;         // in jj's log order
    std::vector<JJWorkspace> affectedWorkspaces;   // by name
    std::vector<JJCommit> preservedDependencies;   // by commit ID

    static QString journalDirectoryName();

    // Validates the planner's reads (seven refusals, in order) and builds the plan; pure.
    static LocalStackUpdatePlan build(const QString& repositoryID, const QString& workspaceRoot,
                                      const QString& operationID, const QStringList& bookmarkNames,
                                      const std::vector<JJCommit>& oneOffTips, const std::vector<JJCommit>& tips,
                                      const JJCommit& destination, const std::vector<JJCommit>& stack,
                                      const std::vector<JJCommit>& roots, const std::vector<JJCommit>& affected,
                                      const std::vector<JJCommit>& siblings, const std::vector<JJCommit>& lostBases,
                                      const std::vector<JJCommit>& divergent, const std::vector<JJCommit>& boundary,
                                      const std::vector<JJWorkspace>& workspaces,
                                      const std::vector<JJCommit>& nonMineAffected);

    // Whether the sheet may offer the bookmark at `tip`: a linear mutable stack down to protected
    // history or out of the known commits. Both take a read's own index, never a copy of it: a
    // state holds every loaded commit.
    static bool isLinearLocalStack(const JJCommit& tip, const CommitIndex& commits);
    // The tips of the user's own unbookmarked linear stacks, by change ID.
    static std::vector<JJCommit> unbookmarkedStackTips(const CommitIndex& commits,
                                                       const std::set<QString>& mineChangeIDs);

    // "rebase", "-s" <root> for each root, "-d" <destination>: each commit argument names only a
    // commit that is still visible.
    QStringList commandArguments() const;
    QString commandLine() const;
    // Some root does not already stand on the destination alone.
    bool hasChanges() const;
    int publishedCommitCount() const;
    QStringList affectedBookmarkNames() const;

    QJsonObject toJson() const;
    // Strict: every key is required. Throws JsonDecodeFailure.
    static LocalStackUpdatePlan fromJson(const QJsonObject& object);
};

} // namespace kelvo
