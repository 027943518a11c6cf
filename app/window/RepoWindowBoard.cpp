#include "app/window/RepoWindow.h"
#include "app/shell/PlainText.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/DropTarget.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/diff/DiffColumn.h"
#include "app/sheets/FeatureRoutingModel.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/viewmodel/WorkspaceLanes.h"
#include "app/window/BoardView.h"
#include "app/window/ColumnWiring.h"
#include "app/window/RepoChromeViews.h"
#include "app/window/WindowDiffSource.h"

#include "feature/commands/RepoCommandResult.h"

#include "ZUVer/records/RootCommit.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>

namespace kelvo {

// The same definition as the window's own file: the board's callbacks change the window state too.
template <class F>
void RepoWindow::updateState(F change)
{
    RepoWindowState next = state_;
    change(next);
    setWindowState(next);
}

// --- Board ---------------------------------------------------------------------------------------

void RepoWindow::refreshBoardContent()
{
    const BoardModel& model = viewModel_->board();
    const auto& state = viewModel_->repoState();
    board_->showContent(boardContent(viewModel_->isLoading(), state && !state->workspaces.empty(),
                                     !model.mutableBookmarks.isEmpty(),
                                     !model.availableOneOffLanes.isEmpty(), viewModel_->errorMessage().has_value()));
}

void RepoWindow::refreshBoard()
{
    const BoardModel& model = viewModel_->board();
    const auto& state = viewModel_->repoState();
    refreshBoardContent();
    BoardSlotInputs inputs;
    if (state)
        for (const auto& [key, workspace] : state->workspaces)
            inputs.workspaceNames.append(workspace.workspace.name);
    inputs.oneOffLanes = model.expandedOneOffLanes;
    inputs.bookmarks = boardBookmarks(model.filteredBookmarks(), model.trunkBookmarkName);
    inputs.workspaceIncludedBookmarkNames = model.stackBookmarkNames;
    inputs.settingsByName = &viewModel_->settingsByName();
    // Untracked remote bookmarks count too: the hidden column is where they are tracked.
    inputs.hasHidden = state && HiddenBookmarksColumn::hasEntries(*viewModel_);
    inputs.trunkName = model.trunkBookmarkName;
    QList<BoardSlot> fresh = boardSlots(inputs);
    // What the chips and the slots of the board before were made from goes on a worker: on a board
    // of thousands of bookmarks, freeing it costs the window more than gathering it anew.
    QThreadPool::globalInstance()->start([names = std::exchange(tipNames_, {}),
                                          shown = std::exchange(shownBookmarks_, {}),
                                          before = std::exchange(slotsWithoutDiff_, std::move(fresh))] {});
    // A chip's eye tells whether its bookmark has a column on this board: a bookmark a workspace
    // composes is among the filtered ones without having a column.
    if (state) {
        shownBookmarks_.reserve(slotsWithoutDiff_.size());
        for (const BoardSlot& slot : slotsWithoutDiff_)
            if (const auto* shown = slot.as<BoardSlot::BookmarkColumn>())
                shownBookmarks_.insert(shown->bookmark.name);
        tipNames_ = model.tipNamesByCommitID;
    }
    const QList<BoardSlot> placed = slotsWithDiff();
    const QSet<QString> made = board_->setSlots(placed);
    // Columns whose slot identity stayed get their new inputs, once; a column whose inputs compare
    // equal is not rebuilt. Only the lanes near the view are columns: the rest are only places.
    for (const BoardView::MadeColumn& column : board_->madeColumns())
        if (!made.contains(column.id))
            updateColumn(column.widget, placed[column.at]);
    scrollToRevealed();
    revealDiff();
}

QList<BoardSlot> RepoWindow::slotsWithDiff()
{
    const bool diffShown = selection_->isDiffVisible();
    std::optional<ColumnID> beside = selection_->selectionColumn();
    if (diffShown && boardPressHeld_ && diffPlacedBeside_ && beside != diffPlacedBeside_) {
        // A press selected a card of another column: the diff follows it once the button is up.
        beside = diffPlacedBeside_;
        boardRefreshAfterRelease_ = true;
    }
    diffPlacedBeside_ = diffShown ? beside : std::nullopt;
    return withDiff(slotsWithoutDiff_, diffShown, beside);
}

void RepoWindow::placeDiff()
{
    // Without a diff before or after it, a new selection leaves every slot of the board as it is:
    // the columns draw the selection themselves.
    if (!selection_->isDiffVisible() && !diffPlacedBeside_)
        return;
    board_->setSlots(slotsWithDiff());
    scrollToRevealed();
    revealDiff();
}

void RepoWindow::revealDiff()
{
    // A diff that opens, or moves beside another column, is scrolled into view: beside a column at
    // the right edge it would otherwise open out of sight.
    const QStringList ids = board_->slotIDs();
    const qsizetype at = ids.indexOf(QStringLiteral("diff"));
    const QString beside = at > 0 ? ids[at - 1] : QString();
    if (at >= 0 && beside != diffBeside_)
        board_->revealColumn(QStringLiteral("diff"));
    diffBeside_ = at >= 0 ? beside : QString();
}

void RepoWindow::refreshFetchAge()
{
    const std::optional<QDateTime>& fetched = viewModel_->lastFetchAt();
    if (!fetched)
        return;
    const std::optional<QString>& trunk = viewModel_->board().trunkBookmarkName;
    const auto& state = viewModel_->repoState();
    if (trunk && state)
        if (QWidget* column = board_->column(ColumnID::bookmark(*trunk).storageKey()))
            if (const auto bookmark = state->bookmarks.find(*trunk); bookmark != state->bookmarks.end())
                updateColumn(column, BoardSlot::bookmark(bookmark->second));
    // Seconds change every second, minutes every minute; later words change more slowly still.
    const qint64 age = fetched->secsTo(QDateTime::currentDateTime());
    fetchAge_->start(age < 60 ? 1'000 : age < 3'600 ? 15'000 : 60'000);
}

void RepoWindow::revealBookmark(const QString& name)
{
    const auto& state = viewModel_->repoState();
    if (!state || !state->bookmarks.count(name))
        return;
    // A bookmark without a column (hidden, or one a workspace includes and so shows only as a chip
    // of its working-copy column) gets one the way its eye would give it.
    const bool onBoard = board_->column(ColumnID::bookmark(name).storageKey()) != nullptr;
    if (!onBoard && !BoardBookmarks::isColumnVisible(viewModel_->settingsByName(), name))
        operations_.send(RepoCommand::ToggleBookmarkColumnVisibility{name});
    selection_->selectBookmark(name, ColumnID::bookmark(name), {});
    revealing_ = name;
    scrollToRevealed();
}

void RepoWindow::scrollToRevealed()
{
    if (!revealing_)
        return;
    if (QWidget* column = board_->column(ColumnID::bookmark(*revealing_).storageKey())) {
        board_->scrollArea()->ensureWidgetVisible(column, 0, 0);
        revealing_.reset();
        // The keyboard goes with the selection: left in the column the arrow was clicked in, the
        // next Down would select there and take the selection away from the revealed column.
        if (auto* bookmarkColumn = qobject_cast<BookmarkColumn*>(column))
            bookmarkColumn->focusCommitList();
    }
}

QWidget* RepoWindow::makeColumn(const BoardSlot& slot)
{
    if (slot.as<BoardSlot::NewPlaceholder>()) {
        auto* placeholder = new NewBookmarkPlaceholderColumn(
            [this] { updateState([](RepoWindowState& s) { s.showCreateSheet = true; }); });
        const std::optional<QString> noRepository = chromeState().noRepository;
        placeholder->setEnabled(!noRepository);
        if (noRepository)
            placeholder->setToolTip(plainTooltip(*noRepository));
        // A card or marker let go here would otherwise vanish without a word.
        new DropTarget(placeholder, viewModel_->repoRoot().value_or(repoPath_),
                       std::make_shared<RefusingDropDelegate>(DropRefusals::onNewBookmarkColumn));
        return placeholder;
    }
    if (slot.as<BoardSlot::Diff>())
        return new DiffColumn(diffSource_, diffPages_);
    if (slot.as<BoardSlot::Hidden>()) {
        auto* hidden = new HiddenBookmarksColumn(*viewModel_, *selection_);
        new DropTarget(hidden, viewModel_->repoRoot().value_or(repoPath_),
                       std::make_shared<RefusingDropDelegate>(DropRefusals::onHiddenColumn,
                                                             DropRefusals::hiddenBookmarkGoes));
        connect(hidden, &HiddenBookmarksColumn::neighbourColumnRequested, this,
                [this, hidden](int step) { focusNeighbourColumn(hidden, step); });
        connect(hidden, &HiddenBookmarksColumn::boardKeyboardRequested, this,
                [this] { board_->setFocus(Qt::OtherFocusReason); });
        return hidden;
    }
    auto* column = new BookmarkColumn;
    column->setRepositoryRoot(viewModel_->repoRoot().value_or(repoPath_));
    connect(column, &BookmarkColumn::neighbourColumnRequested, this,
            [this, column](int step) { focusNeighbourColumn(column, step); });
    updateColumn(column, slot);
    return column;
}

// --- Keyboard ------------------------------------------------------------------------------------

QString RepoWindow::columnSlotOf(const QWidget* widget) const
{
    for (const QString& id : board_->slotIDs())
        if (const QWidget* column = board_->column(id); column && widget
            && (column == widget || column->isAncestorOf(widget)))
            return id;
    return {};
}

bool RepoWindow::focusColumn(const QString& slotID)
{
    // A lane far out of view is only a place in the row until it is scrolled to.
    QWidget* widget = board_->column(slotID);
    if (!widget)
        widget = board_->revealColumn(slotID);
    if (auto* column = qobject_cast<BookmarkColumn*>(widget)) {
        // Arriving in a column selects it as a whole, as a click on its header does: the Bookmark
        // menu and the menu key then act on it, and Down goes on to its first commit.
        const bool selected = selection_->selectionColumn() == column->columnID();
        if (!selected && column->inputs().onSelect)
            column->inputs().onSelect();
        column->focusCommitList();
    } else if (auto* hidden = qobject_cast<HiddenBookmarksColumn*>(widget)) {
        hidden->focusList();
    } else {
        return false;
    }
    board_->revealColumn(slotID);
    return true;
}

void RepoWindow::focusNeighbourColumn(const QWidget* from, int step)
{
    const QStringList ids = board_->slotIDs();
    qsizetype at = ids.indexOf(columnSlotOf(from));
    if (at < 0)
        return;
    // Columns that take no keyboard (the diff column, the new-bookmark placeholder) are passed over.
    for (at += step; at >= 0 && at < ids.size(); at += step)
        if (focusColumn(ids[at]))
            return;
}

bool RepoWindow::handleBoardKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    const bool arrow = (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Down)
                       && mods == Qt::NoModifier;
    if (!menuKey && !arrow)
        return false;
    // Keys that reach the window from outside the columns (the board itself has the keyboard after a
    // load or Escape): they go to the selected column, or the first one.
    // A column's slot on the board is named as its selection is.
    if (menuKey) {
        const std::optional<ColumnID>& selected = selection_->selectionColumn();
        auto* column = qobject_cast<BookmarkColumn*>(selected ? board_->column(selected->storageKey()) : nullptr);
        return column && column->openKeyboardMenu();
    }
    return enterBoard();
}

