/*
 * Runs a rebase of local stacks in one dialog, from choosing through planning and review to the
 * receipt. Its first showing fills the selection and plans at once. The plan, receipt and error
 * live in the view model, while the selection, the planning flag, the refused plan's ID and the
 * replan note live here. User actions and view model signals lead to render, which derives the
 * region and footer from that state, so handlers change state before calling it. Regions are
 * rebuilt when their kind or key changes, which keeps opened disclosures through unrelated
 * updates.
 */
#include "app/sheets/LocalStackUpdateSheet.h"

#include "app/board/FocusFrame.h"
#include "app/shell/PlainText.h"

#include "app/links/CommitDescriptionText.h"
#include "app/receipts/ReceiptItems.h"
#include "app/sheets/FullRowDisclosureGroup.h"
#include "app/sheets/RebaseConflictReviewSheet.h"
#include "app/sheets/SheetParts.h"
#include "app/viewmodel/RepoViewModel.h"
#include "feature/commands/RepoCommandResult.h"

#include "ZUVer/base/Counted.h"
#include "ZUVer/planners/LocalStackUpdatePlanner.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

using namespace sheetParts;
namespace ls = localstack;

namespace {

const QString dot = QString::fromUtf8(" \u00b7 ");

// Returns a widget without a parent, which the caller has to place in a layout or scroll area that
// takes it over. The inner layout is handed out through `layout` when the caller needs to add
// rows.
QWidget* columnWidget(int spacing, QVBoxLayout** layout = nullptr)
{
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    if (layout)
        *layout = column;
    return widget;
}

CommitDescriptionText* linked(const QString& value, Size size)
{
    auto* label = new CommitDescriptionText(value);
    setSize(label, size);
    return label;
}

// The planning command takes lists. Copying from sets makes their order depend on the names alone,
// not on the order in which the user ticked them.
QStringList sortedList(const std::set<QString>& values)
{
    // std::set already holds them in plain string order.
    return QStringList(values.begin(), values.end());
}

QString elidedMiddle(const QString& value, const QFont& font, int width)
{
    return QFontMetrics(font).elidedText(value, Qt::ElideMiddle, width);
}

// An undescribed commit as the board names it: its short change ID beside "(no description set)".
QString undescribedTitle(const JJCommit& commit)
{
    return commit.shortChangeID() + dot + QStringLiteral("(no description set)");
}

} // namespace

