#pragma once

#include "ZUVer/records/JJRecords.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kelvo {

// The previewed, approved and journaled move of selected work into a feature bookmark: inserted
// after a destination before the tip, or appended after the tip. `build` decides whether the
// move is safe and computes the parents every rewritten commit must have afterwards; it is pure.
struct FeatureInsertionPlan {
    QString repositoryID;  // the shared jj store: one repository across its workspaces
    QString workspaceRoot; // the planning workspace's root, symbolic links resolved
    QString operationID;   // the jj operation at which every reading was made
    QString bookmarkName;
    JJCommit destination;                // the selection goes right after it; for an append, the tip
    JJCommit featureTip;                 // where the bookmark pointed when planned
    std::vector<JJCommit> selected;      // one chain, bottom first
    std::vector<JJCommit> affected;      // everything the move rewrites or may rewrite, in jj's order
    std::vector<JJWorkspace> affectedWorkspaces;
    std::map<QString, QStringList> expectedParents; // planned commit ID -> parents after the move

    // Shown in the preview, never stored or compared: the affected commits that jj's mine() does
    // not match, so that the user sees whose work the move rewrites before confirming.
    std::vector<JJCommit> otherAuthorsCommits;

    static QString journalDirectoryName();

    // Every argument comes from the planner's readings; the refusals are JJError::UnsafeOperation.
    // `repairCompositionIDs` are commit IDs.
    static FeatureInsertionPlan build(const QString& repositoryID, const QString& workspaceRoot,
                                      const QString& operationID, const QString& bookmarkName,
                                      const JJCommit& destination, const JJCommit& featureTip,
                                      const std::vector<JJCommit>& selected, const std::vector<JJCommit>& featurePath,
                                      const std::vector<JJCommit>& mutableFeatureAncestry,
                                      const std::vector<JJCommit>& affected, const std::vector<JJCommit>& siblings,
                                      const std::vector<JJCommit>& divergent,
                                      const std::vector<JJWorkspace>& workspaces, bool appending,
                                      const QStringList& repairCompositionIDs);

    // "rebase", "-r", <the selected commits>, "--insert-after", <the destination>: each commit
    // argument names only commits that are still visible.
    QStringList commandArguments() const;
    QString commandLine() const;
    // Affected commits that carry a remote bookmark.
    int publishedCommitCount() const;
    // Local bookmark names on the affected commits, each once, ascending.
    QStringList affectedBookmarkNames() const;

    // Equal when the ten stored fields are.
    bool operator==(const FeatureInsertionPlan& other) const;

    QJsonObject toJson() const;
    // Strict: every key is required. Throws JsonDecodeFailure.
    static FeatureInsertionPlan fromJson(const QJsonObject& object);
};

} // namespace kelvo
