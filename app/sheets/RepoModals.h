#pragma once

#include "app/sheets/SheetDrafts.h"
#include "app/window/RepoWindowState.h"

#include "feature/commands/RepoCommand.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <optional>

class QDialog;
class QWidget;

namespace kelvo {

class RepoViewModel;

// The modal layer of one repository window: every sheet and the one confirmation alert. Each modal
// is attached once, in a fixed order, with what asks for it (a target in the window's state, a flag
// or a pending request of the view model), how its dialog is built from that, and what closing it
// clears. The hub shows, replaces and closes the dialogs as those change; the sheets' answers come
// back here and leave as one command each, after the sheet has started to close, so a result or an
// error shows in the window and never in a sheet.
class RepoModals : public QObject {
    Q_OBJECT

public:
    // The modals in the order they are attached; a later one is shown above an earlier one that
    // opens at the same time.
    enum class Slot {
        compositionAttachment = 1,
        featureInsertion,
        localStackUpdate,
        createBookmark,
        renameBookmark,
        rebaseBookmark,
        describeCommit,
        splitCommit,
        conflictResolve,
        promoteOneOff,
        forcePushWarning,
        operationLog,
        addTag,
        createPullRequest,
        confirmation,
    };

    // What the window lends the modals.
    struct Host {
        RepoViewModel* viewModel = nullptr;
        // Parent of the sheets.
        QWidget* window = nullptr;
        std::function<const RepoWindowState&()> state;
        std::function<void(const std::function<void(RepoWindowState&)>&)> updateState;
        std::function<QString(const Bookmark&)> defaultPRTitle;
        // Called as a sheet opens: notes where the window's keyboard is and returns how to give it
        // back there once the sheet has gone, also when what held it is gone by then. Without
        // it the keyboard goes back to the widget that held it, when that is still shown.
        std::function<std::function<void()>()> keepKeyboard;
    };

    struct Modal {
        // The identity of what the modal is asked to show now (a bookmark's name, a commit's change
        // ID, a request's id; any fixed text for a flag); none while nothing asks for it. A new
        // identity while the dialog is up replaces the dialog.
        std::function<std::optional<QString>()> key;
        // Builds the dialog for what `key` names. The hub opens it.
        std::function<QDialog*(QWidget* parent)> build;
        // The dialog closed by itself: clear what asked for it.
        std::function<void()> closed;
        // What the open dialog is built from has changed (a new read of the repository, a running
        // command ended): bring it up to date. May be empty.
        std::function<void(QDialog*)> refresh;
    };

    RepoModals(Host host, QObject* parent = nullptr);
    ~RepoModals() override;

    // Attaches every modal of the window, each through its own attach function.
    void attachAll();
    // Attaches one modal; a slot attached again replaces its earlier modal.
    void attach(Slot slot, Modal modal);
    bool isAttached(Slot slot) const { return modals_.contains(slot); }

    // Shows, replaces, refreshes and closes the dialogs to match what asks for them now. The
    // window calls it when its state changes; the view model's changes call it by themselves.
    void sync();

    // The open dialog of a modal; null while it is not shown.
    QDialog* dialog(Slot slot) const;
    // The dialog on top of this window's modals (a dialog a sheet opened over itself included),
    // else the window: what a new alert must block.
    QWidget* topmost() const;

    RepoViewModel* viewModel() const { return host_.viewModel; }
    QWidget* window() const { return host_.window; }
    const RepoWindowState& state() const { return host_.state(); }
    void updateState(const std::function<void(RepoWindowState&)>& change) { host_.updateState(change); }
    QString defaultPRTitle(const Bookmark& bookmark) const;
    SheetDrafts& drafts() { return drafts_; }

    // Sends one command after the current event has been handled, so the sheet that answered has
    // started to close. The future tells whether the command was carried out.
    QFuture<bool> submit(const RepoCommand& command);
    // Where commands go; the view model by default. Tests put a recorder here.
    using Sender = std::function<QFuture<bool>(const RepoCommand&)>;
    void setSender(Sender sender) { sender_ = std::move(sender); }

    // Where the companion that carves and splits hunks is; beside the application by default.
    using HelperLookup = std::function<std::optional<QString>()>;
    void setHelperLookup(HelperLookup lookup) { helperLookup_ = std::move(lookup); }
    std::optional<QString> helperPath() const { return helperLookup_(); }

    // The answers that the hub builds itself from state read when they run.
    // Adds a tag to the bookmark's stored tags, as stored when the command is built: additions run
    // one after another, each reading the tags the previous one stored.
    void addTag(const QString& bookmarkName, const QString& tag);
    // Asks to restore the repository to `op` (confirmation first); nothing when `op` is current.
    void restore(const JJOp& op, const QString& expectedOperationID);
    // Opens a pull request; a refused one keeps its title and body as the bookmark's draft.
    void createPullRequest(const Bookmark& bookmark, const QString& title, const QString& body, const QString& base,
                           bool draft);

protected:
    // A key of the window pressed in one of its sheets types nothing there: the window's menus are
    // out of reach behind the sheet, and Alt+B must not put a "b" into a name field.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        QPointer<QDialog> dialog;
        QString key;
        // Gives the window's keyboard back where it was when the sheet opened.
        std::function<void()> returnKeyboard;
    };
    // The window's control that has the keyboard now, or had it last.
    QWidget* keyboardHolder() const;
    // Once a sheet is gone: the window in front again, with the keyboard where it was, unless
    // another of its sheets is up.
    void handBackKeyboard(std::function<void()> returnKeyboard);
    // Whether `widget` lies in one of the window's sheets (or in a dialog one of them opened).
    bool isInSheet(const QWidget* widget) const;
    // The window's own keys: its menu bar's mnemonics and its actions' shortcuts.
    QList<QKeySequence> windowKeys() const;
    void close(Slot slot);
    void open(Slot slot, const Modal& modal, const QString& key);
    void addNextTag();

    Host host_;
    Sender sender_;
    HelperLookup helperLookup_;
    SheetDrafts drafts_;
    std::map<Slot, Modal> modals_;
    std::map<Slot, Shown> shown_;
    // The dialogs in the order they were opened, for topmost().
    QList<QPointer<QDialog>> opened_;
    std::deque<std::pair<QString, QString>> pendingTags_;
    bool tagRunning_ = false;
    bool syncing_ = false;
    bool syncAgain_ = false;
};

// One attach function per modal, each in a file of its own.
void attachCompositionAttachmentModal(RepoModals& modals);
void attachFeatureInsertionModal(RepoModals& modals);
void attachLocalStackUpdateModal(RepoModals& modals);
void attachCreateBookmarkModal(RepoModals& modals);
void attachRenameBookmarkModal(RepoModals& modals);
void attachRebaseBookmarkModal(RepoModals& modals);
void attachDescribeCommitModal(RepoModals& modals);
void attachSplitCommitModal(RepoModals& modals);
void attachConflictResolveModal(RepoModals& modals);
void attachPromoteOneOffModal(RepoModals& modals);
void attachForcePushWarningModal(RepoModals& modals);
void attachOperationLogModal(RepoModals& modals);
void attachAddTagModal(RepoModals& modals);
void attachCreatePullRequestModal(RepoModals& modals);
void attachConfirmationModal(RepoModals& modals);

} // namespace kelvo