// Builds the permanent frame of the sheet, meaning header, scrolling body, busy row and footer,
// and then connects the signals. The changing parts are left empty or hidden until the render call
// at the end, which needs all of these widgets to exist.
LocalStackUpdateSheet::LocalStackUpdateSheet(RepoViewModel* viewModel, QWidget* parent)
    : QDialog(parent)
    , viewModel_(viewModel)
{
    setWindowTitle(QStringLiteral("Rebase Local Stacks"));
    // The size is fixed, so a long plan or receipt scrolls inside the body instead of growing the
    // window.
    setFixedSize(620, 520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    title_ = text(QString(), Size::title, Tone::primary, true, false, false);
    subtitle_ = text(QString(), Size::body, Tone::secondary, false, false, false);
    header->addWidget(title_);
    header->addWidget(subtitle_);
    outer->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* body = columnWidget(18, &column_);
    // The stretch stays the last item, because the error block and the region are inserted at
    // index 0 or 1. It pushes them to the top when they are shorter than the viewport.
    column_->addStretch(1);
    scroll_->setWidget(body);
    outer->addWidget(scroll_, 1);
    // The area takes the keys (the arrows and Page keys scroll it) but draws no frame of its own;
    // the frame stands just outside it, clear of the first words inside.
    auto* scrollFocus = new FocusFrame(this, 4, 6);
    // The frame is the connection's context, so the connection to the application object ends when
    // the frame is destroyed. Focus on a child of the scroll area does not count, as hasFocus
    // tests the area itself.
    connect(qApp, &QApplication::focusChanged, scrollFocus,
            [this, scrollFocus] { scrollFocus->follow(scroll_->hasFocus() ? scroll_ : nullptr); });

    busyRow_ = new QWidget(this);
    {
        auto* row = new QHBoxLayout(busyRow_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QProgressBar;
        // A range from 0 to 0 makes the bar show activity without a percentage, since no progress
        // figure is available here.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(60);
        bar->setMaximumHeight(10);
        row->addWidget(bar);
        busyText_ = text(QString(), Size::callout, Tone::secondary, false, false, false);
        row->addWidget(busyText_, 1);
    }
    busyRow_->setVisible(false);
    outer->addWidget(busyRow_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    footer_ = new QWidget(this);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    // Added before the stretch, so it sits at the left edge while the count and the action buttons
    // gather at the right.
    close_ = new QPushButton(footer_);
    footer->addWidget(close_);
    footer->addStretch(1);
    count_ = text(QString(), Size::body, Tone::secondary, false, false, false);
    footer->addWidget(count_);
    review_ = new QPushButton(QStringLiteral("Review Rebase"), footer_);
    changeSelection_ = new QPushButton(QString::fromUtf8("Change Selection\u2026"), footer_);
    execute_ = new QPushButton(footer_);
    reviewConflicts_ = new QPushButton(QString::fromUtf8("Review Conflicts\u2026"), footer_);
    previewAgain_ = new QPushButton(QStringLiteral("Preview Again"), footer_);
    for (QPushButton* b : {close_, review_, changeSelection_, previewAgain_, execute_, reviewConflicts_}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and one with focus
        // would take over Return. With this off, Return goes to the button that render made the
        // default.
        b->setAutoDefault(false);
        if (b != close_)
            footer->addWidget(b);
    }
    outer->addWidget(footer_);

    connect(close_, &QPushButton::clicked, this, &LocalStackUpdateSheet::reject);
    connect(review_, &QPushButton::clicked, this, [this] { preparePreview(); });
    connect(previewAgain_, &QPushButton::clicked, this, [this] { preparePreview(); });
    connect(changeSelection_, &QPushButton::clicked, this, [this] {
        // The plan itself stays in the view model. This flag alone hides it, because render and
        // renderRegion test for editing before they look at the plan. The replan note and the
        // error belong to the preview being left, so they go too.
        editingSelection_ = true;
        replanned_.reset();
        viewModel_->setMutationError(std::nullopt);
        render();
    });
    connect(execute_, &QPushButton::clicked, this, [this] {
        // The plan is read at the moment of the click, so the run uses the plan currently stored.
        // If it has gone, the click does nothing.
        if (const auto& plan = viewModel_->journaledResults().localStackUpdatePlan)
            executePlan(*plan);
    });
    connect(reviewConflicts_, &QPushButton::clicked, this, &LocalStackUpdateSheet::openConflictReview);

    // These signals share one signature, so a single list connects them all. They may arrive in
    // bursts, which render tolerates because it recomputes everything from current state and skips
    // rebuilding regions whose key is unchanged.
    for (auto signal : {&RepoViewModel::journaledResultsChanged, &RepoViewModel::isMutatingChanged,
                        &RepoViewModel::mutationErrorChanged, &RepoViewModel::repoStateChanged,
                        &RepoViewModel::boardChanged, &RepoViewModel::selectedWorkspaceNameChanged,
                        &RepoViewModel::mutationLabelChanged})
        connect(viewModel_, signal, this, &LocalStackUpdateSheet::render);
    render();
}

// --- State ------------------------------------------------------------------------------------------

bool LocalStackUpdateSheet::busy() const
{
    // Both halves are needed: planning_ covers the time in which a preview is prepared, and
    // isMutating covers a running rebase or another mutation of the view model.
    return planning_ || viewModel_->isMutating();
}

ls::Condition LocalStackUpdateSheet::condition() const
{
    const auto& results = viewModel_->journaledResults();
    return ls::condition(planning_, editingSelection_, results.localStackUpdatePlan.has_value(),
                         results.localStackUpdateReceipt.has_value(), viewModel_->isMutating());
}

// Read from the board on each call rather than stored, so the list follows a new read of the
// repository.
QList<Bookmark> LocalStackUpdateSheet::candidates() const
{
    return viewModel_->board().localStackOffer().bookmarks;
}

std::vector<JJCommit> LocalStackUpdateSheet::oneOffCandidates() const
{
    return viewModel_->board().localStackOffer().oneOffs;
}

QCheckBox* LocalStackUpdateSheet::checkBox(const QString& key) const
{
    // One key space serves both kinds of row: a bookmark name is tried first, then a change ID. A
    // key without a current box gives null, which is also the result while the chooser is not
    // shown.
    if (const auto it = bookmarkBoxes_.find(key); it != bookmarkBoxes_.end())
        return it->second;
    if (const auto it = oneOffBoxes_.find(key); it != oneOffBoxes_.end())
        return it->second;
    return nullptr;
}

// --- Dismissal ----------------------------------------------------------------------------------------

void LocalStackUpdateSheet::reject()
{
    // A plan being prepared or a rebase running stays in sight until it ends.
    if (busy())
        return;
    QDialog::reject();
}

void LocalStackUpdateSheet::closeEvent(QCloseEvent* event)
{
    // A close request from the window frame arrives here instead of at the Cancel button, so the
    // rule in reject is repeated. Ignoring the event leaves the window open.
    if (busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// accept and reject both end in done, so lowering the view model's flag here covers the automatic
// close after a run as well as Cancel and Done.
void LocalStackUpdateSheet::done(int result)
{
    QDialog::done(result);
    viewModel_->closeSheet(RepoViewModel::Sheet::localStackUpdate);
}

// --- Planning and execution ---------------------------------------------------------------------------

void LocalStackUpdateSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can receive several show events, for instance after being hidden. The flag keeps a
    // later one from resetting the selection and planning again.
    if (!appeared_) {
        appeared_ = true;
        appear();
    }
}

// Picks the starting selection and plans it at once. Seeded bookmarks win over a seeded change,
// and without either seed everything on offer is selected. Each branch sets both selections, so
// nothing is left over from before.
void LocalStackUpdateSheet::appear()
{
    viewModel_->setMutationError(std::nullopt);
    if (const auto& seeds = viewModel_->localStackUpdateSeedBookmarks()) {
        selected_ = std::set<QString>(seeds->begin(), seeds->end());
        selectedOneOffs_.clear();
    } else if (const auto& seed = viewModel_->localStackUpdateSeedChangeID()) {
        selected_.clear();
        selectedOneOffs_ = {*seed};
    } else {
        selected_.clear();
        for (const Bookmark& b : candidates())
            selected_.insert(b.name);
        selectedOneOffs_.clear();
        for (const JJCommit& c : oneOffCandidates())
            selectedOneOffs_.insert(c.changeID);
    }
    // The seeds are cleared after being copied into the selection, so they apply to one opening. A
    // later opening without new seeds starts with all stacks selected.
    viewModel_->clearLocalStackUpdateSeeds();
    preparePreview();
}

bool LocalStackUpdateSheet::previewRefused() const
{
    const auto& plan = viewModel_->journaledResults().localStackUpdatePlan;
    // The refusal is tied to the plan's ID, so it lapses by itself once another plan takes its
    // place. While the user edits the selection it does not apply either, and the chooser is shown
    // instead.
    return plan && refusedPlanID_ == plan->id && !editingSelection_;
}

// Drops the current plan and asks for a new one for the present selection. The returned future is
// also kept in pending_, and it is already finished when nothing is selected.
QFuture<void> LocalStackUpdateSheet::preparePreview()
{
    // Raised before the view model is changed, so a render caused by one of the resets below shows
    // the progress row and not a half-cleared preview.
    planning_ = true;
    refusedPlanID_.reset();
    replanned_.reset();
    viewModel_->setMutationError(std::nullopt);
    // With the old plan gone, a plan found in the continuation can only have come in since, which
    // is how success is told from failure there.
    viewModel_->setJournaled([](RepoViewModel::JournaledResults& j) { j.localStackUpdatePlan.reset(); });
    // With nothing selected no command is sent. The chooser opens so that the user can tick
    // something.
    if (selectionCount() == 0) {
        editingSelection_ = true;
        planning_ = false;
        render();
        pending_ = QtFuture::makeReadyFuture();
        return pending_;
    }
    render();
    // The sheet is the continuation's context, so it runs in the sheet's thread and is dropped if
    // the sheet has been destroyed by then.
    pending_ = viewModel_->send(RepoCommand::PlanLocalStackUpdate{sortedList(selected_), sortedList(selectedOneOffs_)})
                   .then(this, [this] {
                       const auto& fresh = viewModel_->journaledResults().localStackUpdatePlan;
                       // No plan means that planning failed, so the user returns to the chooser.
                       // The error appears above it, since renderError shows errors again once
                       // planning_ is down.
                       editingSelection_ = !fresh.has_value();
                       // replanFrom_ is set only when a run was refused as out of date, so an
                       // ordinary preview gets no note. It is cleared after this one use, whether
                       // or not planning succeeded.
                       if (replanFrom_ && fresh)
                           replanned_ = ls::replannedText(*replanFrom_, *fresh);
                       replanFrom_.reset();
                       // Lowered after the other fields are settled, so the render that follows
                       // sees the final state in one step.
                       planning_ = false;
                       render();
                   });
    return pending_;
}

void LocalStackUpdateSheet::executePlan(const LocalStackUpdatePlan& plan)
{
    // The argument may refer to the plan inside the view model, which can be replaced while the
    // command runs. The continuation therefore keeps the ID and compares it with whatever plan is
    // stored at the end.
    const QUuid planID = plan.id;
    pending_ = viewModel_->send(RepoCommand::ExecuteLocalStackUpdate{plan}).then(this, [this, planID] {
        const auto& results = viewModel_->journaledResults();
        // Refused (an expired preview, a selection jj will not rebase): the preview is spent. The
        // sheet shows why and offers to plan again, not the same run a second time.
        if (!results.localStackUpdateReceipt && viewModel_->mutationError() && results.localStackUpdatePlan
            && results.localStackUpdatePlan->id == planID) {
            // Only out of date: the same selection is planned again at once, and the new plan says
            // what it does differently. It runs only when the user presses again.
            if (isOutOfDatePreviewRefusal(*viewModel_->mutationError())) {
                // Copied before preparePreview, which resets the plan in the view model. The
                // continuation there compares this copy with the new plan.
                replanFrom_ = *results.localStackUpdatePlan;
                preparePreview();
                return;
            }
            // Marks this plan as refused, which makes the next render hide the preview and offer
            // "Change Selection…" and "Preview Again" in place of the execute button.
            refusedPlanID_ = planID;
        }
        const auto& receipt = results.localStackUpdateReceipt;
        // Reached after success as well as after a refusal that was not about age. Closing returns
        // early, so a sheet that has just been accepted is not rendered again.
        if (receipt && ls::closesAfterRun(*receipt, viewModel_->selectedWorkspaceName())) {
            accept();
            return;
        }
        render();
    });
    // Brings the footer and busy row up to date right after sending, without waiting for the
    // continuation.
    render();
}

void LocalStackUpdateSheet::openConflictReview()
{
    const auto& receipt = viewModel_->journaledResults().localStackUpdateReceipt;
    // The review takes its changes from the receipt, so without one there is nothing to open. An
    // existing review blocks a second one.
    if (!receipt || conflictReview_)
        return;
    reviewingConflicts_ = true;
    conflictReview_ = new RebaseConflictReviewSheet(viewModel_, receipt->conflictedChangeIDs, this);
    conflictReview_->setAttribute(Qt::WA_DeleteOnClose);
    connect(conflictReview_, &QDialog::finished, this, [this] {
        reviewingConflicts_ = false;
        if (conflictReview_)
            conflictReview_->deleteLater();
    });
    // open shows the review as a window-modal dialog and returns at once, so its end is handled
    // through the finished signal above.
    conflictReview_->open();
}

// --- Rendering ----------------------------------------------------------------------------------------

void LocalStackUpdateSheet::render()
{
    const auto& results = viewModel_->journaledResults();
    // A refused preview is not offered again: one state at a time, the refusal and its way out.
    const bool refused = previewRefused();
    // A refused plan is treated as absent from here on, so neither the subtitle nor the execute
    // button can bring it back.
    const std::optional<LocalStackUpdatePlan> plan =
        refused ? std::nullopt : results.localStackUpdatePlan;
    const auto& receipt = results.localStackUpdateReceipt;

    title_->setText(ls::title(editingSelection_));
    const QString subtitle = ls::subtitle(plan, editingSelection_);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());

    // The error goes first because setRegion chooses its insertion index by whether an error block
    // exists.
    renderError();
    renderRegion();

    const bool mutating = viewModel_->isMutating();
    // Disables the footer as a whole, including Cancel, in step with reject and closeEvent, which
    // refuse to close the sheet in the same states.
    footer_->setEnabled(!planning_ && !mutating);
    close_->setText(receipt ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    // Everything is hidden and stripped of its default role first, so each branch below names only
    // what it needs. The branches follow the order in renderRegion: receipt, chooser, refusal,
    // plan.
    for (QPushButton* b : {review_, changeSelection_, previewAgain_, execute_, reviewConflicts_}) {
        b->setVisible(false);
        b->setDefault(false);
    }
    // A finished run with nothing left to review ends with Done, which Return presses.
    close_->setDefault(receipt && receipt->conflictedChangeIDs.isEmpty());
    count_->setVisible(false);
    if (receipt && !receipt->conflictedChangeIDs.isEmpty()) {
        reviewConflicts_->setVisible(true);
        reviewConflicts_->setDefault(true);
    } else if (!receipt && editingSelection_) {
        count_->setText(ls::selectedCountText(selectionCount()));
        count_->setVisible(true);
        review_->setVisible(true);
        // An empty selection has nothing to plan. The button stays visible but disabled, next to
        // "0 selected".
        review_->setEnabled(selectionCount() > 0);
        review_->setDefault(true);
    } else if (!receipt && refused) {
        changeSelection_->setVisible(true);
        previewAgain_->setVisible(true);
        previewAgain_->setDefault(true);
    } else if (!receipt && plan) {
        changeSelection_->setVisible(true);
        execute_->setText(ls::executeTitle(*plan));
        execute_->setVisible(true);
        // A plan whose stacks already stand on trunk is still shown, but it cannot be run.
        execute_->setEnabled(plan->hasChanges());
        execute_->setDefault(true);
    }

    // During planning the region has its own progress row, and after a run the receipt stands
    // there. The busy row is left for a mutation that goes on while a plan is displayed.
    const bool executing = mutating && !planning_ && plan && !receipt;
    busyRow_->setVisible(executing);
    busyText_->setText(viewModel_->mutationLabel().value_or(QString::fromUtf8("Rebasing local stacks\u2026")));
}

void LocalStackUpdateSheet::renderError()
{
    // An error is held back while a new preview is prepared. Comparing with the one already shown
    // leaves an unchanged block alone, so a "Why?" that the user opened does not fold up on the
    // next render.
    const std::optional<QString> error = planning_ ? std::nullopt : viewModel_->mutationError();
    if (error == errorShown_)
        return;
    errorShown_ = error;
    if (errorBlock_) {
        column_->removeWidget(errorBlock_);
        delete errorBlock_;
        errorBlock_ = nullptr;
    }
    if (!error)
        return;
    QVBoxLayout* layout = nullptr;
    errorBlock_ = columnWidget(8, &layout);
    errorBlock_->setObjectName(QStringLiteral("errorBlock"));
    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                  ls::refusalHeading(*error), Tone::orange,
                                  Size::headline, true));
    layout->addWidget(new FullRowDisclosureGroup(QStringLiteral("Why?"), text(*error, Size::callout, Tone::primary, false, true)));
    // Index 0 places the block above the region, whichever region is showing.
    column_->insertWidget(0, errorBlock_);
    errorBlock_->show();
}

// Swaps the region and forgets the pointers that led into the old one. The new widget is built
// before this call and its builder has already filled the members, so those are cleared only when
// the kind being set is a different one.
void LocalStackUpdateSheet::setRegion(Region region, QWidget* widget)
{
    if (region_) {
        column_->removeWidget(region_);
        // The swap can start from a signal of a widget inside the old region, so deletion waits
        // for the event loop. Hiding it at once keeps both regions from being visible together.
        region_->deleteLater();
        region_->hide();
    }
    if (regionKind_ == Region::selection && region != Region::selection) {
        // A null search field is what tells refreshSelectionRows that there is no list. The typed
        // text survives in search_ and is put back when the chooser is built again.
        searchField_ = nullptr;
        bookmarkRows_ = oneOffRows_ = nullptr;
        listEmpty_ = bookmarkHeading_ = oneOffHeading_ = nullptr;
        heldBackSlot_ = nullptr;
        bookmarkBoxes_.clear();
        oneOffBoxes_.clear();
        rowsKey_.clear();
    }
    // These labels belong to a receipt region. For a new receipt the list must stay, because
    // buildReceipt has just filled it.
    if (region != Region::receipt)
        conflictNames_.clear();
    regionKind_ = region;
    region_ = widget;
    if (region_) {
        column_->insertWidget(errorBlock_ ? 1 : 0, region_);
        region_->show();
    }
}

// Chooses what the body shows, testing planning first, then receipt, chooser and plan. A kind
// already on screen is rebuilt only if its key differs, and a refused plan without an open chooser
// leaves the region empty under the error.
void LocalStackUpdateSheet::renderRegion()
{
    const auto& results = viewModel_->journaledResults();
    if (planning_) {
        if (regionKind_ != Region::progress) {
            regionKey_.clear();
            setRegion(Region::progress, progressRow(QString::fromUtf8("Preparing your rebase\u2026"), 240));
        }
    } else if (const auto& receipt = results.localStackUpdateReceipt) {
        // The serialised receipt serves as the key, so a change in its recorded content rebuilds
        // the region, while an unrelated signal yields the same text and leaves it alone.
        const QString key = QString::fromUtf8(QJsonDocument(receipt->toJson()).toJson(QJsonDocument::Compact));
        if (regionKind_ != Region::receipt || key != regionKey_) {
            regionKey_ = key;
            // buildReceipt appends to this list, so labels of the previous receipt must be gone
            // before it runs.
            conflictNames_.clear();
            setRegion(Region::receipt, buildReceipt(*receipt));
        }
        // The names come from the repository state, which may be read again after the run.
        // Refreshing the labels in place picks up new summaries without closing an opened
        // "Details".
        for (const auto& [changeID, label] : conflictNames_)
            label->setText(ls::conflictedChangeName(changeID, viewModel_->repoState().get()));
    } else if (editingSelection_) {
        if (regionKind_ != Region::selection) {
            regionKey_.clear();
            setRegion(Region::selection, buildSelection());
        }
        // Runs on each render, not just after building, because the stacks on offer and the
        // selection may both have changed.
        refreshSelectionRows();
        region_->setEnabled(!planning_ && !viewModel_->isMutating());
    } else if (const auto& plan = results.localStackUpdatePlan; plan && !previewRefused()) {
        // The key joins what the preview displays from separate sources: the plan, the held-back
        // lines and the replan note. A change in the held-back lines alone is enough to rebuild
        // it.
        const QString key = plan->id.toString() + plan->operationID + heldBackKey() + replanned_.value_or(QString());
        if (regionKind_ != Region::preview || key != regionKey_) {
            regionKey_ = key;
            setRegion(Region::preview, buildPreview(*plan));
        }
    } else if (regionKind_ != Region::none) {
        regionKey_.clear();
        setRegion(Region::none, nullptr);
    }
    // Keep whatever lies below the scroll area's fold reachable; the region's own order holds.
    if (errorBlock_ && column_->indexOf(errorBlock_) != 0) {
        // Moves the error block back to the top if an insertion put something before it.
        column_->removeWidget(errorBlock_);
        column_->insertWidget(0, errorBlock_);
    }
}

// --- Stack list ---------------------------------------------------------------------------------------

QWidget* LocalStackUpdateSheet::buildSelection()
{
    // Creates the search row, headings and empty containers, and stores them in members. The rows
    // themselves are filled in by refreshSelectionRows, which the caller runs right after this.
    QVBoxLayout* layout = nullptr;
    QWidget* list = columnWidget(14, &layout);
    list->setObjectName(QStringLiteral("stackList"));

    auto* searchRow = new QHBoxLayout;
    // The earlier search text goes in through the constructor, before textChanged is connected, so
    // restoring it does not start a refresh on a half-built list.
    searchField_ = new QLineEdit(search_);
    searchField_->setPlaceholderText(QStringLiteral("Find a stack"));
    searchField_->setClearButtonEnabled(true);
    auto* all = new QPushButton(QStringLiteral("All"));
    auto* none = new QPushButton(QStringLiteral("None"));
    all->setAutoDefault(false);
    none->setAutoDefault(false);
    searchRow->addWidget(searchField_, 1);
    searchRow->addWidget(all);
    searchRow->addWidget(none);
    layout->addLayout(searchRow);
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& value) {
        // Typing changes which rows are visible, not what is selected. A ticked stack that the
        // search hides stays ticked and is still rebased.
        search_ = value;
        refreshSelectionRows();
    });
    connect(all, &QPushButton::clicked, this, [this] {
        // Takes everything on offer, including rows that the current search hides. "None" clears
        // in the same way.
        selected_.clear();
        for (const Bookmark& b : candidates())
            selected_.insert(b.name);
        selectedOneOffs_.clear();
        for (const JJCommit& c : oneOffCandidates())
            selectedOneOffs_.insert(c.changeID);
        render();
    });
    connect(none, &QPushButton::clicked, this, [this] {
        selected_.clear();
        selectedOneOffs_.clear();
        render();
    });

    listEmpty_ = emptyState(QStringLiteral("No eligible local stacks"), QStringLiteral("arrow.triangle.branch"),
                            QStringLiteral("Only your mutable local work is listed."));
    layout->addWidget(listEmpty_);
    bookmarkHeading_ = text(QStringLiteral("Bookmarked"), Size::subheadline, Tone::secondary);
    layout->addWidget(bookmarkHeading_);
    QWidget* bookmarks = columnWidget(4, &bookmarkRows_);
    layout->addWidget(bookmarks);
    oneOffHeading_ = text(QStringLiteral("Unnamed"), Size::subheadline, Tone::secondary);
    layout->addWidget(oneOffHeading_);
    QWidget* oneOffs = columnWidget(4, &oneOffRows_);
    layout->addWidget(oneOffs);
    layout->addWidget(columnWidget(0, &heldBackSlot_));
    return list;
}

