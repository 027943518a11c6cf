/*
 * Carries a command from the window to its session and shows what comes back. submit() is the
 * path: it sets the running marks, notes the errors on show, runs the command through work_, and
 * in a continuation on this object hands the answer to apply() or applyError() before it takes the
 * marks off. send() is submit() without the outcome, and fetch(), absorbBookmark() and the two
 * confirm methods go through it. epoch_ ties an answer to the repository it was asked of;
 * fetchSerial_ does the same for one fetch among several. Results become toasts, notices, plans,
 * records, links or questions, and a confirmed question is sent as a new command.
 */
#include "app/viewmodel/RepoViewModel.h"

#include "app/viewmodel/CommandMarks.h"
#include "app/viewmodel/WindowSession.h"
#include "app/viewmodel/WindowWork.h"

#include "feature/commands/CommandRequests.h"
#include "feature/session/RepoSession.h"

#include "ZUVer/perf/PerfTrace.h"

#include <QCoreApplication>
#include <QPointer>

namespace kelvo {

namespace {

// One opener for the whole process, shared by all view models. It is empty until setUrlOpener()
// fills it, which openUrl() has to test for, since calling an empty std::function throws.
std::function<QFuture<bool>(const QUrl&)>& urlOpener()
{
    static std::function<QFuture<bool>(const QUrl&)> opener;
    return opener;
}

// Puts a record first in its list: an older copy of the same record goes.
template <typename Record> void putFirst(QList<Record>& list, const Record& record)
{
    list.removeIf([&](const Record& r) { return r.id == record.id; });
    list.prepend(record);
}

} // namespace

// Replaces the opener for view models that already exist as well as for later ones. No lock guards
// it, so it belongs on the thread that opens links.
void RepoViewModel::setUrlOpener(std::function<QFuture<bool>(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

// Null is allowed and stands for no open repository: submit() then answers false at once and sets
// no marks.
void RepoViewModel::setWindowSession(std::shared_ptr<WindowSession> session)
{
    // A command or read already sent holds the session it was sent to and runs to its end there.
    windowSession_ = std::move(session);
}

void RepoViewModel::stopMergeTool()
{
    // The stop must be asked for before the source is replaced: tokens already handed out belong
    // to the old source and would never hear of it otherwise.
    mergeToolStop_.request_stop();
    // A stop source stays stopped once asked, so without a fresh one the next merge tool would be
    // stopped as it starts.
    mergeToolStop_ = std::stop_source();
}

// --- Running marks --------------------------------------------------------------------------------

void RepoViewModel::setMutating(bool value)
{
    assign(isMutating_, value, &RepoViewModel::isMutatingChanged);
}
void RepoViewModel::setMutationLabel(const std::optional<QString>& value)
{
    assign(mutationLabel_, value, &RepoViewModel::mutationLabelChanged);
}
void RepoViewModel::setFetchInFlight(bool value)
{
    assign(fetchInFlight_, value, &RepoViewModel::fetchInFlightChanged);
}
// Takes the whole new set, not one name. Callers copy the field, change the copy and pass it here;
// changing the field in place would leave assign() no difference to see.
void RepoViewModel::setPushInFlight(const std::set<QString>& value)
{
    assign(pushInFlight_, value, &RepoViewModel::pushInFlightChanged);
}
void RepoViewModel::setUndoInFlight(bool value)
{
    assign(undoInFlight_, value, &RepoViewModel::undoInFlightChanged);
}
void RepoViewModel::setAdvancingCommitIDs(const std::set<QString>& value)
{
    assign(advancingCommitIDs_, value, &RepoViewModel::advancingCommitIDsChanged);
}
void RepoViewModel::setFetchStatus(const std::optional<QString>& value)
{
    assign(fetchStatus_, value, &RepoViewModel::fetchStatusChanged);
}
void RepoViewModel::setFetchStartedAt(const std::optional<QDateTime>& value)
{
    assign(fetchStartedAt_, value, &RepoViewModel::fetchStartedAtChanged);
}
void RepoViewModel::setLastFetchAt(const std::optional<QDateTime>& value)
{
    assign(lastFetchAt_, value, &RepoViewModel::lastFetchAtChanged);
}

// Returns the commit IDs it marked, which the caller must hand to unmarkRunning(). They are not
// worked out again at the end, because repoState_ may have changed by then and other IDs could be
// taken off than were put on.
std::optional<QStringList> RepoViewModel::markRunning(const RepoCommand& command)
{
    const std::optional<QStringList> advanced = CommandMarks::advancedCommitIDs(command, repoState_.get());
    if (advanced && !advanced->isEmpty()) {
        // Joined with the IDs other commands have marked: with {a} marked and [a, b] advancing,
        // the field becomes {a, b}.
        std::set<QString> ids = advancingCommitIDs_;
        ids.insert(advanced->begin(), advanced->end());
        setAdvancingCommitIDs(ids);
    }
    switch (CommandMarks::kind(command)) {
    case CommandMarks::Kind::fetch:
        setFetchInFlight(true);
        setFetchError(std::nullopt);
        break;
    case CommandMarks::Kind::push: {
        std::set<QString> names = pushInFlight_;
        // The dereference relies on a command of kind push naming a bookmark. Names are kept in a
        // set so that pushes of different bookmarks can be marked side by side.
        names.insert(*CommandMarks::pushedBookmark(command));
        setPushInFlight(names);
        setPushError(std::nullopt);
        break;
    }
    case CommandMarks::Kind::undo:
        setUndoInFlight(true);
        setUndoError(std::nullopt);
        break;
    case CommandMarks::Kind::restore:
        // A refused restore's error was about this very step: it goes when the step is tried again.
        setUndoInFlight(true);
        setUndoError(std::nullopt);
        break;
    // Sets the busy mark alone: there is no label, and an older mutation error stays in view until
    // the answer shows that the command went through.
    case CommandMarks::Kind::pullRequest:
        setMutating(true);
        break;
    case CommandMarks::Kind::refresh:
        break;
    case CommandMarks::Kind::general:
        setMutating(true);
        setMutationError(std::nullopt);
        setMutationLabel(CommandMarks::progressLabel(command));
        break;
    }
    return advanced;
}

// Counterpart of markRunning(): each kind must take off here what it put on there, so a new kind
// or mark needs a change in both switches.
void RepoViewModel::unmarkRunning(const RepoCommand& command, const std::optional<QStringList>& advanced)
{
    // Marks are flags, not counts: of two overlapping commands of a kind, the first to end
    // takes the mark off.
    if (advanced && !advanced->isEmpty()) {
        std::set<QString> ids = advancingCommitIDs_;
        for (const QString& id : *advanced)
            ids.erase(id);
        setAdvancingCommitIDs(ids);
    }
    switch (CommandMarks::kind(command)) {
    case CommandMarks::Kind::fetch:
        setFetchInFlight(false);
        break;
    case CommandMarks::Kind::push: {
        std::set<QString> names = pushInFlight_;
        names.erase(*CommandMarks::pushedBookmark(command));
        setPushInFlight(names);
        break;
    }
    case CommandMarks::Kind::undo:
    case CommandMarks::Kind::restore:
        setUndoInFlight(false);
        break;
    // The label is left alone, as markRunning() sets none for this kind; clearing it could wipe
    // the label of a general command still running.
    case CommandMarks::Kind::pullRequest:
        setMutating(false);
        break;
    case CommandMarks::Kind::refresh:
        break;
    case CommandMarks::Kind::general:
        setMutating(false);
        setMutationLabel(std::nullopt);
        break;
    }
}

// The positions matter: undo, mutation, push, fetch. clearErrorsShownBefore() reads them by index,
// so both must change together.
RepoViewModel::ShownErrors RepoViewModel::shownErrors() const
{
    return {undoError_, mutationError_, pushError_, fetchError_};
}

// Takes down errors that were already on show when the command was sent, once it has gone through.
// Each is compared with the text on show now: if the push error was "A" at the send and another
// push has since failed with "B", the two differ and "B" stays.
void RepoViewModel::clearErrorsShownBefore(const ShownErrors& before)
{
    if (before[0] && undoError_ == before[0])
        setUndoError(std::nullopt);
    if (before[1] && mutationError_ == before[1])
        setMutationError(std::nullopt);
    if (before[2] && pushError_ == before[2])
        setPushError(std::nullopt);
    if (before[3] && fetchError_ == before[3])
        setFetchError(std::nullopt);
}

// --- Sending --------------------------------------------------------------------------------------

QFuture<void> RepoViewModel::send(const RepoCommand& command)
{
    // Converting to a void future drops the success flag, so callers learn just that the command
    // has ended. A caller that must know the outcome uses submit().
    return QFuture<void>(submit(command));
}

// The future gives true when the session returned a result, which includes a returned Failure. It
// gives false when there is no session, when the command threw, or when the epoch has changed.
QFuture<bool> RepoViewModel::submit(const RepoCommand& command)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture(false);
    const quint64 action = Perf::beginAction(QStringLiteral("ui.") + command.perfName());
    const std::optional<QStringList> advanced = markRunning(command);
    // Acting again answers a notice of what an earlier action left undone.
    if (CommandMarks::kind(command) != CommandMarks::Kind::refresh)
        setPartialNotice(std::nullopt);
    // Taken after markRunning(), which for most kinds has already cleared the error the command is
    // about to replace. What is noted here is what a success may clear later.
    const ShownErrors errorsBefore = shownErrors();
    const auto opening = planOpening(command);
    // Compared again when the answer arrives. The view model outlives a repository, so the object
    // still being there does not mean the answer still belongs to what it shows.
    const quint64 epoch = epoch_;
    // The continuation takes the future and not its value: a thrown error then surfaces at
    // done.result() inside the try. With a plain value parameter Qt would skip the continuation on
    // an exception, and the marks would stay on. Giving this as context runs it on this object's
    // thread, where the fields may be touched.
    return work_
        ->command(
            [session, command](std::stop_token stop) { return session->executeUnlessStopped(command, stop); })
        .then(this, [this, command, advanced, opening, action, epoch, errorsBefore](QFuture<RepoCommandResult> done) {
            // The answer of a repository closed meanwhile has nothing to show here.
            bool succeeded = false;
            if (epoch == epoch_) {
                try {
                    const RepoCommandResult result = done.result();
                    // Set before the result is applied, so it tells of the command itself and not
                    // of how its answer was shown.
                    succeeded = true;
                    if (const auto* renamed = command.as<RepoCommand::RenameBookmark>())
                        emit bookmarkRenamed(renamed->oldName, renamed->newName);
                    if (!result.is<RepoCommandResult::Failure>())
                        clearErrorsShownBefore(errorsBefore);
                    // A plan for a sheet closed or opened again since it was asked for is dropped.
                    if (!opening || planStillWanted(opening))
                        apply(result, command);
                } catch (...) {
                    applyError(std::current_exception(), command);
                }
            }
            // Stands outside the epoch test and after the catch, so marks go after a success, a
            // failure and an outdated answer alike.
            unmarkRunning(command, advanced);
            Perf::endActionAfterUIFlush(action);
            return succeeded;
        });
}

// Wraps the Fetch command with progress text and times. These are set before the send, so the
// window has a start time even while no progress line has come.
QFuture<void> RepoViewModel::fetch()
{
    setFetchStatus(std::nullopt);
    setFetchStartedAt(QDateTime::currentDateTime());
    // Tells this fetch from an earlier one that is still ending. If fetch 2 starts while fetch 1
    // runs, the serial is 2: late lines of fetch 1 are ignored, and its end leaves fetchRunning_
    // on for fetch 2.
    const quint64 serial = ++fetchSerial_;
    fetchRunning_ = true;
    // jj's progress lines arrive on the thread that reads its standard error; each reaches the
    // window on the GUI thread, and only while this fetch runs.
    QPointer<RepoViewModel> self(this);
    // The call is queued to the application object and not to self, which may be destroyed while
    // the reader thread is still sending lines. The QPointer is then tested on the GUI thread,
    // where no deletion can come between the test and the use.
    RepoCommand::Fetch command{[self, serial](const QString& line) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, line] {
                if (self && self->fetchRunning_ && self->fetchSerial_ == serial)
                    self->setFetchStatus(line);
            },
            Qt::QueuedConnection);
    }};
    return send(command).then(this, [this, serial] {
        // Runs after submit()'s own continuation. Once fetchRunning_ is off, progress lines still
        // waiting in the event queue are refused and cannot put text back after the status is
        // cleared below.
        if (fetchSerial_ == serial)
            fetchRunning_ = false;
        // Notes when a fetch ended, whatever its outcome, since send() does not pass that on.
        setLastFetchAt(QDateTime::currentDateTime());
        setFetchStatus(std::nullopt);
        setFetchStartedAt(std::nullopt);
    });
}

