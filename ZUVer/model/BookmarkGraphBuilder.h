#pragma once

#include "ZUVer/model/RepoState.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

namespace kelvo {

// Turns one commit log and a few side inputs into a RepoState. Pure and synchronous: no input
// or output, no state between calls, no errors; any thread may call it.
//
// Wherever a commit is the tip of several bookmarks, or owned by several, the alphabetically
// first bookmark name is the one recorded, so that equal inputs always give equal states.
class BookmarkGraphBuilder {
public:
    BookmarkGraphBuilder() = delete;

    // `from`: the log's commits in jj's order, followed by the parents fetched in a second log.
    static RepoState build(const std::vector<JJCommit>& from,
                           const std::set<QString>& mineChangeIDs,
                           const std::optional<QString>& apexChangeID,
                           const std::set<QString>& behindTrunkCommitIDs,
                           const std::vector<JJWorkspace>& workspaces,
                           const std::optional<QString>& selectedWorkspaceName,
                           const std::map<QString, QString>& compositionChangeIDs,
                           const std::optional<QString>& trunkCommitID);

private:
    // Commit ID to the name of the bookmark that owns it.
    using Claims = QHash<QString, QString>;
    // Bookmark name to the commits that carry it as a local bookmark, in log order.
    using BookmarkTips = std::map<QString, QStringList>;

    struct Ownership {
        QStringList owned;
        std::set<QString> parentBookmarks;
    };

    // The first tracked remote reference (remote other than "git", with a tracking target) of
    // each bookmark name, in log order, and the commit that carries it.
    struct TrackedRemote {
        QString remote;
        QString commitID;
    };
    using TrackedRemotes = QHash<QString, TrackedRemote>;

    static QStringList leafFirstOrder(const BookmarkTips& bookmarkTips, const CommitLookup& commitIndex);
    static Ownership walkOwnership(const QString& bookmarkName, const QStringList& tipCommitIDs,
                                   const CommitLookup& commitIndex, const std::optional<QString>& apexChangeID,
                                   Claims& claimed);
    static QStringList expandImmutableDisplayStack(const QStringList& tipCommitIDs, const CommitLookup& commitIndex,
                                                   const Claims& claimed, const QString& bookmarkName,
                                                   std::set<QString>& parentBookmarks);
    static TrackedRemotes trackedRemotes(const std::vector<JJCommit>& commits);
    static BookmarkOrigin determineOrigin(const QString& bookmarkName, const TrackedRemotes& remotes);
    static RemoteSyncState determineRemoteSyncState(const QString& bookmarkName, const QStringList& localTipCommitIDs,
                                                    const std::vector<JJCommit>& commits, const TrackedRemotes& remotes,
                                                    const CommitLookup& commitIndex);
    static std::map<QString, Bookmark> annotateLandedParents(std::map<QString, Bookmark> bookmarks,
                                                             const BookmarkTips& bookmarkTips,
                                                             const CommitLookup& commitIndex);
    static QList<BookmarkConflict> detectConflicts(const std::vector<JJCommit>& commits, const Claims& claimed);

    static std::optional<WorkingCopy> buildWorkingCopy(const std::vector<JJCommit>& commits, const CommitLookup& commitIndex,
                                                       const Claims& claimed);
    static std::optional<Apex> buildApex(const JJCommit* apexCommit, const CommitLookup& commitIndex,
                                         const std::optional<QString>& trunkCommitID);
    static QSet<QString> remoteBookmarkOwnership(const std::vector<JJCommit>& commits, const CommitLookup& commitIndex,
                                                 const Claims& claimed, const std::optional<QString>& apexChangeID);
    static QSet<QString> workspaceStackCommitIDs(const std::set<QString>& starts, const CommitLookup& commits,
                                                 const Claims& claimed,
                                                 const std::set<QString>& compositionChangeIDs,
                                                 const std::optional<QString>& apexChangeID);
    static QList<OrphanWIP> buildOrphanWIPs(const std::vector<JJCommit>& commits, const Claims& claimed,
                                            const QSet<QString>& remoteOwnedCommitIDs,
                                            const std::set<QString>& mineChangeIDs,
                                            const std::set<QString>& excludedCompositionChangeIDs,
                                            const QSet<QString>& workspaceStackCommitIDs,
                                            const std::optional<QString>& apexChangeID);

    static std::map<QString, WorkspaceState> buildWorkspaces(const std::vector<JJWorkspace>& refs,
                                                             const CommitLookup& commits,
                                                             const std::map<QString, Bookmark>& bookmarks,
                                                             const std::map<QString, QString>& compositionChangeIDs,
                                                             const JJCommit* legacyApex,
                                                             const std::optional<QString>& trunkCommitID);
    static QStringList mutableAncestry(const QString& from, const CommitLookup& commits);
    static QList<BaseAnchor> immutableFrontier(const QString& from, const CommitLookup& commits,
                                               const QHash<QString, QString>& tipToBookmark);
};

} // namespace kelvo