// Rebuilds the rows if the offered stacks changed, then applies the search filter and the checks.
// Splitting the two lets a click or keystroke update the existing boxes without replacing them.
void LocalStackUpdateSheet::refreshSelectionRows()
{
    if (!searchField_)
        return;
    const QList<Bookmark> bookmarks = candidates();
    const std::vector<JJCommit> oneOffs = oneOffCandidates();

    // Separator characters end each entry and divide the groups. Without them the bookmarks "ab",
    // "c" and "a", "bc" would give the same key, and the change would be missed.
    QString key;
    for (const Bookmark& b : bookmarks)
        key += b.name + QChar(0x1f);
    key += QChar(0x1e);
    for (const JJCommit& c : oneOffs)
        key += c.changeID + c.summary() + QChar(0x1f);
    key += QChar(0x1e) + heldBackKey();
    // A click on a box leads back here through render. If only the selection changed, the key is
    // equal and the box that is still sending its signal is not deleted.
    if (key != rowsKey_) {
        rowsKey_ = key;
        // takeAt hands over the layout item but not its widget, so both have to be deleted. The
        // widget goes first because it is reached through the item.
        while (QLayoutItem* item = heldBackSlot_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (QWidget* held = buildHeldBack())
            heldBackSlot_->addWidget(held);
        for (QVBoxLayout* rows : {bookmarkRows_, oneOffRows_})
            while (QLayoutItem* item = rows->takeAt(0)) {
                delete item->widget();
                delete item;
            }
        bookmarkBoxes_.clear();
        oneOffBoxes_.clear();
        for (const Bookmark& b : bookmarks) {
            auto* box = new QCheckBox(literalButtonText(b.name));
            box->setToolTip(plainTooltip(b.name));
            // The search uses the raw name, since the visible label has been passed through
            // literalButtonText and may differ from it.
            box->setProperty("searchText", b.name);
            bookmarkRows_->addWidget(box);
            bookmarkBoxes_[b.name] = box;
            const QString name = b.name;
            connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
                if (on)
                    selected_.insert(name);
                else
                    selected_.erase(name);
                // A full render is needed, as the footer's count and the review button depend on
                // the selection too.
                render();
            });
        }
        for (const JJCommit& c : oneOffs) {
            // A tip without a description would give a box without a label, and several such boxes
            // would read alike: its change ID tells them apart.
            auto* box = new QCheckBox(c.summary().isEmpty() ? undescribedTitle(c) : literalButtonText(c.summary()));
            box->setToolTip(plainTooltip(c.changeID));
            // For an undescribed tip this is empty, so a search such as "fix" hides the row even
            // though its label shows a change ID.
            box->setProperty("searchText", c.summary());
            oneOffRows_->addWidget(box);
            oneOffBoxes_[c.changeID] = box;
            const QString changeID = c.changeID;
            connect(box, &QCheckBox::toggled, this, [this, changeID](bool on) {
                if (on)
                    selectedOneOffs_.insert(changeID);
                else
                    selectedOneOffs_.erase(changeID);
                render();
            });
        }
    }
    // The headings and the empty notice follow what is on offer, not what the search leaves
    // visible. A search without a match therefore hides the rows but does not claim that there are
    // no stacks.
    listEmpty_->setVisible(bookmarks.isEmpty() && oneOffs.empty());
    bookmarkHeading_->setVisible(!bookmarks.isEmpty());
    oneOffHeading_->setVisible(!oneOffs.empty());
    for (auto* boxes : {&bookmarkBoxes_, &oneOffBoxes_})
        for (const auto& [id, box] : *boxes)
            box->setVisible(ls::matchesSearch(box->property("searchText").toString(), search_));
    syncCheckBoxes();
}

