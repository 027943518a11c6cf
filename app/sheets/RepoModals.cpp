/*
 * Keeps the dialogs over one window in step with the state that asks for them. A slot's Modal says
 * through key() whether a sheet is wanted and for what; sync() compares that with shown_ and
 * opens, refreshes, replaces or closes. A sheet that finishes by itself runs the slot's closed()
 * hook, while one taken down by close() does not. The rest serves the open sheets: giving the
 * keyboard back to the window, holding the window's shortcuts off while a sheet has the keys, and
 * sending the commands that sheets ask for.
 */
#include "app/sheets/RepoModals.h"

#include "app/sheets/ModalSubmissions.h"
#include "app/viewmodel/RepoViewModel.h"

#include "feature/session/RepoSession.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace kelvo {

// Connects and listens only; sheets come from attachAll() and a later sync().
RepoModals::RepoModals(Host host, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
{
    RepoViewModel* vm = host_.viewModel;
    sender_ = [vm](const RepoCommand& command) { return vm->submit(command); };
    helperLookup_ = [] { return RepoViewModel::helperBinaryPath(); };
    // An open sheet follows the repository: its targets, lists and figures are read again on every
    // change of what they come from.
    for (const auto signal :
         {&RepoViewModel::repoStateChanged, &RepoViewModel::settingsByNameChanged, &RepoViewModel::boardChanged,
          &RepoViewModel::conflictedFilesChanged, &RepoViewModel::prStatusesChanged,
          &RepoViewModel::trunkCommitIDChanged, &RepoViewModel::confirmationRequestChanged,
          &RepoViewModel::forcePushConfirmationChanged, &RepoViewModel::sheetsChanged,
          &RepoViewModel::showOpLogInspectorChanged, &RepoViewModel::operationLogChanged,
          &RepoViewModel::isLoadingOpsChanged, &RepoViewModel::undoInFlightChanged, &RepoViewModel::undoErrorChanged,
          &RepoViewModel::isMutatingChanged, &RepoViewModel::mutationErrorChanged,
          &RepoViewModel::recoveryErrorChanged,
          &RepoViewModel::journaledResultsChanged, &RepoViewModel::githubAvailableChanged})
        connect(vm, signal, this, &RepoModals::sync);
    // On the application rather than the window, because a sheet is a window of its own and its
    // key presses do not pass through the host's.
    qApp->installEventFilter(this);
}

// The finished handlers use shown_ and modals_, which are destroyed before QObject's own
// destructor would cut the connections. They are cut here while the members still exist.
RepoModals::~RepoModals()
{
    for (auto& [slot, shown] : shown_)
        if (shown.dialog)
            shown.dialog->disconnect(this);
}

void RepoModals::attachAll()
{
    attachCompositionAttachmentModal(*this);
    attachFeatureInsertionModal(*this);
    attachLocalStackUpdateModal(*this);
    attachCreateBookmarkModal(*this);
    attachRenameBookmarkModal(*this);
    attachRebaseBookmarkModal(*this);
    attachDescribeCommitModal(*this);
    attachSplitCommitModal(*this);
    attachConflictResolveModal(*this);
    attachPromoteOneOffModal(*this);
    attachForcePushWarningModal(*this);
    attachOperationLogModal(*this);
    attachAddTagModal(*this);
    attachCreatePullRequestModal(*this);
    attachConfirmationModal(*this);
}

// A sheet built by the slot's former Modal is taken down first, since the new one's refresh() may
// not fit it. Nothing opens here; that is left to the next sync().
void RepoModals::attach(Slot slot, Modal modal)
{
    close(slot);
    modals_[slot] = std::move(modal);
}

void RepoModals::sync()
{
    // A dialog built or closed here may change the state that asks for dialogs; that change is
    // taken up by another pass instead of a nested one.
    if (syncing_) {
        syncAgain_ = true;
        return;
    }
    syncing_ = true;
    do {
        syncAgain_ = false;
        for (const auto& [slot, modal] : modals_) {
            const std::optional<QString> key = modal.key();
            const auto found = shown_.find(slot);
            const bool up = found != shown_.end() && found->second.dialog;
            // A changed key means the sheet is about something else. If the rename target goes
            // from "a" to "b", the sheet for "a" is closed and, as there is still a key, one for
            // "b" is opened below. With the key unchanged the sheet is only refreshed and keeps
            // what the user typed, as far as refresh() leaves it.
            if (up && (!key || *key != found->second.key)) {
                close(slot);
            } else if (up) {
                if (modal.refresh)
                    modal.refresh(found->second.dialog);
                continue;
            }
            if (key)
                open(slot, modal, *key);
        }
    } while (syncAgain_);
    syncing_ = false;
}

void RepoModals::open(Slot slot, const Modal& modal, const QString& key)
{
    // A builder may decline by returning null; the slot then stays empty and is asked again on the
    // next pass.
    QDialog* dialog = modal.build(host_.window);
    if (!dialog)
        return;
    dialog->setWindowModality(Qt::WindowModal);
    // Taken before the dialog opens, because afterwards the focus is in the dialog. The guarded
    // pointers allow for a widget or window that is deleted while the sheet is up, and focus is
    // returned only to a widget still visible in the same window.
    std::function<void()> returnKeyboard;
    if (host_.keepKeyboard) {
        returnKeyboard = host_.keepKeyboard();
    } else {
        QPointer<QWidget> holder = keyboardHolder();
        returnKeyboard = [holder, window = QPointer<QWidget>(host_.window)] {
            if (holder && holder->isVisible() && holder->window() == window)
                holder->setFocus(Qt::ActiveWindowFocusReason);
        };
    }
    shown_[slot] = Shown{dialog, key, std::move(returnKeyboard)};
    opened_.append(dialog);
    connect(dialog, &QDialog::finished, this, [this, slot, dialog] {
        const auto found = shown_.find(slot);
        // The slot may hold another dialog by now, and its entry must not be removed on behalf of
        // this one.
        if (found == shown_.end() || found->second.dialog != dialog)
            return;
        handBackKeyboard(found->second.returnKeyboard);
        // The entry goes before closed() runs, so a sync() set off by the state change there finds
        // the slot empty. deleteLater() is used because the dialog is still emitting its signal.
        shown_.erase(found);
        dialog->deleteLater();
        if (const auto modal = modals_.find(slot); modal != modals_.end() && modal->second.closed)
            modal->second.closed();
        sync();
    });
    dialog->open();
    // The sheet takes the keyboard. Asked for again once the events of the moment are through: a
    // sheet chosen from a menu opens while the menu is still up, and the menu, closing, puts the
    // window it came from back in front.
    dialog->activateWindow();
    QTimer::singleShot(0, dialog, [dialog] {
        if (dialog->isVisible() && !dialog->isActiveWindow()) {
            dialog->raise();
            dialog->activateWindow();
        }
    });
}

// Prefers the widget that has the focus now. If the focus is elsewhere, in another window or
// nowhere, the window's own remembered focus widget is taken, which may be null.
QWidget* RepoModals::keyboardHolder() const
{
    if (!host_.window)
        return nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == host_.window || host_.window->isAncestorOf(focus)))
        return focus;
    return host_.window->focusWidget();
}