bool RepoWindow::enterBoard()
{
    const std::optional<ColumnID>& selected = selection_->selectionColumn();
    const QString target = selected && board_->column(selected->storageKey()) ? selected->storageKey() : QString();
    if (target.isEmpty())
        for (const QString& id : board_->slotIDs())
            if (focusColumn(id))
                return true;
    return !target.isEmpty() && focusColumn(target);
}

void RepoWindow::updateColumn(QWidget* widget, const BoardSlot& slot)
{
    if (auto* column = qobject_cast<BookmarkColumn*>(widget)) {
        column->setInputs(columnInputs(slot));
        return;
    }
    // The hidden and diff columns follow the view model and the selection by themselves.
}

BookmarkColumnInputs RepoWindow::columnInputs(const BoardSlot& slot) const
{
    RepoWindow* self = const_cast<RepoWindow*>(this);
    const RepoState* state = viewModel_->repoState().get();
    const BoardModel& board = viewModel_->board();
    BookmarkColumnInputs in;
    in.selection = selection_;
    in.onResolveCommitConflict = [self](const JJCommit& commit) { self->resolveConflicts({commit}); };
    in.onDescribeCommit = [self](const JJCommit& commit) { self->handleCommitAction(CommitAction::describe, commit); };
    in.onSplitCommit = [self](const JJCommit& commit) { self->handleCommitAction(CommitAction::split, commit); };
    in.onLoadCommitFiles = [self](const JJCommit& commit) {
        return self->viewModel_->loadChangedFiles(commit.commitID)
            .then([](const std::optional<std::vector<ChangedFile>>& files) {
                return files ? QList<ChangedFile>(files->begin(), files->end()) : QList<ChangedFile>();
            });
    };
    const auto visibleChangeIDs = [](const QList<JJCommit>& commits) {
        QStringList ids;
        for (const JJCommit& commit : commits)
            ids.append(commit.changeID);
        return ids;
    };
    const auto payloadChangeIDs = [](const CommitDragPayload& payload) {
        QStringList ids;
        for (const CommitDragPayload::Item& item : payload.commits)
            ids.append(item.changeID);
        return ids;
    };

    if (const auto* stack = slot.as<BoardSlot::WorkingCopyStack>()) {
        const std::optional<QString> workspaceName = stack->name;
        const WorkspaceState* workspace = nullptr;
        if (state && workspaceName)
            for (const auto& [key, candidate] : state->workspaces)
                if (candidate.workspace.name == *workspaceName)
                    workspace = &candidate;
        if (!workspace)
            return in;
        const QString name = *workspaceName;
        const WorkingCopyColumnData data = workingCopyColumnData(*workspace, tipReads());
        const QList<JJCommit> commits = data.lane.commits();
        const WorkspaceStacks stacks = workspaceStacks(*state, *workspace, data.lane);
        in.bookmark = data.laneBookmark;
        in.commits = stacks.commits;
        in.standsOnBookmarks = stacks.standsOn;
        in.standsOnStanders = stacks.standers;
        in.isEnabled = true;
        in.inclusionRole = BookmarkInclusionRole::DirectParent{};
        in.isWorkingCopyLane = true;
        const std::optional<QString> boundary =
            data.lane.boundary ? std::optional(data.lane.boundary->commitID) : std::nullopt;
        if (boundary)
            in.compositionPoints = {WorkspaceCompositionPoint{name, *boundary, false}};
        for (const JJCommit& commit : data.lane.localCommits)
            in.workspaceLocalCommitIDs.insert(commit.commitID);
        in.unnamedInputIDs = data.unnamedInputIDs;
        // Asked only of the unnamed inputs: trunk may have moved past a hundred thousand commits.
        for (const QString& id : data.unnamedInputIDs)
            if (state->behindTrunkCommitIDs.contains(id))
                in.unnamedInputsBehindTrunk.insert(id);
        in.unresolvedInputIDs = data.lane.unresolvedInputIDs;
        in.inlineBookmarkTips = data.tips;
        const InlineTipReads reads = tipReads();
        // A bookmark made on the working copy, or on a commit of the workspace's own above its
        // composition, shows there: the workspace includes it, so it has no column of its own.
        // The inputs' chips are the lane's own (an older commit of a bookmark is named there too);
        // the rest of each input's stack carries the chips its commits have.
        for (const JJCommit& commit : stacks.commits)
            if (!data.tips.count(commit.commitID))
                if (QList<InlineBookmarkTip> tips = inlineBookmarkTipsAt(tipNames_, commit.commitID, reads);
                    !tips.isEmpty())
                    in.inlineBookmarkTips.insert({commit.commitID, std::move(tips)});
        // The immutable commits the stacks stand on, trunk's among them, below the lock; each
        // bookmark's commits above trunk are in the lane's own rows, under the divider that names it.
        for (const JJCommit& base : stacks.base) {
            in.baseCommits.append(base);
            const QList<InlineBookmarkTip> tips = inlineBookmarkTipsAt(tipNames_, base.commitID, reads);
            if (!tips.isEmpty())
                in.inlineBookmarkTips.insert({base.commitID, tips});
        }
        const ColumnID column = ColumnID::workingCopyStack(name);
        in.selectionColumnID = column;
        // Its rebase button opens Rebase Local Stacks with everything chosen: shown when that moves
        // this workspace, as the status area's prompt says.
        in.isBehindTrunk = board.localStackOffer().workspacesBehindTrunk.count(name) > 0;
        // A stack right on an older trunk commit has nothing of its own to draw that button above:
        // the commit it stands on goes below it, as the commits under a bookmark's stack do.
        if (in.isBehindTrunk && in.baseCommits.isEmpty())
            while (!in.commits.isEmpty() && in.commits.last().immutable
                   && std::any_of(data.lane.inputs.begin(), data.lane.inputs.end(),
                                  [&](const JJCommit& input) { return input.commitID == in.commits.last().commitID; })) {
                in.unnamedInputIDs.remove(in.commits.last().commitID);
                in.unnamedInputsBehindTrunk.remove(in.commits.last().commitID);
                in.baseCommits.prepend(in.commits.takeLast());
            }
        // A working copy right on the root commit (a repository just made, a clone whose remote
        // HEAD names no branch) stands on no input to name or rebase: the root goes below the
        // stack, where the divider names it as jj does.
        for (qsizetype i = in.commits.size() - 1; i >= 0; --i)
            if (rootCommit::is(in.commits[i])) {
                in.unnamedInputIDs.remove(in.commits[i].commitID);
                in.unnamedInputsBehindTrunk.remove(in.commits[i].commitID);
                if (std::none_of(in.baseCommits.begin(), in.baseCommits.end(),
                                 [](const JJCommit& c) { return rootCommit::is(c); }))
                    in.baseCommits.append(in.commits[i]);
                in.commits.removeAt(i);
            }
        QSet<QString> dropTargets;
        for (const auto& [commitID, bookmark] : data.commitBookmarks)
            dropTargets.insert(commitID);
        in.commitDropTargetIDs = dropTargets;
        in.composableCommitIDs = data.composableCommitIDs;

        const QString laneName = data.laneBookmark.name;
        const QStringList ids = visibleChangeIDs(commits);
        in.onSelect = [self, laneName, column, ids] { self->selection_->selectBookmark(laneName, column, ids); };
        in.onNameUnnamedInput = [self](const JJCommit& commit) {
            self->updateState([&](RepoWindowState& s) { s.unnamedBookmarkTarget = commit; });
        };
        in.onAdvanceUnnamedInput = [self](const JJCommit& commit) {
            self->viewModel_->presentLocalStackRebase(std::nullopt, commit.changeID);
        };
        in.onToggleInlineBookmarkVisibility = [self](const QString& bookmark) { self->toggleInlineBookmark(bookmark); };
        in.onAdvanceInlineBookmark = [self](const InlineBookmarkTip& tip) {
            self->viewModel_->presentLocalStackRebase(QStringList{tip.name}, std::nullopt);
        };
        in.onRenameInlineBookmark = [self](const QString& oldName, const QString& newName) {
            self->operations_.send(RepoCommand::RenameBookmark{oldName, newName});
        };
        in.onDeleteInlineBookmark = [self](const QString& bookmark) {
            self->operations_.send(RepoCommand::DeleteBookmark{bookmark});
        };
        in.onContextAction = [self](const BookmarkAction& action) {
            if (action.as<BookmarkAction::ReparentToTrunk>())
                self->viewModel_->presentLocalStackRebase(std::nullopt, std::nullopt);
        };
        in.onDropBookmark = [self, name](const QString& bookmark) {
            self->operations_.send(RepoCommand::SetWorkspaceBookmarkInclusion{name, bookmark, true});
        };
        const std::map<QString, QString> commitBookmarks = data.commitBookmarks;
        in.onDropCommit = [self, commitBookmarks, payloadChangeIDs](const CommitDragPayload& payload,
                                                                     const QString& target, bool isCopy) {
            const auto it = commitBookmarks.find(target);
            if (it == commitBookmarks.end())
                return;
            if (isCopy)
                self->operations_.send(RepoCommand::DuplicateCommits{payload.commitIDs(), target});
            else
                self->viewModel_->beginWorkspaceRouting(payloadChangeIDs(payload), it->second, QString());
        };
        in.commitMoveRefusal = [self, commitBookmarks](const CommitDragPayload& payload, const QString& target) {
            const auto it = commitBookmarks.find(target);
            return it == commitBookmarks.end() ? QString()
                                               : self->routingDropRefusal(it->second, payload.commitIDs(), true);
        };
        in.onMoveWorkspaceCommits = [self, payloadChangeIDs](const CommitDragPayload& payload) {
            self->viewModel_->beginWorkspaceRouting(payloadChangeIDs(payload), QString(), QString());
        };
        // The trunk is read when the work is dropped, not when the column was built: a fetch in
        // between may have moved it.
        in.onComposeCommits = [self, name](const CommitDragPayload& payload) { self->composeIntoWorkspace(payload, name); };
        in.onDropCommitsAtCompositionPoint = in.onComposeCommits;
        in.onDescribeCommit = [self, boundary](const JJCommit& commit) {
            if (boundary != commit.commitID)
                self->handleCommitAction(CommitAction::describe, commit);
        };
        in.onSplitCommit = [self, boundary](const JJCommit& commit) {
            if (boundary != commit.commitID)
                self->handleCommitAction(CommitAction::split, commit);
        };
        in.onResolveConflict = [self, commits] { self->resolveConflicts(commits); };
        return in;
    }
    if (const auto* oneOff = slot.as<BoardSlot::OneOff>()) {
        const OneOffLane lane = oneOff->lane;
        const QString tipID = lane.tip.commitID;
        in.bookmark = lane.bookmark();
        in.commits = lane.commits;
        in.isEnabled = viewModel_->isOneOffLaneEnabled(lane);
        in.inclusionRole = BookmarkInclusionRole::DirectParent{};
        in.isSyntheticOneOff = true;
        const ColumnID column = ColumnID::oneOff(tipID);
        in.selectionColumnID = column;
        // The user's own one-off work that trunk has left behind: the last such commit in the lane.
        std::optional<JJCommit> behind;
        if (state)
            for (const JJCommit& commit : lane.commits) {
                const bool mine = std::any_of(board.mineOneOffs.begin(), board.mineOneOffs.end(),
                                              [&](const OrphanWIP& wip) { return wip.commitID == commit.commitID; });
                if (mine && state->behindTrunkCommitIDs.contains(commit.commitID))
                    behind = commit;
            }
        in.isBehindTrunk = behind.has_value();
        const QString laneName = in.bookmark.name;
        const QStringList ids = visibleChangeIDs(lane.commits);
        in.onSelect = [self, laneName, column, ids] { self->selection_->selectBookmark(laneName, column, ids); };
        in.onPromoteOneOff = [self, lane] {
            self->updateState([&](RepoWindowState& s) { s.promoteOneOffTarget = lane.tip; });
        };
        in.onContextAction = [self, lane, behind, column](const BookmarkAction& action) {
            if (action.as<BookmarkAction::ReparentToTrunk>()) {
                if (behind)
                    self->viewModel_->presentLocalStackRebase(std::nullopt, behind->changeID);
            } else if (action.is(BookmarkAction::Simple::abandon)) {
                self->operations_.send(RepoCommand::AbandonOneOff{lane.tip.changeID});
            } else if (action.is(BookmarkAction::Simple::toggleColumnVisibility)) {
                if (self->selection_->selectionColumn() == column)
                    self->clearSelection();
                self->viewModel_->toggleOneOffLaneExpanded(lane.tip.commitID);
            }
        };
        in.onDropFiles = [self, tipID](const QStringList& paths) {
            self->operations_.send(RepoCommand::StageFiles{paths, tipID});
        };
        in.onDropCommit = [self](const CommitDragPayload& payload, const QString& target, bool isCopy) {
            if (isCopy)
                self->operations_.send(RepoCommand::DuplicateCommits{payload.commitIDs(), target});
            else
                self->operations_.send(RepoCommand::RebaseCommits{payload.commitIDs(), target});
        };
        in.onResolveConflict = [self, commits = lane.commits] { self->resolveConflicts(commits); };
        return in;
    }
    const auto* shown = slot.as<BoardSlot::BookmarkColumn>();
    if (!shown)
        return in;
    const Bookmark bookmark = shown->bookmark;
    const QString name = bookmark.name;
    in.bookmark = bookmark;
    in.commits = commitsOf(state, bookmark.commitIDs);
    in.workspacePlacements = workspaceBookmarkPlacements(state, name);
    // Only the chips on this column's own rows: another bookmark's rewrite then leaves its inputs
    // equal, and it is not rebuilt.
    const auto takeTips = [this, &in, reads = tipReads()](const QList<JJCommit>& commits) {
        for (const JJCommit& commit : commits)
            if (QList<InlineBookmarkTip> tips = inlineBookmarkTipsAt(tipNames_, commit.commitID, reads);
                !tips.isEmpty())
                in.inlineBookmarkTips.insert({commit.commitID, std::move(tips)});
    };
    if (board.selectedWorkspace) {
        const auto role = board.selectedWorkspace->bookmarkRoles.find(name);
        if (role != board.selectedWorkspace->bookmarkRoles.end())
            in.inclusionRole = role->second;
    }
    in.isEnabled = in.inclusionRole.isIncluded();
    in.isExpanded = viewModel_->expandedLanes().contains(name);
    if (const auto it = viewModel_->laneAncestors().find(name); it != viewModel_->laneAncestors().end())
        in.ancestorCommits = it->second;
    if (const auto it = viewModel_->laneAncestorTotals().find(name); it != viewModel_->laneAncestorTotals().end())
        in.ancestorTotal = it->second;
    const BookmarkLaneReadModel lane = viewModel_->lanePresentation(bookmark);
    in.conflictPartners = lane.conflictPartners;
    in.updateStrategy = lane.updateStrategy;
    in.tags = lane.tags;
    in.isPinned = viewModel_->isPinned(name);
    in.isMergedIntoTrunk = lane.isMergedIntoTrunk;
    in.routingRules = lane.routingRules;
    in.isTrunk = lane.isTrunk;
    if (lane.isTrunk) {
        in.upstreamShortCommitID = lane.upstreamShortCommitID;
        if (const std::optional<QDateTime>& fetched = viewModel_->lastFetchAt())
            in.fetchRelativeTime = relativeTimeText(*fetched, QDateTime::currentDateTime());
    }
    if (state) {
        const LaneBase base = laneBase(*state, bookmark);
        in.baseCommits = base.commits;
        in.mutableBaseBookmarkNames = base.mutableBookmarkNames;
    }
    in.isBehindTrunk = viewModel_->isBookmarkBehindTrunk(bookmark);
    in.isActive = board.includedBookmarkNames.contains(name);
    in.githubAvailable = viewModel_->githubAvailable();
    in.allTagsInUse = board.allTagsInUse;
    if (const auto it = viewModel_->prStatuses().find(name); it != viewModel_->prStatuses().end())
        in.pr = it->second;
    in.compositionPoints = viewModel_->workspaceCompositionPoints(bookmark);
    if (const auto folded = board.foldedOneOffLanesByBookmark.find(name);
        folded != board.foldedOneOffLanesByBookmark.end()) {
        const OneOffLane stacked = folded->second;
        in.stackedCommits = stacked.commits;
        in.onPromoteStacked = [self, stacked] {
            self->updateState([&](RepoWindowState& s) { s.promoteOneOffTarget = stacked.tip; });
        };
        in.onAbandonStacked = [self, stacked] {
            self->operations_.send(RepoCommand::AbandonOneOff{stacked.tip.changeID});
        };
    }
    in.onMoveCompositionPoint = [self, name](const QString& workspace, const QString& commitID) {
        self->operations_.send(RepoCommand::SetWorkspaceBookmarkAttachment{workspace, name, commitID});
    };
    in.onMoveBookmarkTip = [self, name](const QString& commitID, bool allowBackwards) {
        self->operations_.send(RepoCommand::MoveBookmark{name, commitID, allowBackwards});
    };
    in.onRenameInlineBookmark = [self](const QString& oldName, const QString& newName) {
        self->operations_.send(RepoCommand::RenameBookmark{oldName, newName});
    };
    in.onDeleteInlineBookmark = [self](const QString& other) {
        self->operations_.send(RepoCommand::DeleteBookmark{other});
    };
    in.onSetRoutingRules = [self, name](const QList<FileRoutingRule>& rules) {
        self->operations_.send(RepoCommand::SetRoutingRulesForBookmark{name, rules});
    };
    in.onDropFiles = [self, bookmark](const QStringList& paths) {
        if (!bookmark.commitIDs.isEmpty())
            self->operations_.send(RepoCommand::StageFiles{paths, bookmark.commitIDs.first()});
    };
    const QStringList ids = visibleChangeIDs(in.commits);
    in.onSelect = [self, name, ids] { self->selection_->selectBookmark(name, ColumnID::bookmark(name), ids); };
    const bool included = in.isEnabled;
    in.onToggle = [self, name, included] { self->viewModel_->setBookmarkIncluded(name, !included); };
    in.onSetWorkspaceInclusion = [self, name](const QString& workspace, bool include) {
        self->operations_.send(RepoCommand::SetWorkspaceBookmarkInclusion{workspace, name, include});
    };
    in.onToggleExpand = [self, name] { self->viewModel_->toggleLane(name); };
    // The parent arrow leads to the bookmark this one stands on, or to trunk's column.
    const std::optional<QString> parent =
        !bookmark.parentBookmarks.isEmpty() ? std::optional(bookmark.parentBookmarks.first()) : board.trunkBookmarkName;
    if (parent && *parent != name)
        in.onRevealParent = [self, parent] { self->revealBookmark(*parent); };
    in.onToggleInlineBookmarkVisibility = [self](const QString& other) { self->toggleInlineBookmark(other); };
    in.onLoadMore = [self, name] { self->viewModel_->loadMoreAncestors(name); };
    in.onClose = [self, name] {
        // The selection goes first, so nothing acts on a column that has left the board.
        if (self->selection_->selectionColumn() == ColumnID::bookmark(name))
            self->clearSelection();
        self->operations_.send(RepoCommand::CloseBookmarkColumn{name});
    };
    in.onContextAction = [self, bookmark](const BookmarkAction& action) { self->handleBookmarkAction(action, bookmark); };
    in.onRename = [self, name](const QString& newName) {
        self->operations_.send(RepoCommand::RenameBookmark{name, newName});
    };
    in.onDropCommit = [self, bookmark, payloadChangeIDs](const CommitDragPayload& payload, const QString& target,
                                                         bool isCopy) {
        self->dropCommits(bookmark, payload.commitIDs(), payloadChangeIDs(payload), target, isCopy);
    };
    in.commitDropRefusal = [self, bookmark](const CommitDragPayload& payload, const QString& target) {
        return self->commitDropRefusal(bookmark, payload.commitIDs(), target);
    };
    in.commitDropNote = [self, bookmark](const CommitDragPayload& payload, const QString& target) {
        return self->commitDropNote(bookmark, payload.commitIDs(), target);
    };
    in.commitMoveRefusal = [self, bookmark](const CommitDragPayload& payload, const QString& target) {
        // Only a move that opens Move to Feature, read as dropCommits reads it.
        if (!self->viewModel_->isWorkspaceLocalSelection(payload.commitIDs()))
            return QString();
        const bool appending = bookmark.commitIDs.isEmpty() || bookmark.commitIDs.first() == target;
        return self->routingDropRefusal(bookmark.name, payload.commitIDs(), appending);
    };
    in.onResolveConflict = [self, commits = in.commits] { self->resolveConflicts(commits); };
    takeTips(in.commits);
    takeTips(in.stackedCommits);
    takeTips(in.ancestorCommits);
    takeTips(in.baseCommits);
    return in;
}