// A bookmark without commits has no tip to absorb, and first() on an empty list is not allowed, so
// nothing is sent. Otherwise the first ID is the tip, as the list runs tip first.
QFuture<void> RepoViewModel::absorbBookmark(const Bookmark& source, const QString& into)
{
    if (source.commitIDs.isEmpty())
        return QtFuture::makeReadyFuture();
    return send(RepoCommand::AbsorbBookmark{source.name, into, source.commitIDs.first()});
}

// --- Results --------------------------------------------------------------------------------------

void RepoViewModel::apply(const RepoCommandResult& result, const RepoCommand& command)
{
    using R = RepoCommandResult;
    // The chain picks by the type of the result. A type with no branch falls through to the
    // completion notice at the end, and Failure alone returns early.
    if (const auto* r = result.as<R::Refreshed>()) {
        applySnapshot(r->snapshot);
    } else if (const auto* r = result.as<R::Toast>()) {
        // A partial outcome goes to the notice, which stays until submit() clears it for the next
        // command other than a refresh; a full one is a toast.
        if (r->partial)
            setPartialNotice(r->text);
        else
            setToastMessage(r->text);
    } else if (const auto* r = result.as<R::RequiresConfirmation>()) {
        // A new id for every request: two equal questions are two alerts.
        setConfirmationRequest(
            ConfirmationRequest{QUuid::createUuid(), r->data.title, r->data.message, r->data.followup});
    } else if (const auto* r = result.as<R::ForcePushRequired>()) {
        setForcePushConfirmation(ForcePushRequest{QUuid::createUuid(), r->data.bookmark, r->data.syncState});
    } else if (const auto* r = result.as<R::OpenURL>()) {
        // The result carries the pull request but not its bookmark, so the name under which the
        // status is filed comes from the command.
        const auto* created = command.as<RepoCommand::CreatePullRequest>();
        if (created && r->createdPullRequest) {
            // A pull request just created shows at once (its badge, "View Pull Request"), as gh
            // reported it: GitHub's list may not know it yet. A lookup already under way asked
            // before it existed, so its answer (cached or fresh) is dropped; the next one reads
            // the session's cache, which holds the new pull request.
            prRequest_.start();
            prFreshShown_ = true;
            std::map<QString, GitHubPR> statuses = prStatuses_;
            statuses[created->bookmark.name] = *r->createdPullRequest;
            setPRStatuses(statuses);
            const QString said = CommandNotices::createdPullRequest(r->createdPullRequest->number, created->bookmark.name);
            setToastMessage(said);
            // Both texts are built now, because the opener answers later, when r and the result it
            // points into may be gone.
            const QString notOpened = said + u' ' + CommandNotices::browserDidNotOpen(r->url.toDisplayString());
            openUrl(r->url, [this, said, notOpened] {
                // The pull request is still said, now with where its page is.
                if (toastMessage() == said)
                    setToastMessage(std::nullopt);
                setPartialNotice(notOpened);
            });
        } else {
            openLink(r->url);
        }
    } else if (const auto* r = result.as<R::RecentOps>()) {
        setOperationLog([&](OperationLog& log) { log.recentOps = r->ops; });
    } else if (const auto* r = result.as<R::LocalStackUpdatePlan>()) {
        // A plan and the receipt or record of its run replace each other: a new plan drops the
        // last receipt, and a completion drops its plan. Both changes go in one setJournaled()
        // call, so no reader sees the two together. The other plan and completion pairs keep the
        // same rule unless a comment says otherwise.
        setJournaled([&](JournaledResults& j) {
            j.localStackUpdatePlan = r->plan;
            j.localStackUpdateReceipt.reset();
        });
    } else if (const auto* r = result.as<R::LocalStackUpdateCompleted>()) {
        setJournaled([&](JournaledResults& j) {
            j.localStackUpdateReceipt = r->receipt;
            j.localStackUpdatePlan.reset();
        });
    } else if (const auto* r = result.as<R::CoordinatedRoutingPlan>()) {
        setJournaled([&](JournaledResults& j) {
            j.coordinatedRoutingPlan = r->plan;
            j.coordinatedRoutingRecord.reset();
        });
    } else if (const auto* r = result.as<R::CoordinatedRoutingCompleted>()) {
        setJournaled([&](JournaledResults& j) {
            j.coordinatedRoutingPlan.reset();
            j.coordinatedRoutingRecord = r->record;
        });
        // The record is kept twice: alone as the latest result, and at the head of the log. A
        // record reported again with the same id moves up and does not appear twice.
        setOperationLog([&](OperationLog& log) { putFirst(log.coordinatedRoutingRecords, r->record); });
    } else if (const auto* r = result.as<R::CoordinatedRecoveryCompleted>()) {
        // A recovery has no plan of its own to drop, and it leaves the routing plan and record as
        // they are.
        setJournaled([&](JournaledResults& j) { j.coordinatedRecoveryRecord = r->record; });
        setOperationLog([&](OperationLog& log) { putFirst(log.coordinatedRecoveryRecords, r->record); });
    } else if (const auto* r = result.as<R::CompositionAttachmentPlan>()) {
        // The record of the last attachment stays beside a new plan.
        setJournaled([&](JournaledResults& j) { j.compositionAttachmentPlan = r->plan; });
    } else if (const auto* r = result.as<R::CompositionAttachmentCompleted>()) {
        setJournaled([&](JournaledResults& j) {
            j.compositionAttachmentPlan.reset();
            j.compositionAttachmentRecord = r->record;
        });
        setOperationLog([&](OperationLog& log) { putFirst(log.attachmentRecords, r->record); });
    } else if (const auto* r = result.as<R::FeatureInsertionPlan>()) {
        setJournaled([&](JournaledResults& j) {
            j.featureInsertionPlan = r->plan;
            j.featureInsertionReceipt.reset();
        });
    } else if (const auto* r = result.as<R::FeatureInsertionCompleted>()) {
        setJournaled([&](JournaledResults& j) {
            j.featureInsertionReceipt = r->receipt;
            j.featureInsertionPlan.reset();
        });
    } else if (const auto* r = result.as<R::FeatureAppendPlan>()) {
        setJournaled([&](JournaledResults& j) {
            j.featureAppendPlan = r->plan;
            j.featureAppendRecord.reset();
        });
    } else if (const auto* r = result.as<R::FeatureAppendCompleted>()) {
        setJournaled([&](JournaledResults& j) {
            j.featureAppendRecord = r->record;
            j.featureAppendPlan.reset();
        });
    } else if (const auto* r = result.as<R::FeatureAppendRecoveryCompleted>()) {
        setJournaled([&](JournaledResults& j) { j.featureAppendRecoveryRecord = r->record; });
        setOperationLog([&](OperationLog& log) { putFirst(log.recoveryRecords, r->record); });
    } else if (const auto* r = result.as<R::Failure>()) {
        // A failure the session returned is wrapped as an exception, so it gets the same wording
        // and the same place as one it threw.
        applyError(std::make_exception_ptr(r->error), command);
        // Leaves before the completion notice, which would otherwise announce a refused command as
        // done.
        return;
    }
    // Comes after the branches, so a completion notice takes the place of a toast one of them has
    // just set.
    if (const std::optional<QString> notice = result.completionNotice())
        setToastMessage(*notice);
}

