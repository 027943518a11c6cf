/*
 * Shows one region of the routing dialog at a time, chosen by the phase derived from the view
 * model's journaled results: the form, the preview of a plan, or the receipt of a run. The user's
 * choices live in form_; preview() sends them, the plan comes back through the journaled results,
 * and execute() asks for confirmation before that plan is sent. Signals and controls lead to
 * render(), which replaces the region only when its phase or content changed. While a command
 * runs, the sheet refuses to close, preview or execute.
 */
#include "app/sheets/FeatureInsertionSheet.h"
#include "app/receipts/OrderedAlert.h"
#include "app/shell/PlainText.h"

#include "app/links/CommitDescriptionText.h"
#include "app/receipts/CoordinatedRoutingReceiptView.h"
#include "app/receipts/FeatureAppendReceiptView.h"
#include "app/receipts/ReadOnlyReceiptViews.h"
#include "app/receipts/ReceiptBindings.h"
#include "app/receipts/ReceiptTexts.h"
#include "app/sheets/FullRowDisclosureGroup.h"
#include "app/sheets/SheetParts.h"
#include "app/viewmodel/RepoViewModel.h"

#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoPreview.h"

#include "ZUVer/base/Counted.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

using namespace sheetParts;
using routing::Phase;

namespace {

const QString dot = QString::fromUtf8(" \u00b7 ");
const QString arrow = QString::fromUtf8(" \u2192 ");

// The workspaces among those a run touched that jj calls stale after the window's last command.
QStringList staleAmong(const RepoViewModel& model, const QStringList& names)
{
    // The result follows the order of names, not that of the model: names a, b, c with c and a
    // stale give a, c.
    QStringList stale;
    for (const QString& name : names)
        if (model.workspacesLeftStale().contains(name))
            stale.append(name);
    return stale;
}

// Reduces workspaces to their names for the receipts whose plan holds whole JJWorkspace values.
QStringList staleAmong(const RepoViewModel& model, const std::vector<JJWorkspace>& workspaces)
{
    QStringList names;
    for (const JJWorkspace& workspace : workspaces)
        names.append(workspace.name);
    return staleAmong(model, names);
}

// Returns a widget without a parent, and its column through layout, which must not be null. The
// caller has to place the widget in a layout or container that takes ownership of it; the column
// can be filled before that.
QWidget* columnWidget(int spacing, QVBoxLayout** layout)
{
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    *layout = column;
    return widget;
}

CommitDescriptionText* linked(const QString& value, Size size = Size::body)
{
    auto* label = new CommitDescriptionText(value);
    setSize(label, size, size == Size::headline);
    return label;
}

// Gives a plan or record as one string, which renderRegion compares to tell whether the content on
// show has changed.
QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// takeAt hands over the layout item but not its widget, so both are deleted. An item without a
// widget yields null, which delete accepts. The widgets go at once, so a row must not be cleared
// while one of its own signals is still running.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The form takes the routing seeds in the initializer list, because the first showEvent clears
// them in the view model. The frame, busy row and footer are made once here and later only shown,
// hidden or relabelled; the region is the part that render() replaces.
FeatureInsertionSheet::FeatureInsertionSheet(RepoViewModel* viewModel, QWidget* parent)
    : QDialog(parent)
    , viewModel_(viewModel)
    , form_(routing::seededForm(viewModel->routingSeedChangeIDs(), viewModel->routingSeedBookmark(),
                                viewModel->routingSeedAfter()))
{
    setWindowTitle(QStringLiteral("Move to Feature"));
    setFixedSize(720, 600);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(12);
    outer->addWidget(text(QStringLiteral("Move to Feature"), Size::title, Tone::primary, true, false, false));
    outer->addWidget(text(QString::fromUtf8("Move\u2014not copy\u2014finished work into a feature while retaining it in "
                                            "the environment. Publishing remains separate."),
                          Size::body, Tone::secondary));

    // Only the column scrolls. The busy row and the footer sit outside the scroll area, so they
    // stay in view beside a long preview.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* body = columnWidget(10, &column_);
    error_ = text(QString(), Size::body, Tone::red, false, true);
    error_->setObjectName(QStringLiteral("mutationError"));
    replannedNote_ = text(QString(), Size::callout, Tone::orange, false, true);
    replannedNote_->setObjectName(QStringLiteral("replannedNote"));
    replannedNote_->hide();
    column_->addWidget(replannedNote_);
    column_->addWidget(error_);
    // The stretch stays last and takes the spare height. The region is later inserted at index 0
    // and the note is moved back above it, so the finished column reads note, region, error,
    // stretch.
    column_->addStretch(1);
    scroll->setWidget(body);
    scroll_ = scroll;
    outer->addWidget(scroll, 1);

    busyRow_ = new QWidget(this);
    {
        auto* row = new QHBoxLayout(busyRow_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QProgressBar;
        // With minimum and maximum both 0, Qt draws a busy indicator instead of a share of work
        // done.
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

    footer_ = new QWidget(this);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    close_ = new QPushButton(QStringLiteral("Close"), footer_);
    footer->addWidget(close_);
    footer->addStretch(1);
    changeSelection_ = new QPushButton(QStringLiteral("Change Selection"), footer_);
    execute_ = new QPushButton(footer_);
    previewAgain_ = new QPushButton(QStringLiteral("Preview Again"), footer_);
    preview_ = new QPushButton(QStringLiteral("Preview Routing"), footer_);
    for (QPushButton* b : {close_, changeSelection_, execute_, previewAgain_, preview_}) {
        // Push buttons in a QDialog are auto-default, so Return would press whichever of them has
        // the focus. This is turned off because renderFooter names the default button for each
        // phase itself.
        b->setAutoDefault(false);
        // Close already stands to the left of the stretch; the others follow on the right in the
        // order of this list.
        if (b != close_)
            footer->addWidget(b);
    }
    outer->addWidget(footer_);

    connect(close_, &QPushButton::clicked, this, &FeatureInsertionSheet::reject);
    connect(preview_, &QPushButton::clicked, this, [this] { preview(); });
    connect(previewAgain_, &QPushButton::clicked, this, [this] { preview(); });
    connect(changeSelection_, &QPushButton::clicked, this, [this] {
        // The phase is read before the results change, since it is derived from them. Only the
        // plan of that phase is dropped, and form_ is left alone, so the user's choices are still
        // there when the form comes back.
        const Phase p = phase();
        viewModel_->setJournaled([p](RepoViewModel::JournaledResults& j) {
            if (p == Phase::coordinatedPreview)
                j.coordinatedRoutingPlan.reset();
            else if (p == Phase::appendPreview)
                j.featureAppendPlan.reset();
            else if (p == Phase::insertionPreview)
                j.featureInsertionPlan.reset();
        });
    });
    connect(execute_, &QPushButton::clicked, this, &FeatureInsertionSheet::execute);

    // Each signal stands for something render() reads: the results behind the phase, the running
    // command, the error, the repository state, the board's bookmarks and the busy text. They
    // share one signature, which lets a single loop hold them. A new input to render() needs its
    // signal here, or the sheet goes on showing the old value.
    for (auto signal : {&RepoViewModel::journaledResultsChanged, &RepoViewModel::isMutatingChanged,
                        &RepoViewModel::mutationErrorChanged, &RepoViewModel::repoStateChanged,
                        &RepoViewModel::boardChanged, &RepoViewModel::mutationLabelChanged})
        connect(viewModel_, signal, this, &FeatureInsertionSheet::render);
    // Builds the first region from whatever the results hold now, so the sheet need not begin with
    // the form.
    render();
}

// --- State ------------------------------------------------------------------------------------------

Phase FeatureInsertionSheet::phase() const
{
    // Derived afresh on each call. regionPhase_ only remembers what was last drawn and must not be
    // used in its place.
    return routing::phase(viewModel_->journaledResults());
}

// The refused plan is compared by value with the plan on show. A preview that brings a different
// plan can therefore be executed without anyone clearing refusedAppend_ or refusedInsertion_,
// while one that brings an equal plan still counts as refused. Coordinated routing falls under the
// default, because runApproved takes its plan out of the results before the run.
bool FeatureInsertionSheet::previewRefused() const
{
    const auto& r = viewModel_->journaledResults();
    switch (phase()) {
    case Phase::appendPreview:
        return refusedAppend_ && r.featureAppendPlan && *refusedAppend_ == *r.featureAppendPlan;
    case Phase::insertionPreview:
        return refusedInsertion_ && r.featureInsertionPlan && *refusedInsertion_ == *r.featureInsertionPlan;
    default:
        return false;
    }
}

// The result depends on the mode, through features(), and on the chosen feature, but not on which
// commits are ticked.
std::vector<JJCommit> FeatureInsertionSheet::candidates() const
{
    return routing::candidates(viewModel_->repoState().get(), features(), form_.bookmark);
}

std::vector<JJCommit> FeatureInsertionSheet::compositions() const
{
    return routing::compositions(viewModel_->repoState().get());
}

// The mode is an input too, so the features offered while appending can differ from those offered
// while inserting.
QList<Bookmark> FeatureInsertionSheet::features() const
{
    return routing::features(viewModel_->repoState().get(), viewModel_->board().mutableBookmarks, form_.appending);
}

// Unlike the other lists, this one also takes the ticked commits into account, so a tick can
// change the insertion points. That is why refreshForm fills the anchor picker again on each pass.
std::vector<JJCommit> FeatureInsertionSheet::anchors() const
{
    return routing::insertionPoints(viewModel_->repoState().get(), features(), form_.bookmark, form_.selected);
}

// Candidates are searched first, so a change present in both lists gives its candidate box. The
// result is null when neither list shows the change, and also when the form is off screen, because
// renderRegion empties both maps with it.
QCheckBox* FeatureInsertionSheet::commitToggle(const QString& changeID) const
{
    if (const auto it = candidateBoxes_.find(changeID); it != candidateBoxes_.end())
        return it->second;
    if (const auto it = compositionBoxes_.find(changeID); it != compositionBoxes_.end())
        return it->second;
    return nullptr;
}

// --- Dismissal and appearance -------------------------------------------------------------------------

void FeatureInsertionSheet::reject()
{
    // A command under way keeps the sheet in sight, also against Escape.
    if (viewModel_->isMutating())
        return;
    QDialog::reject();
}

// Closing by the window frame arrives as an event, so the check in reject() is repeated here.
// Ignoring the event is what keeps the window open.
void FeatureInsertionSheet::closeEvent(QCloseEvent* event)
{
    if (viewModel_->isMutating()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// QDialog sends both accept() and reject() through done(), so the clean-up belongs here. An open
// confirmation is rejected first, which for a routing question also withdraws approved_. The view
// model's flag comes down last, after the dialog itself has finished.
void FeatureInsertionSheet::done(int result)
{
    if (confirmation_)
        confirmation_->reject();
    QDialog::done(result);
    viewModel_->closeSheet(RepoViewModel::Sheet::featureInsertion);
}

void FeatureInsertionSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt can deliver further show events, for instance when a minimised window comes back.
    // Clearing the error then would wipe a message the user may still have to read, so this part
    // runs on the first one only.
    if (appeared_)
        return;
    appeared_ = true;
    // The seeds serve one opening only; the sheet keeps what it took over.
    viewModel_->setMutationError(std::nullopt);
    viewModel_->clearRoutingSeeds();
}

// --- Actions ------------------------------------------------------------------------------------------

QFuture<void> FeatureInsertionSheet::preview()
{
    // Nothing is sent while another command runs, and the caller still gets a finished future it
    // can wait on.
    if (viewModel_->isMutating())
        return QtFuture::makeReadyFuture();
    // The note described the plan that is about to be replaced. replanFrom_ must survive this
    // point, because replanIfOutOfDate sets it just before calling here.
    replanned_.reset();
    // The sheet is the context of the continuation, so it runs in the sheet's thread and is
    // dropped if the sheet is destroyed first.
    pending_ = viewModel_->send(routing::previewCommand(form_)).then(this, [this] {
        // Set only when an out-of-date refusal started this preview. The first plan found, in this
        // order, is compared with the shape the user had approved. If the preview brought no plan,
        // replanned_ stays empty and no note appears.
        if (replanFrom_) {
            const auto& r = viewModel_->journaledResults();
            if (r.coordinatedRoutingPlan)
                replanned_ = routing::replannedText(*replanFrom_, routing::shapeOf(*r.coordinatedRoutingPlan));
            else if (r.featureAppendPlan)
                replanned_ = routing::replannedText(*replanFrom_, routing::shapeOf(r.featureAppendPlan->topology));
            else if (r.featureInsertionPlan)
                replanned_ = routing::replannedText(*replanFrom_, routing::shapeOf(*r.featureInsertionPlan));
        }
        // Cleared even when no plan came back, so that a later preview by hand is not compared
        // with an old approval.
        replanFrom_.reset();
        render();
    });
    // Drawn without waiting for the command, so the old note disappears at once.
    render();
    return pending_;
}

void FeatureInsertionSheet::execute()
{
    if (viewModel_->isMutating())
        return;
    const auto& r = viewModel_->journaledResults();
    switch (phase()) {
    case Phase::coordinatedPreview:
        // Routing has a question of its own because its plan leaves the results before the run.
        // The two cases below keep theirs in place and use it afterwards to recognise a refusal.
        confirmRouting();
        return;
    case Phase::appendPreview: {
        // The plan is copied now: what the user confirms is what was shown when they pressed.
        const FeatureAppendPlan plan = *r.featureAppendPlan;
        confirm(QStringLiteral("Append selected work to ") + plan.topology.bookmarkName + QStringLiteral("?"),
                routing::confirmationMessage(plan), QStringLiteral("Append Selected Work"), [this, plan] {
                    pending_ = viewModel_->send(RepoCommand::ExecuteFeatureAppend{plan}).then(this, [this, plan] {
                        // Still shown after the run: refused before anything was written.
                        const auto& now = viewModel_->journaledResults().featureAppendPlan;
                        // Three things must hold: a plan is still there, it equals the confirmed
                        // one, and an error is set. If another preview replaced the plan in the
                        // meantime, the error is not pinned on the new one.
                        if (now && *now == plan && viewModel_->mutationError()) {
                            // Recorded before the replanning, which may send a new preview. For an
                            // error of another kind replanIfOutOfDate returns at once, and this
                            // mark alone makes the footer offer Preview Again.
                            refusedAppend_ = plan;
                            replanIfOutOfDate(routing::shapeOf(plan.topology));
                        }
                        render();
                    });
                });
        return;
    }
    case Phase::insertionPreview: {
        const FeatureInsertionPlan plan = *r.featureInsertionPlan;
        confirm(QStringLiteral("Move selected work into ") + plan.bookmarkName + QStringLiteral("?"),
                routing::confirmationMessage(plan), QStringLiteral("Move Selected Work"), [this, plan] {
                    pending_ =
                        viewModel_->send(RepoCommand::ExecuteFeatureInsertion{plan}).then(this, [this, plan] {
                            const auto& now = viewModel_->journaledResults().featureInsertionPlan;
                            if (now && *now == plan && viewModel_->mutationError()) {
                                refusedInsertion_ = plan;
                                // An append plan carries a plan of this type as its topology; here
                                // the plan itself supplies the shape.
                                replanIfOutOfDate(routing::shapeOf(plan));
                            }
                            render();
                        });
                });
        return;
    }
    // The form and the receipts have no plan waiting, so a call in those phases does nothing.
    default:
        return;
    }
}

void FeatureInsertionSheet::confirm(const QString& title, const QString& message, const QString& button,
                                    std::function<void()> run)
{
    // One question at a time: while one is open, a further request is ignored, and the open
    // question keeps the plan it was made for.
    if (confirmation_)
        return;
    confirmation_ = new OrderedAlert(title, message, {QStringLiteral("Cancel"), button}, this);
    confirmation_->setObjectName(QStringLiteral("moveConfirmation"));
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // Button 1 is the confirm button, since Cancel comes first in the list. This sets its state
    // for the moment of opening, and render() keeps it in step with the running command from then
    // on.
    confirmation_->button(1)->setEnabled(!viewModel_->isMutating());
    connect(confirmation_, &OrderedAlert::buttonPressed, this, [this, run] {
        // A command that began while the question was open wins; the plan then needs a new preview.
        if (viewModel_->isMutating())
            return;
        run();
        // run() has only started the command; drawing again here brings the sheet up to date
        // before its result arrives.
        render();
    });
    // open() returns at once, so the answer comes through the signals connected above, and those
    // connections have to be made first.
    confirmation_->open();
}

void FeatureInsertionSheet::confirmRouting()
{
    const auto& plan = viewModel_->journaledResults().coordinatedRoutingPlan;
    // Without a plan there is nothing to ask. With a question already open, returning here keeps
    // approved_ equal to the plan that question shows.
    if (!plan || confirmation_)
        return;
    // A copy, so a change of the results while the question is open cannot alter what is being
    // confirmed. runApproved uses it up, and a rejected question drops it.
    approved_ = *plan;
    // The alert the receipts use: Cancel first on every desktop style, and the confirm button
    // follows the running command while the alert is open.
    confirmation_ = new OrderedAlert(QStringLiteral("Route work and repair attachments?"),
                                     routing::confirmationMessage(*approved_),
                                     {QStringLiteral("Cancel"), QStringLiteral("Route and Repair")}, this);
    confirmation_->setObjectName(QStringLiteral("routingConfirmation"));
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_->button(1)->setEnabled(!viewModel_->isMutating());
    // Once the question is rejected, runApproved finds no approval and sends nothing. Closing the
    // sheet over an open question takes this path as well, because done() rejects it.
    connect(confirmation_, &QDialog::rejected, this, [this] { approved_.reset(); });
    connect(confirmation_, &OrderedAlert::buttonPressed, this, [this] { runApproved(); });
    confirmation_->open();
}

void FeatureInsertionSheet::runApproved()
{
    // A press without an approval, or while another command runs, starts nothing.
    if (!approved_ || viewModel_->isMutating())
        return;
    const CoordinatedFeatureRoutingPlan plan = *approved_;
    // The approval is spent before anything is sent, so one confirmation starts at most one run.
    // The local copy carries the plan on into the timer and the command.
    approved_.reset();
    // With its plan gone from the results, the sheet leaves the preview before the run begins. A
    // refusal can then no longer be recognised by a plan that is still there, so the continuation
    // below looks for a missing record instead.
    viewModel_->setJournaled([](RepoViewModel::JournaledResults& j) { j.coordinatedRoutingPlan.reset(); });
    // Checked again when the send starts: a command that began meanwhile wins, and the form then
    // asks for a fresh preview.
    QTimer::singleShot(0, this, [this, plan] {
        if (viewModel_->isMutating())
            return;
        pending_ = viewModel_->send(RepoCommand::ExecuteCoordinatedRouting{plan}).then(this, [this, plan] {
            // A record means there is a receipt to show, whatever the error says. Only an error
            // without a record can lead to a new plan.
            if (!viewModel_->journaledResults().coordinatedRoutingRecord && viewModel_->mutationError())
                replanIfOutOfDate(routing::shapeOf(plan));
            render();
        });
    });
}

void FeatureInsertionSheet::replanIfOutOfDate(const routing::PlanShape& approved)
{
    const std::optional<QString> error = viewModel_->mutationError();
    // The text of the error decides. Any other refusal keeps its message in view and leaves it to
    // the user to preview again. A running command also stops here, because preview() would return
    // early and leave replanFrom_ set for some later, unrelated preview.
    if (!error || !routing::isOutOfDateRefusal(*error) || viewModel_->isMutating())
        return;
    // The refusal is not shown: the new plan takes its place, with what it does differently.
    viewModel_->setMutationError(std::nullopt);
    // Must be set before the call, because the continuation in preview() compares the new plan
    // with it and then clears it.
    replanFrom_ = approved;
    preview();
}

// --- Rendering ----------------------------------------------------------------------------------------

void FeatureInsertionSheet::render()
{
    // The phase is read once, so that region and footer are drawn for the same one. The region has
    // to come before the note is placed, since a new region goes in at index 0 and pushes the note
    // down.
    const Phase p = phase();
    renderRegion(p);
    // The note tells how a new plan differs from the approved one, so it is kept only beside a
    // preview that can still be executed.
    if (!routing::isPreview(p) || previewRefused())
        replanned_.reset();
    replannedNote_->setText(replanned_.value_or(QString()));
    replannedNote_->setVisible(replanned_.has_value());
    // After a rebuild the region is at 0 and the note at 1; taking the note out and inserting it
    // at 0 puts it on top again. On other passes it is already there and the layout is left alone.
    if (column_->indexOf(replannedNote_) != 0) {
        column_->removeWidget(replannedNote_);
        column_->insertWidget(0, replannedNote_);
    }
    const auto& error = viewModel_->mutationError();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    const bool mutating = viewModel_->isMutating();
    // Disables the whole column, so the choices in the form cannot change under a running command.
    scroll_->setEnabled(!mutating);
    if (confirmation_)
        confirmation_->button(1)->setEnabled(!mutating);
    renderFooter(p);
    busyRow_->setVisible(mutating);
    busyText_->setText(viewModel_->mutationLabel().value_or(QString::fromUtf8("Working\u2026")));
}

void FeatureInsertionSheet::renderFooter(Phase p)
{
    // Disabling the parent covers the buttons without touching their own enabled state, which is
    // set below from what the form allows.
    footer_->setEnabled(!viewModel_->isMutating());
    // The pass starts with these buttons hidden and none of them default, so the branches only
    // name what their phase adds. Close is left out because it is offered in every phase. A phase
    // that matches no branch, such as a receipt, is left with Close alone.
    for (QPushButton* b : {changeSelection_, execute_, previewAgain_, preview_}) {
        b->setVisible(false);
        b->setDefault(false);
    }
    if (routing::isPreview(p)) {
        changeSelection_->setVisible(true);
        // A refused plan is not offered for execution again. Preview Again takes over the place
        // and the default of the execute button, while Change Selection stays available.
        if (previewRefused()) {
            previewAgain_->setVisible(true);
            previewAgain_->setEnabled(routing::canPreview(form_));
            previewAgain_->setDefault(true);
        } else {
            execute_->setText(routing::executeTitle(p));
            execute_->setVisible(true);
            execute_->setDefault(true);
        }
    } else if (p == Phase::form) {
        preview_->setVisible(true);
        preview_->setEnabled(routing::canPreview(form_));
        preview_->setDefault(true);
    }
}

void FeatureInsertionSheet::renderRegion(Phase p)
{
    const auto& r = viewModel_->journaledResults();
    // The key stands for the content of the region within its phase. Signals that change neither
    // leave the region standing, along with any disclosure group the user has opened. The form
    // keeps an empty key, because refreshForm updates it in place.
    QString key;
    switch (p) {
    case Phase::coordinatedOutcome:
        key = r.coordinatedRoutingRecord->id.toString() + compactJson(r.coordinatedRoutingRecord->toJson());
        break;
    case Phase::coordinatedPreview:
        key = compactJson(r.coordinatedRoutingPlan->toJson());
        break;
    case Phase::appendOutcome:
        key = r.featureAppendRecord->id.toString() + compactJson(r.featureAppendRecord->toJson());
        break;
    case Phase::insertionOutcome:
        key = compactJson(r.featureInsertionReceipt->toJson());
        break;
    case Phase::appendPreview:
        key = compactJson(r.featureAppendPlan->toJson());
        break;
    case Phase::insertionPreview:
        key = compactJson(r.featureInsertionPlan->toJson());
        break;
    case Phase::form:
        break;
    }
    // Rebuilds on the first pass, on a change of phase, and when a new plan or record arrives
    // within the same phase. From form to form the key is empty both times, so the pickers and
    // check boxes survive.
    if (!regionPhase_ || *regionPhase_ != p || key != regionKey_) {
        // The form's widgets go away with the region, so the pointers and maps to them are cleared
        // first; refreshForm reads a null mode_ as "no form". The two list keys must be cleared as
        // well: with the old key kept, the next form would take its new, empty rows for up to date
        // and show no commits. form_ itself keeps the user's choices.
        if (regionPhase_ == Phase::form && p != Phase::form) {
            mode_ = feature_ = anchor_ = nullptr;
            anchorRow_ = repairBox_ = nullptr;
            repairing_ = nullptr;
            candidateRows_ = compositionRows_ = nullptr;
            noCandidates_ = noCompositions_ = nullptr;
            candidatesKey_.clear();
            compositionsKey_.clear();
            candidateBoxes_.clear();
            compositionBoxes_.clear();
        }
        if (region_) {
            column_->removeWidget(region_);
            // Hidden at once, because deleteLater waits for the event loop and the old region
            // would otherwise stay visible beside the new one. It is not deleted directly, since
            // this pass may have been set off by a widget inside it.
            region_->hide();
            region_->deleteLater();
        }
        switch (p) {
        case Phase::coordinatedOutcome:
            region_ = buildCoordinatedReceipt();
            break;
        case Phase::coordinatedPreview:
            region_ = buildCoordinatedPreview(*r.coordinatedRoutingPlan);
            break;
        case Phase::appendOutcome:
            region_ = buildAppendReceipt();
            break;
        case Phase::insertionOutcome:
            region_ = buildInsertionReceipt(*r.featureInsertionReceipt);
            break;
        case Phase::appendPreview:
            region_ = buildPlanPreview(r.featureAppendPlan->topology, &*r.featureAppendPlan);
            break;
        case Phase::insertionPreview:
            region_ = buildPlanPreview(*r.featureInsertionPlan, nullptr);
            break;
        case Phase::form:
            region_ = buildForm();
            break;
        }
        regionPhase_ = p;
        regionKey_ = key;
        region_->setProperty("phase", routing::phaseName(p));
        column_->insertWidget(0, region_);
        region_->show();
    }
    // The form stays in place over many passes and is brought in line with form_ on each of them.
    // The other regions are complete once they are built.
    if (p == Phase::form)
        refreshForm();
}

// --- The form -----------------------------------------------------------------------------------------

QWidget* FeatureInsertionSheet::buildForm()
{
    // Creates the controls empty. refreshForm runs later in the same pass of renderRegion and
    // fills them from form_, so no choice is read or set here.
    QVBoxLayout* layout = nullptr;
    QWidget* formWidget = columnWidget(10, &layout);
    formWidget->setObjectName(QStringLiteral("routingForm"));

    auto* pickers = new QFormLayout;
    pickers->setContentsMargins(0, 0, 0, 0);
    mode_ = new QComboBox;
    mode_->addItems({QStringLiteral("Insert before existing tip"), QStringLiteral("Append after tip")});
    mode_->setAccessibleName(QStringLiteral("Routing mode"));
    pickers->addRow(QStringLiteral("Routing mode"), mode_);
    layout->addLayout(pickers);
    // Connected only after the items are in: the first item added to an empty combo box becomes
    // current, and the handler would answer that by clearing the feature and the insertion point,
    // seeds included.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index 1 is "Append after tip". The lists of features and insertion points depend on the
        // mode, so both choices are dropped, while the ticked commits stay.
        form_.appending = index == 1;
        form_.bookmark.clear();
        form_.after.clear();
        render();
    });

    layout->addWidget(text(QStringLiteral("Finished commits (loaded, unbookmarked work)"), Size::headline, Tone::primary, true));
    noCandidates_ = text(QStringLiteral("No eligible loaded commits."), Size::body, Tone::secondary);
    layout->addWidget(noCandidates_);
    QWidget* candidates = columnWidget(4, &candidateRows_);
    layout->addWidget(candidates);

    auto* featureForm = new QFormLayout;
    featureForm->setContentsMargins(0, 0, 0, 0);
    feature_ = new QComboBox;
    feature_->setAccessibleName(QStringLiteral("Feature bookmark"));
    featureForm->addRow(QStringLiteral("Feature bookmark"), feature_);
    layout->addLayout(featureForm);
    connect(feature_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Commits the new feature already holds are no longer offered; they leave the choice too.
        std::set<QString> offeredBefore;
        // Must run before form_.bookmark changes, as candidates() reads it. With a, b, c offered
        // before and a, c after, b is what remains in the set and the only one unticked. A
        // selected commit that was in neither list, such as a seed, stays selected. The explicit
        // this-> is needed because a local widget in buildForm has the same name as the method.
        for (const JJCommit& c : this->candidates())
            offeredBefore.insert(c.changeID);
        // The first entry, "Choose a feature", carries an empty string as its data, so picking it
        // clears the bookmark just as index -1 does.
        form_.bookmark = index < 0 ? QString() : feature_->itemData(index).toString();
        for (const JJCommit& c : this->candidates())
            offeredBefore.erase(c.changeID);
        for (const QString& changeID : offeredBefore)
            form_.selected.erase(changeID);
        // An insertion point is an ancestor of one particular feature tip, so it does not carry
        // over to another feature.
        form_.after.clear();
        render();
    });

    anchorRow_ = new QWidget;
    auto* anchorForm = new QFormLayout(anchorRow_);
    anchorForm->setContentsMargins(0, 0, 0, 0);
    anchor_ = new QComboBox;
    anchor_->setAccessibleName(QStringLiteral("Insert after"));
    // Commit labels can be long. Sizing the picker by 30 characters instead of by its entries
    // keeps it from widening the column, which has no horizontal scroll bar.
    anchor_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    anchor_->setMinimumContentsLength(30);
    anchorForm->addRow(QStringLiteral("Insert after"), anchor_);
    layout->addWidget(anchorRow_);
    connect(anchor_, &QComboBox::currentIndexChanged, this, [this](int index) {
        form_.after = index < 0 ? QString() : anchor_->itemData(index).toString();
        render();
    });

    repairing_ = new QCheckBox(QStringLiteral("Repair missing attachments explicitly"));
    layout->addWidget(repairing_);
    // Only the switch changes. The compositions ticked in form_.repairs are kept, so they are
    // ticked again when the box is turned back on.
    connect(repairing_, &QCheckBox::toggled, this, [this](bool on) {
        form_.repairing = on;
        render();
    });
    QVBoxLayout* repairLayout = nullptr;
    repairBox_ = columnWidget(6, &repairLayout);
    repairLayout->addWidget(text(QStringLiteral("Choose existing compositions to repair; none are inferred. The preview "
                                                "must preserve every consumer, not only the working copy."),
                                 Size::caption));
    noCompositions_ = text(QStringLiteral("No eligible loaded merges. Expand history to load the intended composition."),
                           Size::body, Tone::secondary);
    repairLayout->addWidget(noCompositions_);
    QWidget* compositionList = columnWidget(4, &compositionRows_);
    repairLayout->addWidget(compositionList);
    layout->addWidget(repairBox_);

    layout->addWidget(text(QStringLiteral("Select one contiguous chain. Working copies, protected rewrites, and creation "
                                          "of new compositions are not supported. Append can preserve a protected "
                                          "feature tip but must not rewrite protected descendants. Insertion points "
                                          "are loaded ancestors; expand the feature's history if needed. The preview "
                                          "validates complete scope beyond loaded history."),
                           Size::caption, Tone::secondary));
    return formWidget;
}

void FeatureInsertionSheet::refreshForm()
{
    // mode_ is null when no form is on screen. The other controls are made and forgotten together
    // with it, so this one test covers them all.
    if (!mode_)
        return;
    // Refilling lists and pickers must never read as the user's choice.
    {
        const QSignalBlocker blocker(mode_);
        mode_->setCurrentIndex(form_.appending ? 1 : 0);
    }

    // Serves both lists of check boxes: rows are rebuilt only when the commits or their labels
    // changed, then the ticks are set from chosen. The connections keep chosen by reference beyond
    // this call, so it must be a set that lives as long as the sheet, as form_.selected and
    // form_.repairs do.
    const auto fillToggles = [this](const std::vector<JJCommit>& commits, QVBoxLayout* rows, QString& key,
                                    std::map<QString, QCheckBox*>& boxes, std::set<QString>& chosen) {
        // The separator keeps neighbouring entries apart: without it, "ab" and "c" would give the
        // same key as "a" and "bc". An empty list gives an empty key, which matches the cleared
        // key of a new form whose rows are empty too.
        QString now;
        for (const JJCommit& c : commits)
            now += c.changeID + routing::shortLabel(c) + QChar(0x1f);
        if (now != key) {
            key = now;
            clearLayout(rows);
            boxes.clear();
            for (const JJCommit& c : commits) {
                auto* box = new QCheckBox(literalButtonText(routing::shortLabel(c)));
                box->setToolTip(plainTooltip(c.changeID));
                rows->addWidget(box);
                box->show();
                boxes[c.changeID] = box;
                const QString changeID = c.changeID;
                connect(box, &QCheckBox::toggled, this, [this, changeID, &chosen](bool on) {
                    if (on)
                        chosen.insert(changeID);
                    else
                        chosen.erase(changeID);
                    // Leads back into this function while the box's own signal is still running.
                    // That works because a tick changes neither the commits nor their labels, so
                    // the key stays the same and the box is not deleted. Making either list depend
                    // on the ticks would break this.
                    render();
                });
            }
        }
        // Done on every pass, also for rows that were kept, because the set can change without a
        // click, as when choosing another feature unticks commits.
        for (const auto& [changeID, box] : boxes) {
            const QSignalBlocker blocker(box);
            box->setChecked(chosen.count(changeID) > 0);
        }
    };
    const std::vector<JJCommit> candidateList = candidates();
    fillToggles(candidateList, candidateRows_, candidatesKey_, candidateBoxes_, form_.selected);
    noCandidates_->setVisible(candidateList.empty());

    const auto fillPicker = [](QComboBox* picker, const QString& none, const QList<std::pair<QString, QString>>& options,
                               const QString& value) {
        // clear() moves the index to -1. Unblocked, that would reach the handlers of feature_ and
        // anchor_ and empty the very fields whose values are being shown.
        const QSignalBlocker blocker(picker);
        picker->clear();
        picker->addItem(none, QString());
        for (const auto& [label, data] : options)
            picker->addItem(label, data);
        // A value that names no option (a seed the lists do not offer) stays in the form unshown.
        picker->setCurrentIndex(value.isEmpty() ? 0 : picker->findData(value));
    };
    QList<std::pair<QString, QString>> featureOptions;
    for (const Bookmark& b : features())
        featureOptions.append({b.name, b.name});
    fillPicker(feature_, QStringLiteral("Choose a feature"), featureOptions, form_.bookmark);

    // An append goes after the feature's tip, so there is no insertion point to choose. The picker
    // is still refilled while hidden.
    anchorRow_->setVisible(!form_.appending);
    QList<std::pair<QString, QString>> anchorOptions;
    for (const JJCommit& c : anchors())
        anchorOptions.append({routing::shortLabel(c), c.changeID});
    fillPicker(anchor_, QStringLiteral("Choose an ancestor of the feature tip"), anchorOptions, form_.after);

    {
        const QSignalBlocker blocker(repairing_);
        repairing_->setChecked(form_.repairing);
    }
    repairBox_->setVisible(form_.repairing);
    const std::vector<JJCommit> compositionList = compositions();
    fillToggles(compositionList, compositionRows_, compositionsKey_, compositionBoxes_, form_.repairs);
    noCompositions_->setVisible(compositionList.empty());
}

// --- Previews and outcomes ----------------------------------------------------------------------------

QWidget* FeatureInsertionSheet::buildPlanPreview(const FeatureInsertionPlan& plan, const FeatureAppendPlan* append)
{
    // One builder for both modes. For an insertion append is null; for an append it is the whole
    // plan, and plan is its topology. The bookmark step and the attachment changes exist only in
    // the append.
    QVBoxLayout* layout = nullptr;
    QWidget* region = columnWidget(10, &layout);
    region->setObjectName(QStringLiteral("planPreview"));
    layout->addWidget(linked((append ? QStringLiteral("Append to") : QStringLiteral("Insert into")) + QLatin1Char(' ') +
                                 plan.bookmarkName + QStringLiteral(" after ") + plan.destination.shortChangeID() + dot +
                                 plan.destination.summary(),
                             Size::headline));
    if (append) {
        layout->addWidget(text(QStringLiteral("Two separate operations: move commits and update descendant edges, then "
                                              "advance ") +
                                   append->bookmarkAdvance.name +
                                   QStringLiteral(" to the moved tip. The original feature tip stays unchanged. "
                                                  "Conflicts or intervening work stop bookmark advancement."),
                               Size::body, Tone::primary, false, true));
        for (const FeatureAppendPlan::AttachmentChange& change : append->attachmentChanges)
            layout->addWidget(text(QStringLiteral("Composition ") + receiptItems::shortID(change.changeID) +
                                       QStringLiteral(": ") + receiptItems::joined(receiptItems::shortIDs(change.oldParentIDs)) +
                                       arrow + receiptItems::joined(receiptItems::shortIDs(change.expectedParentIDs)),
                                   Size::body, Tone::primary, false, true));
    }
    for (const JJCommit& c : plan.selected)
        layout->addWidget(linked(QStringLiteral("Move: ") + routing::shortLabel(c)));
    layout->addWidget(text(append ? QStringLiteral("The bookmark moves only after the first step is verified "
                                                   "conflict-free. This action is not atomic and does not "
                                                   "automatically resume after failure.")
                                  : QStringLiteral("The feature bookmark follows its existing tip. Source descendants "
                                                   "retain the feature through their environment."),
                           Size::body, Tone::primary, false, true));
    // An append's second step moves the feature bookmark onto the moved tip: that bookmark is
    // affected even when nothing the first step rewrites holds it.
    QStringList affectedBookmarks = plan.affectedBookmarkNames();
    // The name is added only if the first step does not list it already: affected bookmarks x with
    // f to advance become x and f, while x and f stay as they are.
    if (append && !append->bookmarkAdvance.name.isEmpty() && !affectedBookmarks.contains(append->bookmarkAdvance.name)) {
        affectedBookmarks << append->bookmarkAdvance.name;
    }
    layout->addWidget(text(QStringLiteral("Affected bookmarks: ") + receiptItems::joinedOrNone(affectedBookmarks),
                           Size::body, Tone::primary, false, true));
    QStringList workspaces;
    for (const JJWorkspace& w : plan.affectedWorkspaces)
        workspaces << w.name;
    layout->addWidget(text(QStringLiteral("Affected workspaces: ") + workspaces.join(QStringLiteral(", ")), Size::body,
                           Tone::primary, false, true));

    QVBoxLayout* affectedLines = nullptr;
    QWidget* affected = columnWidget(4, &affectedLines);
    for (const JJCommit& c : plan.affected)
        affectedLines->addWidget(linked(routing::shortLabel(c)));
    // The count is in the title, so the extent of the rewrite can be read while the group is
    // closed.
    layout->addWidget(new FullRowDisclosureGroup(
        counted(qint64(plan.affected.size()), QStringLiteral("affected change"), QStringLiteral("affected changes")),
        affected));
    if (!plan.otherAuthorsCommits.empty()) {
        QVBoxLayout* othersLines = nullptr;
        QWidget* others = columnWidget(2, &othersLines);
        others->setObjectName(QStringLiteral("otherAuthors"));
        othersLines->addWidget(text(receiptTexts::otherAuthorsHeadline(qsizetype(plan.otherAuthorsCommits.size())),
                                    Size::body, Tone::orange, true, true));
        for (const JJCommit& c : plan.otherAuthorsCommits)
            othersLines->addWidget(text(receiptTexts::otherAuthorRow(c), Size::body, Tone::orange, false, true));
        layout->addWidget(others);
    }

    QVBoxLayout* exactLines = nullptr;
    QWidget* exact = columnWidget(4, &exactLines);
    for (const JJCommit& c : plan.affected) {
        // Looked up by commit ID, although the line shows the change ID. A commit without an entry
        // keeps its current parents on the left and has nothing after the arrow.
        const auto expected = plan.expectedParents.find(c.commitID);
        exactLines->addWidget(text(c.shortChangeID() + QStringLiteral(": ") + receiptItems::joined(receiptItems::shortIDs(c.parents)) +
                                       arrow +
                                       (expected == plan.expectedParents.end()
                                            ? QString()
                                            : receiptItems::joined(receiptItems::shortIDs(expected->second))),
                                   Size::caption, Tone::primary, false, true));
    }
    exactLines->addWidget(text(QStringLiteral("Parent IDs describe pre-rewrite identities; moved changes retain change IDs."),
                               Size::caption, Tone::primary, false, true));
    ToneLabel* command = monospaced(plan.commandLine());
    // The column cannot scroll sideways, so a long command has to wrap to be readable in full.
    command->setWordWrap(true);
    command->setObjectName(QStringLiteral("commandLine"));
    exactLines->addWidget(command);
    // The target is named by its change ID because a rewrite in jj keeps that ID and gives the
    // commit a new commit ID, which does not exist yet at the time of the preview.
    if (append)
        exactLines->addWidget(text(QStringLiteral("Then move bookmark ") + append->bookmarkAdvance.name +
                                       QStringLiteral(" from exact revision ") +
                                       receiptItems::shortID(append->bookmarkAdvance.expectedOldCommitID) +
                                       QStringLiteral(" to the uniquely resolved rewritten change ") +
                                       receiptItems::shortID(append->bookmarkAdvance.targetChangeID) +
                                       QStringLiteral(". The new commit ID is resolved after step one."),
                                   Size::caption, Tone::primary, false, true));
    exactLines->addWidget(idLine(QStringLiteral("Based on operation "), receiptItems::shortOperationID(plan.operationID),
                                 Size::caption));
    layout->addWidget(new FullRowDisclosureGroup(QStringLiteral("Exact parent topology and command"), exact));

    // Nothing is said when no affected change is published, since a later push then has no remote
    // bookmark of theirs to rewrite.
    if (const int published = plan.publishedCommitCount(); published >= 1)
        layout->addWidget(text(counted(published, QStringLiteral("affected change carries"),
                                             QStringLiteral("affected changes carry")) +
                                   QStringLiteral(" remote bookmarks. Publishing afterward may rewrite remote history."),
                               Size::body, Tone::orange, false, true));
    // Kelvo brings every other workspace the run rewrites up to date itself; the receipt names any
    // that jj still calls stale afterwards.
    layout->addWidget(text(QStringLiteral("Conflicts are not predicted. Publish separately after reviewing the result."),
                           Size::caption, Tone::secondary, false, true));
    return region;
}

QWidget* FeatureInsertionSheet::buildInsertionReceipt(const LocalStackUpdateReceipt& receipt)
{
    QVBoxLayout* layout = nullptr;
    QWidget* region = columnWidget(10, &layout);
    region->setObjectName(QStringLiteral("insertionReceipt"));
    // succeeded() alone chooses the headline. Conflicts, the command's error and the verification
    // warnings are listed below it in either case, so a verified run can still show some of them.
    ToneLabel* headline = text(receipt.succeeded() ? QStringLiteral("Insertion verified")
                                                   : QStringLiteral("Insertion needs inspection"),
                               Size::headline, Tone::primary, true, true);
    headline->setObjectName(QStringLiteral("headline"));
    layout->addWidget(headline);
    layout->addWidget(text(counted(qint64(receipt.conflictedChangeIDs.size()), QStringLiteral("conflicted change"),
                                         QStringLiteral("conflicted changes")),
                           Size::body, Tone::primary, false, true));
    // Where the user meets the conflicts: each working copy the run left conflicted, with its files.
    for (const ConflictedWorkingCopy& copy : receipt.conflictedWorkingCopies)
        layout->addWidget(text(CommandNotices::workingCopyConflicted(copy.workspace, copy.paths), Size::body,
                               Tone::orange, false, true));
    if (receipt.commandError)
        layout->addWidget(text(*receipt.commandError, Size::body, Tone::red, false, true));
    for (const QString& w : receipt.verificationWarnings)
        layout->addWidget(text(w, Size::body, Tone::orange, false, true));
    layout->addWidget(idLine(QStringLiteral("Before: "), receiptItems::shortOperationID(receipt.beforeOperationID)));
    // The operation after the run is optional in the receipt, and its absence is spelled out
    // instead of leaving the line empty.
    layout->addWidget(idLine(QStringLiteral("After: "), receipt.afterOperationID
                                                             ? receiptItems::shortOperationID(*receipt.afterOperationID)
                                                             : QStringLiteral("unavailable")));
    // Kelvo brings the other workspaces the run rewrote up to date; only one jj still calls stale
    // needs the user.
    if (QWidget* stale = staleWorkspacesWarning(staleAmong(*viewModel_, receipt.affectedWorkspaceNames)))
        layout->addWidget(stale);
    layout->addWidget(text(QString::fromUtf8("Saved receipts are in Repo \u2192 Operation Log. No automatic rollback "
                                             "was performed."),
                           Size::body, Tone::primary, false, true));
    return region;
}

QWidget* FeatureInsertionSheet::buildCoordinatedPreview(const CoordinatedFeatureRoutingPlan& plan)
{
    // The view gets no connections here, because running the plan goes through the execute button
    // in the footer.
    auto* view = new CoordinatedRoutingPreviewView(plan);
    view->setObjectName(QStringLiteral("coordinatedPreview"));
    return view;
}

// renderRegion calls this in the outcome phase, after reading the same record for its key. The
// record is taken without a test, so any other caller must make sure that it is set.
QWidget* FeatureInsertionSheet::buildCoordinatedReceipt()
{
    // Inspection and recovery go through the view model; the guidance is judged against the
    // operation the repository is at, like the append's.
    auto* view = new CoordinatedRoutingReceiptView(*viewModel_->journaledResults().coordinatedRoutingRecord,
                                                   currentOperationOf(*viewModel_));
    bindReceiptToViewModel(view, viewModel_);
    followCurrentOperation(view, viewModel_);
    addStaleWorkspacesWarning(view, staleAmong(*viewModel_, view->record().plan.affectedWorkspaces));
    view->setObjectName(QStringLiteral("coordinatedReceipt"));
    return view;
}

QWidget* FeatureInsertionSheet::buildAppendReceipt()
{
    // Guided by the operation the repository is at now: the receipt of a verified run then says
    // that it matches, not that the operation is unknown, and says so again when the repository
    // moves on while the sheet is up.
    auto* view = new FeatureAppendReceiptView(*viewModel_->journaledResults().featureAppendRecord,
                                              currentOperationOf(*viewModel_));
    bindReceiptToViewModel(view, viewModel_);
    followCurrentOperation(view, viewModel_);
    // An append keeps its affected workspaces in the topology of its plan, where the coordinated
    // plan holds them directly.
    addStaleWorkspacesWarning(view, staleAmong(*viewModel_, view->record().plan.topology.affectedWorkspaces));
    view->setObjectName(QStringLiteral("appendReceipt"));
    return view;
}

} // namespace kelvo