void RepoWindow::dropCommits(const Bookmark& bookmark, const QStringList& commitIDs, const QStringList& changeIDs,
                             const QString& targetCommitID, bool isCopy)
{
    if (isCopy) {
        operations_.send(RepoCommand::DuplicateCommits{commitIDs, targetCommitID});
        return;
    }
    // Read when the drop happens, not when the column was built.
    if (!viewModel_->isWorkspaceLocalSelection(commitIDs)) {
        if (const std::optional<Bookmark> source =
                viewModel_->absorbableSourceBookmark(commitIDs, bookmark, targetCommitID)) {
            viewModel_->absorbBookmark(*source, bookmark.name);
            return;
        }
        operations_.send(RepoCommand::RebaseCommits{commitIDs, targetCommitID});
        return;
    }
    QString after;
    if (bookmark.commitIDs.isEmpty() || bookmark.commitIDs.first() != targetCommitID)
        if (const auto& state = viewModel_->repoState())
            if (const JJCommit* target = findCommit(state->commits, targetCommitID))
                after = target->changeID;
    viewModel_->beginWorkspaceRouting(changeIDs, bookmark.name, after);
}

void RepoWindow::resolveConflicts(const QList<JJCommit>& laneCommits)
{
    // Resolved where the conflict arose, which is the commit the merge tool must open.
    const std::optional<JJCommit> origin = conflictOrigin(viewModel_->repoState().get(), laneCommits);
    updateState([&](RepoWindowState& s) {
        s.showConflictSheet = true;
        s.conflictTarget = origin;
    });
}