void RepoViewModel::applyError(const std::exception_ptr& error, const RepoCommand& command)
{
    QString message = userMessage(error);
    // A refused bookmark rebase ends as its preview did: with what to do instead.
    if (const auto* rebase = command.as<RepoCommand::RebaseBookmark>(); rebase && repoState())
        if (const auto found = repoState()->bookmarks.find(rebase->name); found != repoState()->bookmarks.end())
            if (const QString advice
                = rebaseRefusalAdvice(rebase->name, found->second.parentBookmarks, message, baseBookmarkName());
                !advice.isEmpty())
                message += u' ' + advice;
    // The command's own errorKind() decides, not CommandMarks::kind(). The marks know more kinds
    // than there are error fields, so a restore or a pull request has to be mapped to one of these
    // four.
    switch (command.errorKind()) {
    case RepoCommand::ErrorKind::fetch:
        setFetchError(message);
        break;
    case RepoCommand::ErrorKind::push:
        setPushError(message);
        break;
    case RepoCommand::ErrorKind::undo:
        setUndoError(message);
        break;
    case RepoCommand::ErrorKind::mutation:
        setMutationError(message);
        break;
    }
}

void RepoViewModel::openLink(const QUrl& url)
{
    const QString notOpened = CommandNotices::browserDidNotOpen(url.toDisplayString());
    // Capturing this is allowed because openUrl() calls the function only while the view model
    // lives.
    openUrl(url, [this, notOpened] { setPartialNotice(notOpened); });
}

