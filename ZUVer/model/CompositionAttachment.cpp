/*
 * Describes each parent of a merge by what the loaded commits say about it. The role is chosen
 * first, from the trunk ID and then from the commit's immutability, and the details are filled in
 * only when the commit was loaded.
 */
#include "ZUVer/model/CompositionAttachment.h"

#include "ZUVer/base/Text.h"

namespace kelvo {

QList<CompositionAttachment> CompositionAttachment::project(const QStringList& parentIDs, const CommitIndex& commits,
                                                            const std::optional<QString>& trunkCommitID)
{
    QList<CompositionAttachment> result;
    result.reserve(parentIDs.size());
    // A parent ID without a loaded commit still gets an entry, so positions match the parent list
    // exactly.
    for (qsizetype i = 0; i < parentIDs.size(); ++i) {
        const QString& parentID = parentIDs[i];
        const JJCommit* commit = findCommit(commits, parentID);
        CompositionAttachment attachment;
        attachment.commitID = parentID;
        attachment.position = i;
        // The trunk commit counts as trunk even when the log stopped above it.
        if (trunkCommitID && *trunkCommitID == parentID)
            attachment.role = Role::currentTrunk;
        else if (!commit)
            attachment.role = Role::unresolved;
        else
            attachment.role = commit->immutable ? Role::protectedDependency : Role::mutableStack;
        // Without a commit, changeID and immutable stay unset rather than false, and both name
        // lists stay empty; this can hold for the trunk parent too.
        if (commit) {
            attachment.changeID = commit->changeID;
            attachment.immutable = commit->immutable;
            for (const JJCommitRef& ref : commit->localBookmarks)
                attachment.bookmarkNames.append(ref.name);
            // A ref without a remote yields a name ending in "@".
            for (const JJCommitRef& ref : commit->remoteBookmarks)
                attachment.remoteNames.append(ref.name + u'@' + ref.remote.value_or(QString()));
            text::sortTexts(attachment.bookmarkNames);
            text::sortTexts(attachment.remoteNames);
        }
        result.append(std::move(attachment));
    }
    return result;
}

QString roleName(CompositionAttachment::Role role)
{
    switch (role) {
    case CompositionAttachment::Role::currentTrunk:
        return QStringLiteral("currentTrunk");
    case CompositionAttachment::Role::mutableStack:
        return QStringLiteral("mutableStack");
    case CompositionAttachment::Role::protectedDependency:
        return QStringLiteral("protectedDependency");
    case CompositionAttachment::Role::unresolved:
        return QStringLiteral("unresolved");
    }
    // Reached only by a value outside the enumeration; each enumerator returns above.
    return {};
}

} // namespace kelvo