QString RepoWindow::commitDropRefusal(const Bookmark& bookmark, const QStringList& commitIDs,
                                     const QString& targetCommitID) const
{
    // Read while the drag hovers, as the drop would read it.
    if (viewModel_->absorbableSourceBookmark(commitIDs, bookmark, targetCommitID)
        || viewModel_->isWorkspaceLocalSelection(commitIDs))
        return {};
    const auto& state = viewModel_->repoState();
    if (!state || commitIDs.isEmpty())
        return {};
    // A whole lane dragged onto the tip below it asks to be absorbed; only a local bookmark is,
    // so one that is pushed (or divergent) hears why, not that the drop would change nothing.
    if (const std::optional<Bookmark> lane =
            WorkspaceLanes::wholeLaneSourceBookmark(state.get(), commitIDs, bookmark, targetCommitID)) {
        if (lane->isDivergent)
            return lane->name + QStringLiteral(" is divergent, so it is not absorbed into ") + bookmark.name
                + QStringLiteral(": only a local bookmark with one tip can be absorbed.");
        if (const auto* upstream = lane->origin.as<BookmarkOrigin::Upstream>())
            return lane->name + QStringLiteral(" is pushed to ") + upstream->remote
                + QStringLiteral(", so it is not absorbed into ") + bookmark.name
                + QStringLiteral(": absorbing applies only to local bookmarks.");
    }
    // Commits whose parents outside the drag are exactly the target would be rebased where they
    // are: the drop would change nothing.
    const QSet<QString> dragged(commitIDs.begin(), commitIDs.end());
    for (const QString& id : commitIDs) {
        const JJCommit* commit = findCommit(state->commits, id);
        if (!commit)
            return {};
        for (const QString& parent : commit->parents)
            if (!dragged.contains(parent) && parent != targetCommitID)
                return {};
    }
    return commitIDs.size() == 1 ? QStringLiteral("The commit already stands on this commit.")
                                 : QStringLiteral("These commits already stand on this commit.");
}

