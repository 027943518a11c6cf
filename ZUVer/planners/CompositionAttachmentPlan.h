#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/records/JJRecords.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <stop_token>
#include <vector>

namespace kelvo {

// The approved preview of adding a feature bookmark's commit as one more, last parent of an
// existing composition merge, keeping every parent the merge has: one `rebase -s` of the merge.
// Stored in every record of the attachment journal.
struct CompositionAttachmentPlan {
    QString repositoryID;  // the shared jj store: one repository across its workspaces
    QString workspaceRoot; // the planning workspace's root, symbolic links resolved
    QString operationID;   // the jj operation at which every reading was made
    QString bookmarkName;  // as the caller named it
    JJCommit composition;
    JJCommit target;                       // the feature bookmark's commit: the parent to add
    std::vector<JJCommit> retainedParents; // the composition's parents, in its order
    std::vector<JJCommit> affected;        // the composition and its descendants, by commit ID; none when included
    std::vector<JJWorkspace> affectedWorkspaces; // working copies among `affected`, by name
    bool alreadyIncluded = false;                // the target is already a parent or below one: nothing to run

    // Shown in the preview, never stored or compared: the affected commits that jj's mine() does
    // not match, so that the user sees whose work the rebase rewrites before confirming.
    std::vector<JJCommit> otherAuthorsCommits;

    static QString journalDirectoryName();

    // Validates the readings and makes the plan; refusals are JJError::UnsafeOperation.
    static CompositionAttachmentPlan build(const QString& repositoryID, const QString& workspaceRoot,
                                           const QString& operationID, const QString& bookmarkName,
                                           const JJCommit& composition, const JJCommit& target,
                                           const std::vector<JJCommit>& parents, const std::vector<JJCommit>& descendants,
                                           const std::vector<JJCommit>& divergent,
                                           const std::vector<JJWorkspace>& workspaces, bool alreadyIncluded);

    // None when included; otherwise "rebase", "-s", <the composition>, then "-d", <parent> for
    // each parent in order and last "-d", <the target>; every commit named only while visible.
    QStringList commandArguments() const;
    QString commandLine() const;
    // The composition's parents afterwards: its parents, then the target unless already included.
    QStringList parentCommitIDs() const;
    // Local bookmark names on the affected commits, each once, ascending.
    QStringList affectedBookmarkNames() const;

    // Equal when the ten stored fields are.
    bool operator==(const CompositionAttachmentPlan& other) const;

    QJsonObject toJson() const;
    // Strict: every key is required. Throws JsonDecodeFailure.
    static CompositionAttachmentPlan fromJson(const QJsonObject& object);
};

// Plans attaching the commit of `bookmark` to the composition named by its full change ID,
// read-only at one pinned operation (after jj's working-copy snapshot). Refusals are
// JJError::UnsafeOperation; a stop requested before the first or the last reading throws
// CancellationError.
CompositionAttachmentPlan planCompositionAttachment(const JJClient& client, const QString& compositionChangeID,
                                                    const QString& bookmark, const std::stop_token& stop = {});

} // namespace kelvo