// Copies the two selection sets into the boxes. The sets are the truth and the boxes mirror them,
// so "All", "None" and the seeds only have to change the sets.
void LocalStackUpdateSheet::syncCheckBoxes()
{
    // Refilling the boxes must not read as the user's clicks.
    for (const auto& [name, box] : bookmarkBoxes_) {
        const QSignalBlocker blocker(box);
        box->setChecked(selected_.count(name) > 0);
    }
    for (const auto& [changeID, box] : oneOffBoxes_) {
        const QSignalBlocker blocker(box);
        box->setChecked(selectedOneOffs_.count(changeID) > 0);
    }
}

// --- Plan review --------------------------------------------------------------------------------------

namespace {

// Builds one stack as a row that unfolds into its commits. The label and the commit list are
// passed to the disclosure group, which takes both over.
QWidget* stackRow(const LocalStackRebaseSummary::Stack& stack)
{
    auto* label = new QWidget;
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new QLabel;
    const bool bookmarked = stack.bookmarkName.has_value();
    icon->setPixmap(symbol(bookmarked ? QStringLiteral("bookmark") : QStringLiteral("arrow.triangle.branch"),
                           toneColor(QPalette(), Tone::secondary), 14)
                        .pixmap(14, 14));
    row->addWidget(icon);
    // An undescribed one-off tip would give a row without a title, and several such rows would
    // read alike: its change ID tells them apart.
    const QString title = stack.title().isEmpty() ? undescribedTitle(stack.tip) : stack.title();
    ToneLabel* titleLabel = text(title, Size::body, Tone::primary, false, false, false);
    // The title is cut to 320 pixels in the label's own font, so the commit count at the right
    // keeps its place. The tooltip holds the whole title.
    titleLabel->setText(elidedMiddle(title, titleLabel->font(), 320));
    titleLabel->setToolTip(plainTooltip(title));
    titleLabel->setObjectName(QStringLiteral("stackTitle"));
    row->addWidget(titleLabel);
    row->addStretch(1);
    row->addSpacing(8);
    if (!bookmarked)
        row->addWidget(text(QStringLiteral("Unnamed"), Size::caption, Tone::secondary, false, false, false));
    if (stack.upToDate)
        row->addWidget(text(QStringLiteral("Up to date"), Size::caption, Tone::secondary, false, false, false));
    row->addWidget(text(ls::commitCountText(int(stack.commits.size())), Size::caption, Tone::secondary, false,
                        false, false));

    QVBoxLayout* content = nullptr;
    QWidget* commits = columnWidget(8, &content);
    content->setContentsMargins(0, 8, 0, 8);
    if (stack.sharedCommitCount >= 1)
        content->addWidget(text(ls::sharedCommitsText(stack.sharedCommitCount), Size::caption, Tone::secondary));
    for (const JJCommit& commit : stack.commits) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* marker = new QLabel;
        // Conflicts that a commit has before the rebase show as an orange triangle, so the user
        // can find which commits the conflict warning below counts.
        marker->setPixmap(symbol(commit.conflict ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("circle.fill"),
                                 toneColor(QPalette(), commit.conflict ? Tone::orange : Tone::secondary), 10)
                              .pixmap(10, 10));
        line->addWidget(marker, 0, Qt::AlignTop);
        CommitDescriptionText* summary = linked(commit.summary(), Size::callout);
        summary->setToolTip(plainTooltip(commit.changeID));
        line->addWidget(summary, 1);
        content->addLayout(line);
    }
    auto* group = new FullRowDisclosureGroup(label, commits, FullRowDisclosureGroup::Style::fullRow);
    group->setObjectName(QStringLiteral("stackRow"));
    group->setProperty("stackID", stack.id);
    return group;
}