QString RepoWindow::routingDropRefusal(const QString& feature, const QStringList& commitIDs, bool appending) const
{
    // The sheet's own rule, with the features it would list for that mode.
    const RepoState* state = viewModel_->repoState().get();
    return routing::moveRefusal(state, routing::features(state, viewModel_->board().mutableBookmarks, appending),
                                feature, commitIDs);
}

QString RepoWindow::commitDropNote(const Bookmark& bookmark, const QStringList& commitIDs,
                                  const QString& targetCommitID) const
{
    // Only the plain move rebases just the dragged commits, so that jj reattaches what stood on
    // them to what they stood on.
    if (commitIDs.isEmpty() || viewModel_->absorbableSourceBookmark(commitIDs, bookmark, targetCommitID)
        || viewModel_->isWorkspaceLocalSelection(commitIDs))
        return {};
    const auto& state = viewModel_->repoState();
    if (!state)
        return {};
    const QSet<QString> dragged(commitIDs.begin(), commitIDs.end());
    // What a child of `id` stands on once the dragged commits have gone: the first commits below
    // it that are not dragged.
    const auto landing = [&](const QString& id) {
        QStringList found;
        QStringList todo{id};
        QSet<QString> seen;
        while (!todo.isEmpty()) {
            const QString at = todo.takeFirst();
            if (seen.contains(at))
                continue;
            seen.insert(at);
            if (const JJCommit* commit = findCommit(state->commits, at))
                for (const QString& parent : commit->parents) {
                    if (dragged.contains(parent))
                        todo << parent;
                    else if (!found.contains(parent))
                        found << parent;
                }
        }
        return found;
    };
    std::map<QString, QStringList> moving;
    std::map<QString, QStringList> leaving;
    for (const auto& [name, workspace] : state->workspaces) {
        const JJCommit* workingCopy = findCommit(state->commits, workspace.workspace.commitID);
        if (!workingCopy || dragged.contains(workingCopy->commitID))
            continue;
        const bool composed = !workspace.composition.kind.as<WorkspaceComposition::Kind::Direct>()
                              || workingCopy->parents.size() > 1;
        bool leaves = false;
        if (composed)
            for (const QString& input : CommandNotices::compositionInputs(*state, workspace)) {
                const auto found = state->bookmarks.find(input);
                if (found != state->bookmarks.end() && !found->second.commitIDs.isEmpty()
                    && dragged.contains(found->second.commitIDs.first())) {
                    leaving[input] << name;
                    leaves = true;
                }
            }
        if (leaves || std::none_of(workingCopy->parents.begin(), workingCopy->parents.end(),
                                   [&](const QString& parent) { return dragged.contains(parent); }))
            continue;
        QStringList onto;
        for (const QString& parent : workingCopy->parents)
            for (const QString& id : dragged.contains(parent) ? landing(parent) : QStringList{parent})
                if (const QString named = CommandNotices::namedCommit(*state, id); !onto.contains(named))
                    onto << named;
        moving[CommandNotices::listed(onto)] << name;
    }
    QStringList said;
    for (const auto& [onto, workspaces] : moving)
        said << CommandNotices::dropWouldMoveWorkingCopies(workspaces, onto);
    for (const auto& [input, workspaces] : leaving)
        said << CommandNotices::dropWouldTakeOutOfComposition(input, workspaces);
    return said.join(u' ');
}

