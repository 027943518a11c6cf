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