// Returns the column and hands its layout out through `items`, so the caller can add lines under
// the heading.
QWidget* topologyColumn(const QString& title, const QString& symbolName, QVBoxLayout** items)
{
    QVBoxLayout* layout = nullptr;
    QWidget* column = columnWidget(6, &layout);
    layout->addWidget(symbolLabel(symbolName, title.toUpper(), Tone::secondary, Size::caption2, true));
    *items = layout;
    return column;
}

ToneLabel* nameLine(const JJCommit& commit)
{
    ToneLabel* line = text(ls::displayName(commit), Size::caption, Tone::secondary);
    // Limits a long name to about two lines: with a line spacing of 15 pixels the limit is 32. The
    // tooltip gives the commit's summary.
    line->setMaximumHeight(QFontMetrics(line->font()).lineSpacing() * 2 + 2);
    line->setToolTip(plainTooltip(commit.summary()));
    return line;
}

// Lays out three equally wide columns for what moves, what follows and what stays. `items` is
// reused, and each topologyColumn call points it at the new column, so a column's lines have to be
// added before the next one is created.
QWidget* topologySummary(const LocalStackUpdatePlan& plan, const LocalStackRebaseSummary& summary)
{
    QWidget* box = roundedBox(0.25, 10);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(16);
    QVBoxLayout* items = nullptr;

    QWidget* moves = topologyColumn(QStringLiteral("Moves"), QStringLiteral("arrow.triangle.branch"), &items);
    items->addWidget(text(counted(qint64(summary.movingStackCount), QStringLiteral("local stack"), QStringLiteral("local stacks")),
                          Size::caption));
    items->addWidget(text(counted(summary.movingCommitCount, QStringLiteral("unique commit"), QStringLiteral("unique commits")),
                          Size::caption, Tone::secondary));
    if (summary.sharedCommitCount >= 1)
        items->addWidget(text(QString::number(summary.sharedCommitCount) + QStringLiteral(" shared"), Size::caption,
                              Tone::secondary));
    items->addStretch(1);
    row->addWidget(moves, 1, Qt::AlignTop);

    QWidget* follows = topologyColumn(QStringLiteral("Follows"), QStringLiteral("arrow.turn.down.right"), &items);
    items->addWidget(text(counted(qint64(summary.followingCommits.size()), QStringLiteral("dependent change"),
                                        QStringLiteral("dependent changes")),
                          Size::caption));
    const std::vector<JJCommit> merges = ls::mergesAmong(summary.followingCommits);
    // Names at most two merges so the column stays short. With five merges, two are named and the
    // line after them reads "3 more merges".
    for (size_t i = 0; i < merges.size() && i < 2; ++i)
        items->addWidget(nameLine(merges[i]));
    if (merges.size() > 2)
        items->addWidget(text(counted(qint64(merges.size() - 2), QStringLiteral("more merge"), QStringLiteral("more merges")),
                              Size::caption, Tone::secondary));
    if (!plan.affectedWorkspaces.empty())
        items->addWidget(text(counted(qint64(plan.affectedWorkspaces.size()), QStringLiteral("working copy"),
                                            QStringLiteral("working copies")),
                              Size::caption, Tone::secondary));
    items->addStretch(1);
    row->addWidget(follows, 1, Qt::AlignTop);

    QWidget* stays = topologyColumn(QStringLiteral("Stays"), QStringLiteral("lock"), &items);
    // Without listed dependencies the column falls back to a general line. Otherwise it follows
    // the same limit of two names and a count for the rest.
    if (plan.preservedDependencies.empty()) {
        items->addWidget(text(QStringLiteral("Protected history"), Size::caption));
    } else {
        for (size_t i = 0; i < plan.preservedDependencies.size() && i < 2; ++i)
            items->addWidget(nameLine(plan.preservedDependencies[i]));
        if (plan.preservedDependencies.size() > 2)
            items->addWidget(text(counted(qint64(plan.preservedDependencies.size() - 2), QStringLiteral("more input"),
                                                QStringLiteral("more inputs")),
                                  Size::caption, Tone::secondary));
    }
    items->addWidget(text(QStringLiteral("No new merge inputs"), Size::caption, Tone::secondary));
    items->addStretch(1);
    row->addWidget(stays, 1, Qt::AlignTop);
    box->setObjectName(QStringLiteral("topology"));
    return box;
}

