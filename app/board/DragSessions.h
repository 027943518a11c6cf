#pragma once

#include "app/board/DragPayloads.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QMimeData;

namespace kelvo {

// Every drag on the board starts here. Starting a drag fills the process-wide slot of its kind and
// returns the drag item's data. Drop targets never decode that data: they check that the item is of
// their type, belongs to their repository and is the drag that filled the slot (its token), and
// then read the slot. Only an accepted drop empties a slot; a cancelled or refused drag leaves its
// payload until the next drag of the same kind replaces it, and the token keeps such a stale payload
// from answering an item that did not fill the slot (one from another Kelvo process, say).
//
// Main thread only. The returned data is fixed when the drag begins.

class CommitDragSession {
public:
    CommitDragSession() = delete;

    static const std::optional<CommitDragPayload>& current();
    // Fills the slot and returns the item: the payload's JSON under DragContentType::commit, the
    // repository root and the drag's token. The caller (a QDrag) owns it.
    static QMimeData* begin(const CommitDragPayload& payload, const QString& repositoryRoot);
    static void clear();
    // The token of the drag that filled the slot; empty when none did.
    static const QByteArray& token();
};

class BookmarkDragSession {
public:
    BookmarkDragSession() = delete;

    static const std::optional<QString>& current();
    // The item carries the name's UTF-8 bytes under DragContentType::bookmark, nothing else.
    static QMimeData* begin(const QString& bookmarkName, const QString& repositoryRoot);
    static void clear();
    static const QByteArray& token();
};

class LaneMarkerDragSession {
public:
    LaneMarkerDragSession() = delete;

    static const std::optional<LaneMarkerDragPayload>& current();
    static QMimeData* begin(const LaneMarkerDragPayload& payload, const QString& repositoryRoot);
    static void clear();
    static const QByteArray& token();
};

} // namespace kelvo
