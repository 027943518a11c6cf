/*
 * Holds one process-wide slot per kind of drag, with the payload and the token of the drag that
 * last filled it. Beginning a drag stores the payload, draws a new token and puts that same token
 * into the mime data, which is what lets an item be matched to its slot later. The kinds share the
 * token counter but not their slots, so starting or clearing one leaves the others as they were.
 */
#include "app/board/DragSessions.h"

#include <QCoreApplication>
#include <QMimeData>

namespace kelvo {

namespace {

template <class Payload>
struct Slot {
    std::optional<Payload> payload;
    QByteArray token;
};

// The static is created on first use and lives until the process ends. Callers get a reference to
// it, so what current() and token() return changes under them at the next begin() or clear(); copy
// the value to keep it longer.
Slot<CommitDragPayload>& commitSlot()
{
    static Slot<CommitDragPayload> slot;
    return slot;
}

Slot<QString>& bookmarkSlot()
{
    static Slot<QString> slot;
    return slot;
}

Slot<LaneMarkerDragPayload>& laneMarkerSlot()
{
    static Slot<LaneMarkerDragPayload> slot;
    return slot;
}

// Unique across the drags of every Kelvo process on the display: the process ID and a counter.
QByteArray nextToken()
{
    // Incremented before use, so the first drag of process 4321 gets "4321:1" and the next, of
    // whatever kind, "4321:2". A token is therefore never empty.
    static quint64 serial = 0;
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(++serial);
}

QMimeData* item(const char* type, const QByteArray& data, const QString& repositoryRoot, const QByteArray& token)
{
    // Created without a parent: whoever receives the pointer has to delete it or pass it on.
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(type), data);
    mime->setData(QString::fromLatin1(DragContentType::repositoryRoot), repositoryRoot.toUtf8());
    mime->setData(QString::fromLatin1(DragContentType::dragToken), token);
    return mime;
}

} // namespace

const std::optional<CommitDragPayload>& CommitDragSession::current()
{
    return commitSlot().payload;
}

QMimeData* CommitDragSession::begin(const CommitDragPayload& payload, const QString& repositoryRoot)
{
    auto& slot = commitSlot();
    slot.payload = payload;
    slot.token = nextToken();
    return item(DragContentType::commit, payload.toJson(), repositoryRoot, slot.token);
}

void CommitDragSession::clear()
{
    // Resets payload and token together, so no old token is left to match an item whose payload is
    // gone.
    commitSlot() = {};
}

const QByteArray& CommitDragSession::token()
{
    return commitSlot().token;
}

const std::optional<QString>& BookmarkDragSession::current()
{
    return bookmarkSlot().payload;
}

QMimeData* BookmarkDragSession::begin(const QString& bookmarkName, const QString& repositoryRoot)
{
    auto& slot = bookmarkSlot();
    slot.payload = bookmarkName;
    slot.token = nextToken();
    return item(DragContentType::bookmark, bookmarkName.toUtf8(), repositoryRoot, slot.token);
}

void BookmarkDragSession::clear()
{
    bookmarkSlot() = {};
}

const QByteArray& BookmarkDragSession::token()
{
    return bookmarkSlot().token;
}

const std::optional<LaneMarkerDragPayload>& LaneMarkerDragSession::current()
{
    return laneMarkerSlot().payload;
}

QMimeData* LaneMarkerDragSession::begin(const LaneMarkerDragPayload& payload, const QString& repositoryRoot)
{
    auto& slot = laneMarkerSlot();
    slot.payload = payload;
    slot.token = nextToken();
    return item(DragContentType::laneMarker, payload.toJson(), repositoryRoot, slot.token);
}

void LaneMarkerDragSession::clear()
{
    laneMarkerSlot() = {};
}

const QByteArray& LaneMarkerDragSession::token()
{
    return laneMarkerSlot().token;
}

} // namespace kelvo