// Waits for the next turn of the event loop so that a sheet opened in the same pass, as when one
// replaces another, is visible by then and keeps the keyboard.
void RepoModals::handBackKeyboard(std::function<void()> returnKeyboard)
{
    QPointer<QWidget> window = host_.window;
    QTimer::singleShot(0, this, [this, window, returnKeyboard = std::move(returnKeyboard)] {
        if (!window || !window->isVisible())
            return;
        for (const auto& [slot, shown] : shown_)
            if (shown.dialog && shown.dialog->isVisible())
                return;
        window->activateWindow();
        if (returnKeyboard)
            returnKeyboard();
    });
}

bool RepoModals::isInSheet(const QWidget* widget) const
{
    // Starts at the widget's window and climbs through parents, so a popup opened from a field of
    // the sheet counts as part of the sheet. The walk ends at the host window.
    for (const QWidget* w = widget ? widget->window() : nullptr; w && w != host_.window; w = w->parentWidget())
        for (const auto& [slot, shown] : shown_)
            if (shown.dialog == w)
                return true;
    return false;
}

// Gathers the Alt keys of the menu titles, such as Alt+F for "&File", and the shortcuts of all
// actions below the window. They are read afresh on each call, so changed menus and shortcuts are
// followed.
QList<QKeySequence> RepoModals::windowKeys() const
{
    QList<QKeySequence> keys;
    if (!host_.window)
        return keys;
    for (const QMenuBar* bar : host_.window->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
        for (const QAction* menu : bar->actions())
            if (const QKeySequence mnemonic = QKeySequence::mnemonic(menu->text()); !mnemonic.isEmpty())
                keys.append(mnemonic);
    for (const QAction* action : host_.window->findChildren<QAction*>())
        keys.append(action->shortcuts());
    return keys;
}

// Returning true ends the key press here. In a sheet, Alt+F carries the printable text "f", and if
// the window has a "&File" menu the press is dropped instead of typing into the field. Ctrl+Z
// carries a control character, so it passes.
bool RepoModals::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || shown_.empty())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only keys that would type: a sheet's field keeps its own Ctrl+Z and the like, and a sheet's
    // own shortcut has taken its key before it arrives here.
    if (key->text().isEmpty() || !key->text().front().isPrint()
        || !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    if (!isInSheet(static_cast<QWidget*>(watched)))
        return false;
    // The keypad flag is removed because the window's key sequences are written without it, and
    // the comparison is exact.
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    return windowKeys().contains(pressed);
}

