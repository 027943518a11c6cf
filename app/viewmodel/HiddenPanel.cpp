#include "app/viewmodel/HiddenPanel.h"

#include "app/viewmodel/OneOffLanes.h"
#include "app/viewmodel/TextOrder.h"

#include "ZUVer/base/StandardError.h"

#include <algorithm>
#include <map>

namespace kelvo {

namespace {

QString quoted(const QString& label, const QString& value)
{
    return label + QStringLiteral(": \"") + value + u'"';
}

} // namespace

QString HiddenPanelRow::description() const
{
    if (const auto* c = as<Bookmark>())
        return QStringLiteral("bookmark(") + quoted(QStringLiteral("name"), c->name) + u')';
    const auto* c = as<Commit>();
    return QStringLiteral("commit(") + quoted(QStringLiteral("bookmark"), c->bookmark) + QStringLiteral(", ")
        + quoted(QStringLiteral("commitID"), c->commitID) + QStringLiteral(", ")
        + quoted(QStringLiteral("changeID"), c->changeID) + u')';
}

size_t qHash(const HiddenPanelRow& row, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, row.value().index());
    if (const auto* c = row.as<HiddenPanelRow::Bookmark>())
        return combine(seed, c->name);
    const auto* c = row.as<HiddenPanelRow::Commit>();
    seed = combine(seed, c->bookmark);
    seed = combine(seed, c->commitID);
    return combine(seed, c->changeID);
}

namespace HiddenPanel {

QList<kelvo::Bookmark> untrackedRemoteBookmarks(const RepoState& state)
{
    struct Key {
        QString name;
        QString remote;
        bool operator<(const Key& other) const
        {
            if (const int byName = compareNames(name, other.name))
                return byName < 0;
            return nameLess(remote, other.remote);
        }
    };
    std::map<Key, kelvo::Bookmark> found;
    // The commits are ordered by commit ID, so the first target met is the lowest one.
    for (const auto& [id, commit] : state.commits) {
        for (const JJCommitRef& ref : commit.remoteBookmarks) {
            if (!ref.remote || *ref.remote == u"git" || state.bookmarks.count(ref.name))
                continue;
            const Key key{ref.name, *ref.remote};
            if (found.count(key))
                continue;
            kelvo::Bookmark bookmark;
            bookmark.name = ref.name;
            bookmark.changeIDs = {commit.changeID};
            bookmark.commitIDs = {commit.commitID};
            bookmark.origin = BookmarkOrigin::upstream(*ref.remote);
            bookmark.remoteSyncState = RemoteSyncState::Untracked{};
            bookmark.latestActivity = commit.author.instant();
            found.emplace(key, std::move(bookmark));
        }
    }
    QList<kelvo::Bookmark> result;
    result.reserve(qsizetype(found.size()));
    for (auto& [key, bookmark] : found)
        result.append(std::move(bookmark));
    return result;
}

QString remoteLabel(const kelvo::Bookmark& bookmark)
{
    if (const auto* upstream = bookmark.origin.as<BookmarkOrigin::Upstream>())
        return bookmark.name + u'@' + upstream->remote;
    return bookmark.name;
}

std::optional<kelvo::Bookmark> findUntracked(const QList<kelvo::Bookmark>& untracked, const QString& name)
{
    for (const kelvo::Bookmark& bookmark : untracked) {
        if (remoteLabel(bookmark) == name)
            return bookmark;
    }
    for (const kelvo::Bookmark& bookmark : untracked) {
        if (bookmark.name == name)
            return bookmark;
    }
    return std::nullopt;
}

PinAction pinAction(const QString& name, const QList<OneOffLane>& availableLanes,
                    const QList<kelvo::Bookmark>& untracked, const RepoState* state)
{
    if (const auto lane = OneOffLanes::laneNamed(availableLanes, name))
        return ExpandOneOff{lane->id()};
    if (const auto remote = findUntracked(untracked, name); remote && state && !state->bookmarks.count(remote->name))
        return TrackRemote{*remote};
    return TogglePinned{name};
}

std::optional<TrackTarget> trackTarget(const kelvo::Bookmark& bookmark)
{
    const auto* upstream = bookmark.origin.as<BookmarkOrigin::Upstream>();
    if (!upstream || bookmark.commitIDs.isEmpty())
        return std::nullopt;
    return TrackTarget{bookmark.name, upstream->remote, bookmark.commitIDs.first()};
}

std::optional<Rename> renameFromDraft(const QString& oldName, const QString& draft)
{
    const QString newName = draft.trimmed();
    if (newName.isEmpty() || newName == oldName)
        return std::nullopt;
    return Rename{oldName, newName};
}

void log(const QString& message)
{
    writeStandardError(QString(QStringLiteral("[hidden-panel] ") + message + u'\n').toUtf8());
}

} // namespace HiddenPanel

} // namespace kelvo