InlineTipReads RepoWindow::tipReads() const
{
    InlineTipReads reads;
    reads.state = viewModel_->repoState().get();
    reads.shownBookmarks = &shownBookmarks_;
    reads.advancingCommitIDs = &viewModel_->advancingCommitIDs();
    return reads;
}

void RepoWindow::toggleInlineBookmark(const QString& name)
{
    if (const std::optional<OneOffLane> lane = viewModel_->oneOffLane(name))
        viewModel_->toggleOneOffLaneExpanded(lane->tip.commitID);
    else
        operations_.send(RepoCommand::ToggleBookmarkColumnVisibility{name});
}

std::optional<QString> RepoWindow::trunkBase(const QString& workspaceName) const
{
    if (const std::optional<QString>& trunk = viewModel_->trunkCommitID())
        return trunk;
    if (const auto& state = viewModel_->repoState())
        for (const auto& [key, workspace] : state->workspaces)
            if (workspace.workspace.name == workspaceName)
                for (const BaseAnchor& anchor : workspace.baseAnchors)
                    if (anchor.isTrunk)
                        return anchor.commitID;
    return std::nullopt;
}

void RepoWindow::composeIntoWorkspace(const CommitDragPayload& payload, const QString& workspaceName)
{
    const std::optional<QString> base = trunkBase(workspaceName);
    if (!base || payload.commits.isEmpty())
        return;
    const QString tipChangeID = payload.commits.first().changeID;
    const RepoCommand command =
        RepoCommand::ComposeCommitsAsBookmark{workspaceName, payload.commitIDs(), tipChangeID, *base};
    // Always asked: composing takes several operations and moves the work onto trunk.
    if (composeConfirmation_) {
        composeConfirmation_->disconnect(this);
        composeConfirmation_->close();
        composeConfirmation_->deleteLater();
    }
    auto* box = new QMessageBox(QMessageBox::Question, composeConfirmationTitle, composeConfirmationTitle,
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("composeConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(composeExplanation(payload.commits.size(), *base, tipChangeID, workspaceName));
    showLiterally(box);
    QAbstractButton* cancel = box->addButton(QMessageBox::Cancel);
    QPushButton* create = box->addButton(composeConfirmationButton, QMessageBox::AcceptRole);
    box->setDefaultButton(create);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(create, &QAbstractButton::clicked, this, [this, command] { operations_.send(command); });
    composeConfirmation_ = box;
    box->open();
}

} // namespace kelvo
