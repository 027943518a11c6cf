#pragma once

// Small repository states for the board's table tests, written out by hand so that each case
// shows exactly the fields it depends on.
#include "ZUVer/model/RepoState.h"
#include "ZUVer/persistence/BookmarkSettings.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kelvo::test {

inline JJCommit commit(const QString& id, const QStringList& parents = {}, const QString& authored = "2026-01-01T10:00:00Z")
{
    JJCommit c;
    c.commitID = id;
    c.changeID = "k" + id;
    c.parents = parents;
    c.description = "work " + id + "\n";
    c.author = c.committer = JJSignature{"Kelvo Test", "test@kelvo.invalid", authored};
    return c;
}

inline Bookmark bookmark(const QString& name, const QStringList& commitIDs, const std::optional<QString>& remote = {})
{
    Bookmark b;
    b.name = name;
    b.commitIDs = commitIDs;
    for (const QString& id : commitIDs)
        b.changeIDs.append("k" + id);
    b.origin = remote ? BookmarkOrigin::upstream(*remote) : BookmarkOrigin::local();
    return b;
}

inline void add(RepoState& state, const JJCommit& c)
{
    state.commits[c.commitID] = c;
}

// As the builder does, the bookmark's latest activity and whether trunk moved past one of its
// commits come from the commits and the behind-trunk set the state holds: set those first.
inline void add(RepoState& state, Bookmark b)
{
    for (const QString& id : b.commitIDs) {
        b.hasCommitBehindTrunk = b.hasCommitBehindTrunk || state.behindTrunkCommitIDs.count(id);
        const auto c = state.commits.find(id);
        const std::optional<qint64> instant = c == state.commits.end() ? std::nullopt : c->second.author.instant();
        if (instant && (!b.latestActivity || *instant > *b.latestActivity))
            b.latestActivity = instant;
    }
    state.bookmarks[b.name] = b;
}

inline BookmarkSettings settings(bool pinned, bool visible = false, const QStringList& tags = {})
{
    BookmarkSettings s;
    s.pinned = pinned;
    s.columnVisible = visible;
    s.tags = tags;
    return s;
}

inline QStringList names(const QList<Bookmark>& bookmarks)
{
    QStringList result;
    for (const Bookmark& b : bookmarks)
        result.append(b.name);
    return result;
}

inline OrphanWIP orphan(const QString& commitID, bool mine = true, const std::optional<QString>& owner = {})
{
    OrphanWIP o;
    o.commitID = commitID;
    o.changeID = "k" + commitID;
    o.isMine = mine;
    o.ownerBookmark = owner;
    return o;
}

} // namespace kelvo::test
