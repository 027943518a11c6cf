/*
 * Holds one repository window's observable state, turning incoming reads and user actions into
 * change signals and commands. A read enters through applySnapshotFields, which replaces the
 * shared state, settings and board lists as one batch, and clearRepositoryState empties the same
 * fields. The setters store through assign, which emits only on a real change, and those that feed
 * the board also call boardInputsChanged. That only marks the cached BoardModel stale: board()
 * builds it at the next call, while nested batches hold boardChanged back until the outermost one
 * ends. Lane history follows its own path through readLane, whose answers return to this object's
 * thread and are checked by LanePages before they are announced.
 */
#include "app/viewmodel/RepoViewModel.h"

#include "app/viewmodel/OneOffLanes.h"
#include "app/viewmodel/WindowWork.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QPointer>

namespace kelvo {

namespace {

// The error properties say on standard error what the window shows, once per new message.
void logError(const char* property, const std::optional<QString>& before, const std::optional<QString>& after)
{
    // Clearing an error, setting an empty one and repeating the text already held stay silent.
    // Since the comparison is with the value held just before, a message that was cleared in
    // between is written again: "x", none, "x" gives two lines, while "x", "x" gives one.
    if (!after || after->isEmpty() || before == after)
        return;
    writeStandardError(
        QString(QStringLiteral("[Kelvo:error] ") + QLatin1String(property) + QStringLiteral(": ") + *after + u'\n')
            .toUtf8());
}

} // namespace

RepoViewModel::RepoViewModel(QObject* parent) : QObject(parent), work_(std::make_shared<WindowWork>())
{
    // One thread makes the releases queue up instead of competing with each other for the
    // processor. The pool's destructor waits for the queued ones, so a held value never outlives
    // the pool.
    releasePool_.setMaxThreadCount(1);
}


void RepoViewModel::setRepoRoot(const std::optional<QString>& value)
{
    assign(repoRoot_, value, &RepoViewModel::repoRootChanged);
}

void RepoViewModel::setLoading(bool value)
{
    assign(isLoading_, value, &RepoViewModel::isLoadingChanged);
}

void RepoViewModel::setErrorMessage(const std::optional<QString>& value)
{
    // Copied before assign overwrites the field: logError needs the old text to tell a new message
    // from a repeated one. The other error setters keep the same order for the same reason.
    const std::optional<QString> before = errorMessage_;
    assign(errorMessage_, value, &RepoViewModel::errorMessageChanged);
    logError("errorMessage", before, value);
}

void RepoViewModel::setMutationError(const std::optional<QString>& value)
{
    const std::optional<QString> before = mutationError_;
    assign(mutationError_, value, &RepoViewModel::mutationErrorChanged);
    logError("mutationError", before, value);
}

void RepoViewModel::setFetchError(const std::optional<QString>& value)
{
    const std::optional<QString> before = fetchError_;
    assign(fetchError_, value, &RepoViewModel::fetchErrorChanged);
    logError("fetchError", before, value);
}

void RepoViewModel::setPushError(const std::optional<QString>& value)
{
    const std::optional<QString> before = pushError_;
    assign(pushError_, value, &RepoViewModel::pushErrorChanged);
    logError("pushError", before, value);
}

void RepoViewModel::setUndoError(const std::optional<QString>& value)
{
    const std::optional<QString> before = undoError_;
    assign(undoError_, value, &RepoViewModel::undoErrorChanged);
    logError("undoError", before, value);
}

void RepoViewModel::setToastMessage(const std::optional<QString>& value)
{
    assign(toastMessage_, value, &RepoViewModel::toastMessageChanged);
}

// Only a null value reaches interruptedRewrite_. Replacing one notice by another text leaves the
// pending rewrite, and with it the Finish offer, as it was.
void RepoViewModel::setPartialNotice(const std::optional<QString>& value)
{
    assign(partialNotice_, value, &RepoViewModel::partialNoticeChanged);
    // Dismissing what an interrupted rewrite left takes its Finish away too (the next start
    // offers it again).
    if (!value)
        setInterruptedRewrite(std::nullopt);
}

void RepoViewModel::setInterruptedRewrite(const std::optional<InterruptedRewrite>& value)
{
    assign(interruptedRewrite_, value, &RepoViewModel::interruptedRewriteChanged);
}

void RepoViewModel::setQuitWaiting(bool value)
{
    assign(quitWaiting_, value, &RepoViewModel::quitWaitingChanged);
}

void RepoViewModel::setStaleWorkspaces(const QStringList& names)
{
    assign(staleWorkspaces_, names, &RepoViewModel::staleWorkspacesChanged);
}

QFuture<void> RepoViewModel::bringStaleWorkspacesUpToDate()
{
    // With nothing stale no command is sent, and the caller still gets a finished future it can
    // chain on.
    if (staleWorkspaces_.isEmpty())
        return QtFuture::makeReadyFuture();
    return send(RepoCommand::BringUpStaleWorkspaces{staleWorkspaces_});
}

QFuture<void> RepoViewModel::finishInterruptedRewrite()
{
    if (!interruptedRewrite_)
        return QtFuture::makeReadyFuture();
    // The ID must be copied out first: setPartialNotice(std::nullopt) on the next line also resets
    // interruptedRewrite_, and reading journalID after that would dereference an empty optional.
    const QString journalID = interruptedRewrite_->journalID;
    setPartialNotice(std::nullopt);
    return send(RepoCommand::FinishInterruptedUndo{journalID});
}

// --- Snapshots ------------------------------------------------------------------------------------

bool RepoViewModel::applySnapshotFields(const SnapshotFields& fields)
{
    // Snapshots come from the stream, from command results and from direct reads, in any order.
    if (appliedGeneration_ && fields.generation < *appliedGeneration_)
        return false;
    // Only a strictly lower number is refused. With 7 applied, a late 6 is dropped, while 8, or 7
    // once more, is taken.
    appliedGeneration_ = fields.generation;
    Perf::measure(QStringLiteral("vm.applySnapshot"), PerfCategory::vm, [&] {
        // Up to four of the steps below can call boardInputsChanged or a setter that does. The
        // batch makes them one boardChanged, sent when every input belongs to the same read.
        beginBoardBatch();
        // The lanes first: the board reads them as soon as the state is announced.
        if (fields.lanesByBookmark)
            releaseLater(std::exchange(lanesByBookmark_, fields.lanesByBookmark));
        // The state has no cheap equality: every applied read is announced.
        releaseLater(std::exchange(repoState_, fields.repoState));
        // The lists go with the state, settings and trunk commit they were made from, all set below.
        releaseLater(std::exchange(boardLists_, fields.boardLists));
        // The split is valid only for the very lists object it was made from, so pointers are
        // compared, not contents. Lists with equal contents from another read still drop it, as
        // does a read that brought no lists.
        if (filteredSplit_ && (!boardLists_ || filteredSplit_->lists.get() != boardLists_.get()))
            releaseLater(std::exchange(filteredSplit_, nullptr));
        emit repoStateChanged();
        // Called without a comparison, so an applied read marks the board stale even if nothing
        // else in it differs.
        boardInputsChanged();
        if (fields.repoState)
            setSelectedWorkspaceName(WorkspaceLanes::workspaceToShow(*fields.repoState, selectedWorkspaceName_));
        else
            setSelectedWorkspaceName(std::nullopt);
        if (takeSettingsByName(fields.settingsByName))
            boardInputsChanged();
        if (assign(trunkCommitID_, fields.trunkCommitID, &RepoViewModel::trunkCommitIDChanged))
            boardInputsChanged();
        // The fields from here on are not copied into BoardInputs, so a change in them has its own
        // signal and leaves the board as it is.
        assign(apexChangeID_, fields.apexChangeID, &RepoViewModel::apexChangeIDChanged);
        assign(routingRules_, fields.routingRules, &RepoViewModel::routingRulesChanged);
        assign(conflictedFiles_, fields.conflictedFiles, &RepoViewModel::conflictedFilesChanged);
        assign(upstreamCount_, fields.upstreamCount, &RepoViewModel::upstreamCountChanged);
        // Changed files are read again after every read of the repository.
        commitFilesCache_.clear();
        emit commitFilesCacheChanged();
        endBoardBatch();
        // Runs after the new state is stored, because it compares the lanes' history starts with
        // the bookmarks in repoState_.
        rereadMovedLanes();
    });
    return true;
}

void RepoViewModel::clearRepositoryState()
{
    // Generations are compared only with an applied one. Without this reset, the first read of the
    // next repository would be dropped if its number were lower than the last one shown here.
    appliedGeneration_.reset();
    boardLists_.reset();
    filteredSplit_.reset();
    beginBoardBatch();
    // With no state held there is nothing to announce, so clearing an empty window emits no
    // repoStateChanged.
    if (repoState_) {
        repoState_.reset();
        emit repoStateChanged();
        boardInputsChanged();
    }
    setSelectedWorkspaceName(std::nullopt);
    if (takeSettingsByName(nullptr))
        boardInputsChanged();
    // assign deduces one type from both the field and the value, so the empty value is spelled out
    // in the field's exact type. A bare std::nullopt here, or a plain 0 for upstreamCount_, would
    // not compile.
    if (assign(trunkCommitID_, std::optional<QString>{}, &RepoViewModel::trunkCommitIDChanged))
        boardInputsChanged();
    assign(apexChangeID_, std::optional<QString>{}, &RepoViewModel::apexChangeIDChanged);
    assign(routingRules_, QList<FileRoutingRule>{}, &RepoViewModel::routingRulesChanged);
    assign(conflictedFiles_, QStringList{}, &RepoViewModel::conflictedFilesChanged);
    assign(upstreamCount_, qint64(0), &RepoViewModel::upstreamCountChanged);
    endBoardBatch();
    // Pages read from the old repository mean nothing in the new one.
    const std::set<QString> expanded = lanes_.expanded();
    for (const QString& name : expanded)
        lanes_.collapse(name);
    if (!expanded.empty()) {
        emit expandedLanesChanged();
        announceLanes(true, true);
    }
}

// --- The board ------------------------------------------------------------------------------------

void RepoViewModel::boardInputsChanged()
{
    // Marked even inside a batch, so a board() call in mid-batch builds from the inputs set so
    // far, and a later input makes it stale again. The board read after boardChanged therefore has
    // them all.
    boardDirty_ = true;
    boardAnnouncePending_ = true;
    // Outside a batch the change is announced at once. endBoardBatch leaves a depth of zero alone,
    // so this call needs no matching begin.
    if (boardBatch_ == 0)
        endBoardBatch();
}

bool RepoViewModel::takeSettingsByName(std::shared_ptr<const SettingsByName> value)
{
    // settingsByName_ is dereferenced without a check throughout the class, so it must never
    // become null: no settings is stored as an empty map.
    if (!value)
        value = std::make_shared<const SettingsByName>();
    // Compared by content and before the exchange, because value is moved from below and the old
    // map is handed away for release.
    const bool changed = *value != *settingsByName_;
    // Equal settings are taken too, so that the read they came with can go.
    releaseLater(std::exchange(settingsByName_, std::move(value)));
    if (changed)
        emit settingsByNameChanged();
    return changed;
}

// Closes one batch level and announces at the outermost. When clearFilters drops both a text and
// tags, the depth goes from 0 to 1, two changes set the pending flag, and the return to 0 emits
// boardChanged once. A batch in which no input changed emits nothing.
void RepoViewModel::endBoardBatch()
{
    if (boardBatch_ > 0)
        --boardBatch_;
    if (boardBatch_ == 0 && boardAnnouncePending_) {
        // Reset before the signal goes out: a slot that changes an input while handling
        // boardChanged sets the flag anew and gets its own announcement. Resetting it afterwards
        // would lose that one.
        boardAnnouncePending_ = false;
        emit boardChanged();
    }
}

// Rebuilds only when an input changed since the last build, so several changes without a reader
// cost one build. The reference is to the cached member, whose contents are replaced by the first
// call after a later change; don't hold it across one.
const BoardModel& RepoViewModel::board() const
{
    if (boardDirty_) {
        BoardInputs inputs;
        inputs.repoState = repoState_;
        inputs.settingsByName = settingsByName_;
        inputs.trunkCommitID = trunkCommitID_;
        inputs.filters = filters_;
        inputs.selectedWorkspaceName = selectedWorkspaceName_;
        inputs.expandedOneOffLaneIDs = expandedOneOffLaneIDs_;
        inputs.lists = boardLists_;
        inputs.filteredSplit = filteredSplit_;
        // The build is given the previous board and the inputs it came from, so both must stay in
        // place until it returns and are exchanged only afterwards. They have to be replaced
        // together, or the next build would compare against inputs that did not produce the board
        // it is given.
        BoardModel next = BoardModel::build(inputs, &board_, &boardBuiltFrom_);
        releaseLater(std::exchange(board_, std::move(next)), std::exchange(boardBuiltFrom_, std::move(inputs)));
        boardDirty_ = false;
    }
    return board_;
}

void RepoViewModel::setFilterText(const QString& value)
{
    if (assign(filters_.filterText, value, &RepoViewModel::filterTextChanged))
        boardInputsChanged();
}

void RepoViewModel::setSelectedTagFilters(const std::set<QString>& value)
{
    if (assign(filters_.selectedTagFilters, value, &RepoViewModel::selectedTagFiltersChanged))
        boardInputsChanged();
}

void RepoViewModel::clearFilters()
{
    // Batched so that the board is never announced with the text cleared and the tags still on.
    beginBoardBatch();
    setFilterText(QString());
    setSelectedTagFilters({});
    endBoardBatch();
}

void RepoViewModel::setSelectedWorkspaceName(const std::optional<QString>& value)
{
    if (assign(selectedWorkspaceName_, value, &RepoViewModel::selectedWorkspaceNameChanged))
        boardInputsChanged();
}

void RepoViewModel::setExpandedOneOffLaneIDs(const QSet<QString>& value)
{
    if (assign(expandedOneOffLaneIDs_, value, &RepoViewModel::expandedOneOffLaneIDsChanged))
        boardInputsChanged();
}

void RepoViewModel::toggleOneOffLaneExpanded(const QString& laneID)
{
    // Edited as a copy: assign compares the new set with the field, so a change made in place
    // would look like no change and emit nothing.
    QSet<QString> ids = expandedOneOffLaneIDs_;
    if (!ids.remove(laneID))
        ids.insert(laneID);
    setExpandedOneOffLaneIDs(ids);
}

bool RepoViewModel::isPinned(const QString& name) const
{
    return BoardBookmarks::isPinned(*settingsByName_, name);
}

bool RepoViewModel::isBookmarkColumnVisible(const QString& name) const
{
    return BoardBookmarks::isColumnVisible(*settingsByName_, name);
}

bool RepoViewModel::isBookmarkBehindTrunk(const Bookmark& bookmark) const
{
    return repoState_ && BoardBookmarks::isBehindTrunk(*repoState_, bookmark);
}

bool RepoViewModel::isUntrackedRemote(const QString& name) const
{
    // A local bookmark of that name settles the answer, and checking it first spares a possible
    // board rebuild.
    if (!repoState_ || repoState_->bookmarks.count(name))
        return false;
    return HiddenPanel::findUntracked(board().untrackedRemoteBookmarks, name).has_value();
}

std::optional<OneOffLane> RepoViewModel::oneOffLane(const QString& name) const
{
    return OneOffLanes::laneNamed(board().availableOneOffLanes, name);
}

bool RepoViewModel::isOneOffLaneEnabled(const OneOffLane& lane) const
{
    return OneOffLanes::isEnabled(lane, board().selectedWorkspace.get());
}

QList<WorkspaceCompositionPoint> RepoViewModel::workspaceCompositionPoints(const Bookmark& bookmark) const
{
    return WorkspaceLanes::compositionPoints(repoState_.get(), bookmark);
}

std::optional<Bookmark> RepoViewModel::absorbableSourceBookmark(const QStringList& draggedCommitIDs,
                                                                const Bookmark& target, const QString& commitID) const
{
    return WorkspaceLanes::absorbableSourceBookmark(repoState_.get(), draggedCommitIDs, target, commitID);
}

void RepoViewModel::setBookmarkIncluded(const QString& name, bool included)
{
    // Inclusion is stored per workspace, so without a selected one there is no target for the
    // command.
    if (!selectedWorkspaceName_)
        return;
    send(RepoCommand::SetWorkspaceBookmarkInclusion{*selectedWorkspaceName_, name, included});
}


// --- Hidden bookmarks column ------------------------------------------------------------------------

void RepoViewModel::setHiddenPanelSearch(const QString& value)
{
    assign(hiddenPanelSearch_, value, &RepoViewModel::hiddenPanelSearchChanged);
}

void RepoViewModel::setHiddenPanelCursor(const std::optional<HiddenPanelRow>& value)
{
    if (assign(hiddenPanelCursor_, value, &RepoViewModel::hiddenPanelCursorChanged))
        HiddenPanel::log(QStringLiteral("cursor ") + (value ? value->description() : QStringLiteral("nil")));
}

void RepoViewModel::setHiddenPanelRenaming(const std::optional<QString>& value)
{
    assign(hiddenPanelRenaming_, value, &RepoViewModel::hiddenPanelRenamingChanged);
}

void RepoViewModel::setHiddenPanelRenameDraft(const QString& value)
{
    assign(hiddenPanelRenameDraft_, value, &RepoViewModel::hiddenPanelRenameDraftChanged);
}

void RepoViewModel::beginHiddenPanelRename(const QString& name)
{
    // Draft and error are set before the rename is announced, so whoever opens the field on
    // hiddenPanelRenamingChanged finds the right text. Clearing the error also disarms
    // hiddenPanelRenameRefused_, which counts only while an error is shown: the refused name may
    // be tried again in a newly begun rename.
    setHiddenPanelRenameDraft(name);
    assign(hiddenPanelRenameError_, std::optional<QString>{}, &RepoViewModel::hiddenPanelRenameErrorChanged);
    setHiddenPanelRenaming(name);
    HiddenPanel::log(QStringLiteral("rename begin ") + name);
}

void RepoViewModel::commitHiddenPanelRename()
{
    // The comparison is by entry, so only a second commit of the same entry is held back. While
    // "a" is on its way, a rename of "b" can still be sent.
    if (!hiddenPanelRenaming_ || hiddenPanelRenameSending_ == hiddenPanelRenaming_)
        return;
    const QString oldName = *hiddenPanelRenaming_;
    const auto rename = HiddenPanel::renameFromDraft(oldName, hiddenPanelRenameDraft_);
    // The draft asks for no rename, so the field closes without a command.
    if (!rename) {
        HiddenPanel::log(QStringLiteral("rename no-op ") + oldName);
        assign(hiddenPanelRenameError_, std::optional<QString>{}, &RepoViewModel::hiddenPanelRenameErrorChanged);
        setHiddenPanelRenaming(std::nullopt);
        return;
    }
    // The name jj just refused, sent again by a focus loss, would only be refused again.
    if (hiddenPanelRenameError_ && hiddenPanelRenameRefused_ == rename->newName)
        return;
    HiddenPanel::log(QStringLiteral("rename commit ") + oldName + QStringLiteral(" -> ") + rename->newName);
    // The field stays open, with what the user typed, until jj has taken the new name: a refusal
    // must not cost the user their text.
    hiddenPanelRenameSending_ = oldName;
    const QString newName = rename->newName;
    // Passing this as context runs the answer on the view model's thread and drops it if the
    // object is gone by then. The names are captured by value because the field may have moved to
    // another entry meanwhile.
    submit(RepoCommand::RenameBookmark{rename->oldName, newName}).then(this, [this, oldName, newName](bool renamed) {
        // Cleared only if it still names this entry. If "b" was sent after "a", the answer for "a"
        // must not lift the guard on "b".
        if (hiddenPanelRenameSending_ == oldName)
            hiddenPanelRenameSending_.reset();
        if (hiddenPanelRenaming_ != oldName)
            return; // cancelled, or moved to another entry, meanwhile
        if (renamed) {
            assign(hiddenPanelRenameError_, std::optional<QString>{}, &RepoViewModel::hiddenPanelRenameErrorChanged);
            setHiddenPanelRenaming(std::nullopt);
            return;
        }
        // Remembered with the error, so that a commit of the same name is held back while a
        // different name goes through. The text shown is mutationError_ as it stands when the
        // answer arrives, or the general sentence when that is unset.
        hiddenPanelRenameRefused_ = newName;
        assign(hiddenPanelRenameError_,
               std::optional<QString>(mutationError_.value_or(QStringLiteral("jj did not rename ") + oldName + u'.')),
               &RepoViewModel::hiddenPanelRenameErrorChanged);
    });
}

// Closes the field only. A rename already submitted is not called back and may still take effect.
void RepoViewModel::cancelHiddenPanelRename()
{
    if (!hiddenPanelRenaming_)
        return;
    HiddenPanel::log(QStringLiteral("rename cancel ") + *hiddenPanelRenaming_);
    assign(hiddenPanelRenameError_, std::optional<QString>{}, &RepoViewModel::hiddenPanelRenameErrorChanged);
    setHiddenPanelRenaming(std::nullopt);
}

void RepoViewModel::toggleHiddenPanelExpanded(const QString& name)
{
    // At most one entry is expanded, since a single name is kept: with "a" open, toggling "b"
    // replaces it and logs "expand b (was a)", and toggling "b" again leaves none.
    if (hiddenPanelExpanded_ == name) {
        assign(hiddenPanelExpanded_, std::optional<QString>{}, &RepoViewModel::hiddenPanelExpandedChanged);
        HiddenPanel::log(QStringLiteral("collapse ") + name);
        return;
    }
    const std::optional<QString> previous = hiddenPanelExpanded_;
    assign(hiddenPanelExpanded_, std::optional<QString>(name), &RepoViewModel::hiddenPanelExpandedChanged);
    HiddenPanel::log(QStringLiteral("expand ") + name
                     + (previous ? QStringLiteral(" (was ") + *previous + u')' : QString()));
}

void RepoViewModel::pinFromHiddenPanel(const QString& name)
{
    const BoardModel& b = board();
    const HiddenPanel::PinAction action =
        HiddenPanel::pinAction(name, b.availableOneOffLanes, b.untrackedRemoteBookmarks, repoState_.get());
    if (const auto* lane = std::get_if<HiddenPanel::ExpandOneOff>(&action)) {
        QSet<QString> ids = expandedOneOffLaneIDs_;
        // Inserted, not toggled: pinning a lane that is already on the board keeps it there.
        ids.insert(lane->laneID);
        setExpandedOneOffLaneIDs(ids);
    } else if (const auto* remote = std::get_if<HiddenPanel::TrackRemote>(&action)) {
        trackRemoteBookmark(remote->bookmark, true);
    } else {
        // The last alternative is read without a test, so a new kind of PinAction needs its own
        // branch above; here std::get would throw for it.
        send(RepoCommand::TogglePinned{std::get<HiddenPanel::TogglePinned>(action).name});
    }
}

void RepoViewModel::trackRemoteBookmark(const Bookmark& bookmark, bool pin)
{
    // A bookmark without a track target sends nothing. The target's tip commit goes along with its
    // name and remote.
    if (const auto target = HiddenPanel::trackTarget(bookmark))
        send(RepoCommand::TrackRemoteBookmark{target->name, target->remote, target->tipCommitID, pin});
}

// --- Expanded bookmark lanes --------------------------------------------------------------------------

void RepoViewModel::announceLanes(bool ancestors, bool totals)
{
    if (ancestors)
        emit laneAncestorsChanged();
    if (totals)
        emit laneAncestorTotalsChanged();
}

void RepoViewModel::toggleLane(const QString& name)
{
    if (lanes_.isExpanded(name)) {
        // Both are looked up before collapse discards the lane's data; afterwards nothing would
        // tell which of the two signals is due.
        const bool hadPages = lanes_.ancestors().count(name) > 0;
        const bool hadTotal = lanes_.totals().count(name) > 0;
        lanes_.collapse(name);
        emit expandedLanesChanged();
        announceLanes(hadPages, hadTotal);
        return;
    }
    lanes_.expand(name);
    emit expandedLanesChanged();
    loadMoreAncestors(name);
}

void RepoViewModel::loadMoreAncestors(const QString& name)
{
    readLane(name);
}

// Needs at least one commit, since last() on an empty list is undefined; both callers check first.
// For commitIDs c3, c2, c1 the start is c1, and the pages continue with its ancestors.
QString RepoViewModel::historyStart(const Bookmark& bookmark) const
{
    // Below the lane's own commits (the lowest is the last), trunk's as any other's: the history
    // never repeats a commit the lane shows above it.
    return bookmark.commitIDs.last();
}

void RepoViewModel::readLane(const QString& name)
{
    if (!repoState_ || !laneReader_)
        return;
    const auto found = repoState_->bookmarks.find(name);
    if (found == repoState_->bookmarks.end() || found->second.commitIDs.isEmpty())
        return;
    // LanePages decides whether a read is due. Without a request nothing is sent to the reader.
    std::optional<LanePages::Request> request = lanes_.begin(name, historyStart(found->second));
    if (!request)
        return;
    QFuture<LaneAnswer> answer = laneReader_(*request);
    // A reader that failed counts as an answer without a page, so the lane can be asked again.
    answer.then(this, [this, request = *request](QFuture<LaneAnswer> future) {
        // Starts with neither page nor total. The continuation takes the future itself, not its
        // value, so it also runs after a failure; result() then throws, and this empty answer goes
        // to finish.
        LaneAnswer result;
        try {
            result = future.result();
        } catch (...) {
        }
        // Noted before finish, which may store the total: the totals signal is sent only when the
        // lane gains its first one, not with each further page.
        const bool hadTotal = lanes_.totals().count(request.name) > 0;
        // The original request goes back with its answer, and when finish returns false nothing is
        // announced.
        if (lanes_.finish(request, result.commits, result.total))
            announceLanes(result.commits.has_value(), !hadTotal && lanes_.totals().count(request.name));
    });
}

void RepoViewModel::rereadMovedLanes()
{
    const RepoState* state = repoState_.get();
    // tipsChanged returns only names, so discarded data shows as a smaller sum of entries. With
    // two lanes holding pages and totals the sum is 4; if one loses both it is 2, and the change
    // is announced.
    const size_t before = lanes_.ancestors().size() + lanes_.totals().size();
    // Gives each lane's present history start, or none when the state is gone, the bookmark no
    // longer exists or it has no commits.
    const QStringList moved = lanes_.tipsChanged([this, state](const QString& name) -> std::optional<QString> {
        if (!state)
            return std::nullopt;
        const auto it = state->bookmarks.find(name);
        if (it == state->bookmarks.end() || it->second.commitIDs.isEmpty())
            return std::nullopt;
        return historyStart(it->second);
    });
    if (lanes_.ancestors().size() + lanes_.totals().size() != before)
        announceLanes(true, true);
    // Read last, after the removal was announced, so views drop the old pages before new ones can
    // arrive.
    for (const QString& name : moved)
        readLane(name);
}

} // namespace kelvo