// notOpened is called when the desktop declines the link, later and on this object's thread. It is
// not called for a refused scheme, which has its own error, nor when no opener is set.
void RepoViewModel::openUrl(const QUrl& url, std::function<void()> notOpened)
{
    // A link from a command's answer carries text from outside (a pull request's URL as gh
    // printed it): only web links are handed to the desktop.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        setMutationError(QStringLiteral("Kelvo opens only web links (http or https), not ") +
                         url.toDisplayString() + u'.');
        return;
    }
    if (!urlOpener())
        return;
    // The opener answers once the desktop has said whether it took the link, which may be long
    // after this window has gone.
    QPointer<RepoViewModel> self(this);
    // notOpened holds a bare pointer to the view model, so self has to be tested before it is
    // called.
    urlOpener()(url).then(this, [self, notOpened = std::move(notOpened)](bool opened) {
        if (self && !opened)
            notOpened();
    });
}

// --- Confirmations --------------------------------------------------------------------------------

void RepoViewModel::setConfirmationRequest(const std::optional<ConfirmationRequest>& value)
{
    // Emits without comparing old and new: a repeated question is a new request and must raise a
    // new alert.
    confirmationRequest_ = value;
    emit confirmationRequestChanged();
}

void RepoViewModel::setForcePushConfirmation(const std::optional<ForcePushRequest>& value)
{
    forcePushConfirmation_ = value;
    emit forcePushConfirmationChanged();
}

// The alert is taken down before the followup is sent. The followup may bring a question of its
// own, which then finds the place free.
QFuture<void> RepoViewModel::confirm(const ConfirmationRequest& request)
{
    dismissConfirmation(request.id);
    return send(request.followup);
}

// Goes by id, so a late dismissal of an earlier alert cannot take down the one that has replaced
// it.
void RepoViewModel::dismissConfirmation(const QUuid& id)
{
    if (confirmationRequest_ && confirmationRequest_->id == id)
        setConfirmationRequest(std::nullopt);
}

// Sends PerformPush for the bookmark, not the command whose answer raised the question, so
// agreeing does not simply ask again.
QFuture<void> RepoViewModel::confirmForcePush(const ForcePushRequest& request)
{
    dismissForcePush(request.id);
    return send(RepoCommand::PerformPush{request.bookmark});
}

void RepoViewModel::dismissForcePush(const QUuid& id)
{
    if (forcePushConfirmation_ && forcePushConfirmation_->id == id)
        setForcePushConfirmation(std::nullopt);
}

} // namespace kelvo
