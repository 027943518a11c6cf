#pragma once

#include "feature/commands/RepoCommand.h"

#include "ZUVer/base/Error.h"
#include "ZUVer/model/Bookmark.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace kelvo {

// Asks the user to confirm before `followup` is sent. Identified by its id; no equality.
struct ConfirmationRequestData {
    ConfirmationRequestData(QString title, QString message, RepoCommand followup)
        : ConfirmationRequestData(QUuid::createUuid(), std::move(title), std::move(message), std::move(followup))
    {
    }
    ConfirmationRequestData(QUuid id, QString title, QString message, RepoCommand followup)
        : id(id), title(std::move(title)), message(std::move(message)), followup(std::move(followup))
    {
    }

    QUuid id;
    QString title;
    QString message;
    RepoCommand followup;
};

// Asks the user to confirm a push that rewrites the remote bookmark. Identified by its id.
struct ForcePushRequestData {
    ForcePushRequestData(Bookmark bookmark, RemoteSyncState syncState)
        : ForcePushRequestData(QUuid::createUuid(), std::move(bookmark), std::move(syncState))
    {
    }
    ForcePushRequestData(QUuid id, Bookmark bookmark, RemoteSyncState syncState)
        : id(id), bookmark(std::move(bookmark)), syncState(std::move(syncState))
    {
    }

    QUuid id;
    Bookmark bookmark;
    // The bookmark's state at the time of the request: behind or diverged.
    RemoteSyncState syncState;
};

// A failed command with a complete sentence for the user, shown as it stands.
class RepoCommandError : public ErrorOf<RepoCommandError> {
public:
    RepoCommandError(RepoCommand command, QString message);

    const RepoCommand& command() const { return command_; }

private:
    RepoCommand command_;
};

// The one place that turns an error of any layer into the text the window shows: the message of
// any of the system's errors, and otherwise what the exception says.
QString userMessage(const std::exception& error);
// The same for an error caught as an exception pointer (a failed future); an unknown exception
// gives a generic sentence.
QString userMessage(const std::exception_ptr& error);

} // namespace kelvo