// Collects the exact IDs, names and command behind the plan for the folded "Details" section.
// Nothing here feeds back into the run, as the execute button uses the stored plan.
QWidget* planDetails(const LocalStackUpdatePlan& plan)
{
    QVBoxLayout* layout = nullptr;
    QWidget* details = columnWidget(12, &layout);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(linked(QStringLiteral("Destination: ") + plan.destination.shortCommitID() + dot +
                                 plan.destination.summary(),
                             Size::caption));
    layout->addWidget(text(counted(qint64(plan.roots.size()), QStringLiteral("root"), QStringLiteral("roots")) + dot +
                               counted(qint64(plan.affectedCommits.size()), QStringLiteral("affected change"),
                                             QStringLiteral("affected changes")),
                           Size::caption, Tone::primary, false, true));

    QVBoxLayout* affectedLines = nullptr;
    QWidget* affected = columnWidget(4, &affectedLines);
    for (const JJCommit& c : plan.affectedCommits)
        affectedLines->addWidget(linked(c.shortChangeID() + dot + c.summary(), Size::caption));
    layout->addWidget(new FullRowDisclosureGroup(QStringLiteral("Affected changes"), affected));

    if (!plan.preservedDependencies.empty()) {
        QVBoxLayout* stayLines = nullptr;
        QWidget* stays = columnWidget(4, &stayLines);
        for (const JJCommit& c : plan.preservedDependencies)
            stayLines->addWidget(linked(ls::preservedLine(c), Size::caption));
        layout->addWidget(new FullRowDisclosureGroup(QStringLiteral("Stays in place"), stays));
    }

    layout->addWidget(text(QStringLiteral("Affected bookmarks: ") + plan.affectedBookmarkNames().join(QStringLiteral(", ")),
                           Size::caption, Tone::primary, false, true));
    QStringList workspaces;
    for (const JJWorkspace& w : plan.affectedWorkspaces)
        workspaces << w.name;
    layout->addWidget(text(QStringLiteral("Affected workspaces: ") + workspaces.join(QStringLiteral(", ")), Size::caption,
                           Tone::primary, false, true));
    ToneLabel* command = monospaced(plan.commandLine());
    command->setObjectName(QStringLiteral("commandLine"));
    command->setWordWrap(true);
    layout->addWidget(command);
    auto* copy = new QPushButton(QStringLiteral("Copy Command"));
    copy->setAutoDefault(false);
    // The handler keeps its own copy of the command, because the click may come long after the
    // plan reference passed to this function has ended.
    const QString line = plan.commandLine();
    QObject::connect(copy, &QPushButton::clicked, copy, [line] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(line);
    });
    layout->addWidget(copy, 0, Qt::AlignLeft);
    layout->addWidget(idLine(QStringLiteral("Based on operation "), receiptItems::shortOperationID(plan.operationID),
                             Size::caption));
    layout->addWidget(text(QStringLiteral("This does not fetch or push. Conflicts are not predicted."), Size::caption));
    return details;
}

} // namespace

