#pragma once

#include "ZUVer/model/CommitIndex.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// One parent of a merge (the apex or a composition commit), resolved against the loaded commits.
struct CompositionAttachment {
    enum class Role { currentTrunk, mutableStack, protectedDependency, unresolved };

    QString commitID;
    std::optional<QString> changeID;
    qint64 position = 0;
    // Ascending local bookmark names on the parent.
    QStringList bookmarkNames;
    // Ascending "name@remote" of the remote bookmarks on the parent ("git" included).
    QStringList remoteNames;
    std::optional<bool> immutable;
    Role role = Role::unresolved;

    QString id() const { return commitID; }
    bool operator==(const CompositionAttachment&) const = default;

    // One attachment per parent ID, in order.
    static QList<CompositionAttachment> project(const QStringList& parentIDs, const CommitIndex& commits,
                                                const std::optional<QString>& trunkCommitID);
};

QString roleName(CompositionAttachment::Role role);

} // namespace kelvo
