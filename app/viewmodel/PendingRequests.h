#pragma once

#include "feature/commands/RepoCommand.h"

#include "ZUVer/model/Bookmark.h"

#include <QString>
#include <QUuid>

namespace kelvo {

// A confirmation the window asks of the user. Each result that asks gets a new id, so two equal
// questions are two alerts; an alert keeps the request it was built from, and confirming it sends
// that request's follow-up and nothing else.
struct ConfirmationRequest {
    QUuid id;
    QString title;
    QString message;
    RepoCommand followup;

    bool operator==(const ConfirmationRequest& other) const { return id == other.id; }
};

// The warning before a push that rewrites the remote bookmark; confirming it pushes that bookmark.
struct ForcePushRequest {
    QUuid id;
    Bookmark bookmark;
    RemoteSyncState syncState;

    bool operator==(const ForcePushRequest& other) const { return id == other.id; }
};

} // namespace kelvo