QWidget* LocalStackUpdateSheet::buildPreview(const LocalStackUpdatePlan& plan)
{
    // Computed once and used for both the stack rows and the topology box, so their counts agree
    // with each other.
    const LocalStackRebaseSummary summary(plan);
    QVBoxLayout* layout = nullptr;
    QWidget* review = columnWidget(18, &layout);
    review->setObjectName(QStringLiteral("planReview"));
    if (replanned_) {
        ToneLabel* note = text(*replanned_, Size::callout, Tone::orange, false, true);
        note->setObjectName(QStringLiteral("replannedNote"));
        layout->addWidget(note);
    }
    ToneLabel* heading = text(ls::planHeading(plan), Size::headline, Tone::primary, true);
    heading->setObjectName(QStringLiteral("planHeading"));
    layout->addWidget(heading);

    QWidget* stacks = roundedBox(0.4, 10);
    auto* stackColumn = new QVBoxLayout(stacks);
    stackColumn->setContentsMargins(0, 0, 0, 0);
    stackColumn->setSpacing(0);
    for (const LocalStackRebaseSummary::Stack& stack : summary.stacks)
        stackColumn->addWidget(stackRow(stack));
    stacks->setObjectName(QStringLiteral("stackBox"));
    layout->addWidget(stacks);
    if (QWidget* held = buildHeldBack())
        layout->addWidget(held);

    layout->addWidget(topologySummary(plan, summary));

    // This warning concerns conflicts that already exist, so it appears even when the plan would
    // move nothing.
    if (const int conflicts = ls::existingConflictCount(plan); conflicts >= 1)
        layout->addWidget(warning(ls::existingConflictTitle(conflicts),
                                  QStringLiteral("Rebasing may change these conflicts or introduce new ones.")));
    // Remote bookmarks on the planned commits matter only if those commits will be rewritten, so a
    // plan without changes gives no warning.
    if (plan.hasChanges() && plan.publishedCommitCount() >= 1)
        layout->addWidget(warning(QStringLiteral("Published history will change"),
                                  ls::publishedHistoryDetail(plan.publishedCommitCount())));

    auto* details = new FullRowDisclosureGroup(QStringLiteral("Details"), planDetails(plan));
    setSize(details->labelWidget(), Size::callout);
    details->setObjectName(QStringLiteral("details"));
    layout->addWidget(details);
    return review;
}