void RepoModals::close(Slot slot)
{
    const auto found = shown_.find(slot);
    if (found == shown_.end())
        return;
    if (QDialog* dialog = found->second.dialog) {
        // Cut off before hiding, so that closed() does not run: the state has already moved on,
        // and resetting it here could wipe the new target that caused the closing.
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
    handBackKeyboard(found->second.returnKeyboard);
    shown_.erase(found);
}

QDialog* RepoModals::dialog(Slot slot) const
{
    const auto found = shown_.find(slot);
    return found == shown_.end() ? nullptr : found->second.dialog.data();
}

// The active modal widget counts only if its parents lead to this window; another window's dialog
// is passed over. Next comes the latest opened sheet that is still visible, and at last the window
// itself.
QWidget* RepoModals::topmost() const
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        for (QWidget* w = modal; w; w = w->parentWidget())
            if (w == host_.window)
                return modal;
    }
    for (qsizetype i = opened_.size() - 1; i >= 0; --i)
        if (opened_[i] && opened_[i]->isVisible())
            return opened_[i];
    return host_.window;
}

QString RepoModals::defaultPRTitle(const Bookmark& bookmark) const
{
    return host_.defaultPRTitle ? host_.defaultPRTitle(bookmark) : bookmark.name;
}

// The command leaves on the next turn of the event loop, so a sheet that submits and then accepts,
// as the rename sheet does, has closed first. The promise is shared because both lambdas need it
// after this method has returned, and the caller gets its future at once.
QFuture<bool> RepoModals::submit(const RepoCommand& command)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    QTimer::singleShot(0, this, [this, command, promise] {
        sender_(command).then(this, [promise](bool succeeded) {
            promise->addResult(succeeded);
            promise->finish();
        });
    });
    return future;
}

// Tags wait in a queue and go out one at a time, in the order they were added.
void RepoModals::addTag(const QString& bookmarkName, const QString& tag)
{
    pendingTags_.push_back({bookmarkName, tag});
    QTimer::singleShot(0, this, &RepoModals::addNextTag);
}

void RepoModals::addNextTag()
{
    if (tagRunning_ || pendingTags_.empty())
        return;
    const auto [name, tag] = pendingTags_.front();
    pendingTags_.pop_front();
    const SettingsByName& settings = host_.viewModel->settingsByName();
    const auto stored = settings.find(name);
    const QStringList current = stored == settings.end() ? QStringList{} : stored->second.tags;
    // A tag the window shows already sends nothing; any other is added to the tags as stored when
    // the command runs, under the settings file's lock: the window's copy can lag behind a tag
    // another window (or this one, a moment ago) stored, and a list built from it would drop that.
    if (!RepoSession::tagsAfterAdding(current, tag)) {
        // Goes on to the next in the queue; the empty queue ends the recursion.
        addNextTag();
        return;
    }
    tagRunning_ = true;
    sender_(RepoCommand::AddTag{tag, name}).then(this, [this](bool) {
        tagRunning_ = false;
        addNextTag();
    });
}

void RepoModals::restore(const JJOp& op, const QString& expectedOperationID)
{
    // Restoring the operation that is already expected to be current would change nothing, so no
    // alert is raised.
    if (op.opID == expectedOperationID)
        return;
    // The alert names the workspaces the restore would drop: that takes a read first.
    host_.viewModel->workspacesDroppedByRestore(op.opID)
        .then(this, [this, op, expectedOperationID](const std::vector<JJWorkspace>& dropped) {
            if (const std::optional<ConfirmationRequest> request =
                    modals::restoreRequest(op, expectedOperationID, dropped))
                host_.viewModel->requestConfirmation(*request);
        });
}

// The draft is kept by bookmark name when the command fails and dropped when it succeeds. It holds
// the title and body only, not the base or the draft flag.
void RepoModals::createPullRequest(const Bookmark& bookmark, const QString& title, const QString& body,
                                   const QString& base, bool draft)
{
    const QString name = bookmark.name;
    submit(RepoCommand::CreatePullRequest{bookmark, title, body, base, draft})
        .then(this, [this, name, title, body](bool succeeded) {
            if (succeeded)
                drafts_.drop(SheetDrafts::Kind::pullRequest, name);
            else
                drafts_.keep(SheetDrafts::Kind::pullRequest, name, {title, body});
        });
}

} // namespace kelvo