// Uses the displayed sentences as the key, so a new name or reason counts as a change, while a
// difference that the user cannot see does not. The chooser and the preview both add it to their
// own keys.
QString LocalStackUpdateSheet::heldBackKey() const
{
    QString key;
    for (const LocalStackOffer::HeldBack& held : viewModel_->board().localStackOffer().heldBack)
        key += ls::heldBackLine(held) + QChar(0x1f);
    return key;
}

QWidget* LocalStackUpdateSheet::buildHeldBack() const
{
    const auto& heldBack = viewModel_->board().localStackOffer().heldBack;
    // Null tells the callers to leave the block out, so no heading stands above an empty list. The
    // chooser and the preview each build their own copy.
    if (heldBack.empty())
        return nullptr;
    QVBoxLayout* layout = nullptr;
    QWidget* block = columnWidget(6, &layout);
    block->setObjectName(QStringLiteral("heldBack"));
    layout->addWidget(symbolLabel(QStringLiteral("lock"), ls::heldBackHeading(), Tone::secondary, Size::subheadline));
    for (const LocalStackOffer::HeldBack& held : heldBack) {
        ToneLabel* line = text(ls::heldBackLine(held), Size::callout, Tone::secondary, false, true);
        line->setObjectName(QStringLiteral("heldBackLine"));
        line->setToolTip(plainTooltip(held.tip.changeID));
        layout->addWidget(line);
    }
    return block;
}

// --- Receipt ------------------------------------------------------------------------------------------

QWidget* LocalStackUpdateSheet::buildReceipt(const LocalStackUpdateReceipt& receipt)
{
    QVBoxLayout* layout = nullptr;
    QWidget* region = columnWidget(18, &layout);
    region->setObjectName(QStringLiteral("receipt"));
    const ls::Headline headline = ls::receiptHeadline(receipt);
    // The tone follows from the symbol that receiptHeadline chose, so success is not judged a
    // second time here: the check mark is plain and the triangle orange.
    QWidget* head = symbolLabel(headline.symbol, headline.text,
                                headline.symbol == QLatin1String("checkmark.circle") ? Tone::primary : Tone::orange,
                                Size::headline, true);
    head->setObjectName(QStringLiteral("headline"));
    layout->addWidget(head);

    for (const QString& changeID : receipt.conflictedChangeIDs) {
        ToneLabel* name = text(ls::conflictedChangeName(changeID, viewModel_->repoState().get()));
        name->setObjectName(QStringLiteral("conflictedChange"));
        layout->addWidget(name);
        // Keeps the label with its change ID, so renderRegion can rewrite the name later when the
        // repository state offers a better one than the shortened ID.
        conflictNames_.emplace_back(changeID, name);
    }
    for (const ConflictedWorkingCopy& copy : receipt.conflictedWorkingCopies)
        layout->addWidget(text(CommandNotices::workingCopyConflicted(copy.workspace, copy.paths), Size::body,
                               Tone::orange, false, true));

    // Only the workspaces jj still calls stale: Kelvo brought the others up to date after the run.
    QStringList others;
    // A name must pass two tests: it is not the window's selected workspace, and it is still
    // listed as stale. If the run affected a, b and c, with a selected and only b stale, the
    // warning names b alone.
    for (const QString& name : ls::otherWorkspaces(receipt.affectedWorkspaceNames, viewModel_->selectedWorkspaceName()))
        if (viewModel_->workspacesLeftStale().contains(name))
            others.append(name);
    if (!others.isEmpty())
        layout->addWidget(warning(QStringLiteral("Other working directories need refreshing"), ls::refreshDetail(others)));
    if (!receipt.succeeded())
        layout->addWidget(text(QStringLiteral("Inspect the result before retrying. No automatic rollback was performed."),
                               Size::body, Tone::secondary));

    QVBoxLayout* lines = nullptr;
    QWidget* details = columnWidget(8, &lines);
    lines->setContentsMargins(0, 8, 0, 0);
    // The command's error and the verification warnings come before the operation IDs, so opening
    // "Details" after a failed run shows the cause first.
    if (receipt.commandError)
        lines->addWidget(text(*receipt.commandError, Size::caption, Tone::red, false, true));
    for (const QString& w : receipt.verificationWarnings)
        lines->addWidget(text(w, Size::caption, Tone::orange, false, true));
    lines->addWidget(idLine(QStringLiteral("Before: "), receiptItems::shortOperationID(receipt.beforeOperationID),
                            Size::caption));
    // The operation after the run is optional. Testing it first avoids reading an empty value, and
    // the line then says "unavailable" instead of being left out.
    lines->addWidget(idLine(QStringLiteral("After: "), receipt.afterOperationID
                                                        ? receiptItems::shortOperationID(*receipt.afterOperationID)
                                                        : QStringLiteral("unavailable"),
                            Size::caption));
    lines->addWidget(text(QString::fromUtf8("Receipt saved in Repo \u2192 Operation Log. Local recovery does not undo remote pushes."),
                          Size::caption, Tone::primary, false, true));
    auto* group = new FullRowDisclosureGroup(QStringLiteral("Details"), details);
    group->setObjectName(QStringLiteral("details"));
    layout->addWidget(group);
    return region;
}

} // namespace kelvo
