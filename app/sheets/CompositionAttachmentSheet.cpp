/*
 * Keeps one dialog in step with the view model through three regions: a form with two pickers, a
 * review of the plan that came back, and a receipt of the run. No button switches region directly.
 * Previewing and confirming send commands, Change Selection clears the plan, and refresh() then
 * works out the region from the journaled results when a signal arrives. The chosen change ID and
 * bookmark name are members of the sheet, not of the form, so they are still there when the review
 * is left.
 */
#include "app/sheets/CompositionAttachmentSheet.h"

#include "app/receipts/OrderedAlert.h"
#include "app/receipts/ReadOnlyReceiptViews.h"
#include "app/receipts/ReceiptBindings.h"
#include "app/receipts/ReceiptTexts.h"
#include "app/sheets/SheetParts.h"
#include "app/viewmodel/RepoViewModel.h"

#include "ZUVer/base/Counted.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

namespace {

ReceiptItem body(const QString& text, ReceiptLine::Tone tone = ReceiptLine::Tone::normal)
{
    return receiptItems::line(text, tone, ReceiptLine::Style::body);
}

} // namespace

// Counts first how many loaded commits carry each change ID, then keeps the merges whose count is
// 1. The count takes in ordinary commits too, so a merge that shares its change with one is left
// out. With merges A and B both of change x, and merge C alone on change y, the result is C. A
// null state gives an empty list.
std::vector<JJCommit> CompositionAttachmentSheet::compositions(const RepoState* state)
{
    std::vector<JJCommit> merges;
    if (!state)
        return merges;
    std::map<QString, int> carriers;
    for (const auto& [id, commit] : state->commits)
        ++carriers[commit.changeID];
    // A divergent change is never offered: its change ID would not name one merge.
    for (const auto& [id, commit] : state->commits)
        if (commit.parents.size() >= 2 && carriers[commit.changeID] == 1)
            merges.push_back(commit);
    std::stable_sort(merges.begin(), merges.end(),
                     [](const JJCommit& a, const JJCommit& b) { return a.changeID < b.changeID; });
    return merges;
}

std::vector<Bookmark> CompositionAttachmentSheet::features(const RepoState* state)
{
    std::vector<Bookmark> bookmarks;
    if (!state)
        return bookmarks;
    // The map is ordered by name already.
    for (const auto& [name, bookmark] : state->bookmarks)
        if (!bookmark.isDivergent)
            bookmarks.push_back(bookmark);
    return bookmarks;
}

QString CompositionAttachmentSheet::argumentsText(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted.append(u'"' + argument + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QString CompositionAttachmentSheet::alertMessage(const CompositionAttachmentPlan& plan)
{
    if (plan.alreadyIncluded)
        return tr("Record that %1 is already included. No rebase will run. The captured preview will be revalidated.")
            .arg(plan.bookmarkName);
    // The three values go in with one arg() call, which fills the markers in a single pass, so a
    // percent sign inside a value is never taken for a marker.
    return tr("Attach exact feature revision %1 to composition %2, preserving all existing parents. This rewrites %3. "
              "No bookmark advancement, push, or automatic rollback will run.")
        .arg(plan.target.shortCommitID(), plan.composition.shortChangeID(),
             counted(qint64(plan.affected.size()), tr("change"), tr("changes")));
}

// Builds the lasting frame; the region widget comes from the refresh() at the end. Everything
// refresh() touches must exist before the signals are connected, because clearing the error can
// already set one off.
CompositionAttachmentSheet::CompositionAttachmentSheet(RepoViewModel* viewModel, QWidget* parent)
    : QDialog(parent), viewModel_(viewModel)
{
    setWindowTitle(tr("Attach Feature to Composition"));
    setFixedSize(720, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* title = new QLabel(tr("Attach Feature to Composition"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    auto* intro = new QLabel(tr("Add an explicit feature edge to an existing merge. Retain every current parent; do not "
                                "move finished work, advance bookmarks, or publish."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    regionBox_ = new QVBoxLayout(content);
    regionBox_->setContentsMargins(0, 0, 8, 0);
    regionBox_->setSpacing(10);
    // The error label outlives every region: rebuildRegion() replaces only the widget at index 0
    // above it. The stretch below keeps both at the top.
    error_ = ReceiptItemsView::makeLabel(ReceiptLine{{}, ReceiptLine::Tone::error, ReceiptLine::Style::body}, content);
    regionBox_->addWidget(error_);
    regionBox_->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    close_ = new QPushButton(tr("Close"), this);
    close_->setAutoDefault(false);
    close_->setShortcut(QKeySequence(Qt::Key_Escape));
    footer->addWidget(close_);
    footer->addStretch(1);
    changeSelection_ = new QPushButton(tr("Change Selection"), this);
    attach_ = new QPushButton(this);
    preview_ = new QPushButton(tr("Preview Attachment"), this);
    // Qt would otherwise let Return press an auto-default button of its own choosing; refresh()
    // names the default button for the form and the review instead.
    for (QPushButton* button : {changeSelection_, attach_, preview_}) {
        button->setAutoDefault(false);
        footer->addWidget(button);
    }
    column->addLayout(footer);

    // This calls QDialog::reject() directly and so skips the check in the override; refresh()
    // covers that by disabling the button while a command runs. Escape, no longer taken by the
    // disabled button's shortcut, then reaches QDialog, which calls the override, and that
    // refuses.
    connect(close_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    connect(changeSelection_, &QPushButton::clicked, this, [this] { viewModel_->clearCompositionAttachmentPlan(); });
    connect(attach_, &QPushButton::clicked, this, &CompositionAttachmentSheet::askToAttach);
    connect(preview_, &QPushButton::clicked, this, &CompositionAttachmentSheet::sendPreview);
    for (const auto signal : {&RepoViewModel::repoStateChanged, &RepoViewModel::journaledResultsChanged,
                              &RepoViewModel::isMutatingChanged, &RepoViewModel::mutationErrorChanged})
        connect(viewModel_, signal, this, &CompositionAttachmentSheet::refresh);

    // Shown afresh: an error of an earlier command is not this sheet's.
    viewModel_->setMutationError(std::nullopt);
    refresh();
}

CompositionAttachmentSheet::~CompositionAttachmentSheet() = default;

// QDialog routes Escape and the window's close button through here. Returning early leaves the
// sheet visible, and QDialog then ignores the close event.
void CompositionAttachmentSheet::reject()
{
    // While a command runs the sheet cannot be dismissed.
    if (viewModel_->isMutating())
        return;
    QDialog::reject();
}

void CompositionAttachmentSheet::refresh()
{
    const RepoViewModel::JournaledResults& journaled = viewModel_->journaledResults();
    // A record wins over a plan, and a plan over the form, so the receipt is shown even if a plan
    // is present as well.
    const Region region = journaled.compositionAttachmentRecord ? Region::receipt
                          : journaled.compositionAttachmentPlan ? Region::review
                                                                : Region::form;
    const std::optional<QUuid> record =
        journaled.compositionAttachmentRecord ? std::optional(journaled.compositionAttachmentRecord->id) : std::nullopt;
    // The widget is replaced only when the region, the plan or the record's ID differs from what
    // is shown. A signal that just reports a command starting or ending keeps it, and the form
    // then only has its pickers refilled.
    if (!regionWidget_ || region != region_ || journaled.compositionAttachmentPlan != shownPlan_ ||
        record != shownRecord_) {
        region_ = region;
        shownPlan_ = journaled.compositionAttachmentPlan;
        shownRecord_ = record;
        rebuildRegion();
    } else if (region_ == Region::form) {
        fillPickers();
    }

    const bool mutating = viewModel_->isMutating();
    const std::optional<QString>& error = viewModel_->mutationError();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());

    changeSelection_->setVisible(region_ == Region::review);
    attach_->setVisible(region_ == Region::review);
    preview_->setVisible(region_ == Region::form);
    if (shownPlan_)
        attach_->setText(shownPlan_->alreadyIncluded ? tr("Record No-op…") : tr("Attach Feature…"));
    preview_->setEnabled(!composition_.isEmpty() && !bookmark_.isEmpty());
    // Return presses the action of the region shown.
    attach_->setDefault(region_ == Region::review);
    preview_->setDefault(region_ == Region::form);
    // The whole sheet waits while a command runs.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setEnabled(!mutating);
    // The loop above has just enabled every direct child, preview_ among them, so its own
    // condition must be applied again: without this, Preview could be pressed with a picker still
    // on its placeholder.
    if (!mutating)
        preview_->setEnabled(!composition_.isEmpty() && !bookmark_.isEmpty());
    // Button 1 is Confirm, the second title given in askToAttach(). An alert that is already open
    // follows the running state too.
    if (alert_)
        alert_->button(1)->setEnabled(!mutating);
}

// Relies on refresh() having just set region_ from the same journaled results: the receipt and
// review cases dereference their optional without a test of their own.
void CompositionAttachmentSheet::rebuildRegion()
{
    // The old widget may hold the picker whose signal led here through refresh(), so it is deleted
    // later rather than at once. The pickers are its children, so their pointers are cleared with
    // it; fillPickers() and regionTexts() test them for null.
    if (regionWidget_) {
        regionBox_->removeWidget(regionWidget_);
        regionWidget_->deleteLater();
        regionWidget_ = nullptr;
        compositionPicker_ = nullptr;
        featurePicker_ = nullptr;
    }
    const RepoViewModel::JournaledResults& journaled = viewModel_->journaledResults();
    QWidget* parent = regionBox_->parentWidget();
    switch (region_) {
    case Region::receipt: {
        // Judged against the operation the repository is at: a verified run then says that it
        // matches, not that the operation is unknown.
        auto* view = new CompositionAttachmentReceiptView(*journaled.compositionAttachmentRecord,
                                                          currentOperationOf(*viewModel_), parent);
        followCurrentOperation(view, viewModel_);
        // Only workspaces that this plan affected and the view model still lists as left stale are
        // named. If the plan affects a and b and the list holds b and c, the warning gets b alone.
        QStringList stale;
        for (const JJWorkspace& workspace : journaled.compositionAttachmentRecord->plan.affectedWorkspaces)
            if (viewModel_->workspacesLeftStale().contains(workspace.name))
                stale.append(workspace.name);
        sheetParts::addStaleWorkspacesWarning(view, stale);
        regionWidget_ = view;
        break;
    }
    case Region::review:
        regionWidget_ = buildReview(*journaled.compositionAttachmentPlan);
        break;
    case Region::form:
        regionWidget_ = buildForm();
        break;
    }
    regionBox_->insertWidget(0, regionWidget_);
    regionWidget_->show();
}

// Turns the plan into a flat list of text items, from the outcome down to the operation it is
// based on. The details are read from the same plan that askToAttach() takes for approval.
QWidget* CompositionAttachmentSheet::buildReview(const CompositionAttachmentPlan& plan)
{
    using namespace receiptItems;
    ReceiptItems items;
    items.push_back(headline(plan.alreadyIncluded
                                 ? tr("Feature already included — no rebase needed")
                                 : tr("Add %1 to %2").arg(plan.bookmarkName, plan.composition.shortChangeID())));
    items.push_back(body(tr("Exact feature revision: %1").arg(plan.target.shortCommitID())));
    items.push_back(body(tr("Retained parents (in order):")));
    for (const JJCommit& parent : plan.retainedParents)
        items.push_back(linked(tr("%1 · %2").arg(parent.shortCommitID(), receiptItems::summaryOrNone(parent)), ReceiptLine::Style::body));
    items.push_back(body(tr("Proposed parents: %1").arg(joined(shortIDs(plan.parentCommitIDs())))));
    items.push_back(body(tr("Affected bookmarks: %1").arg(joinedOrNone(plan.affectedBookmarkNames()))));
    items.push_back(body(tr("Affected workspaces: %1").arg(joinedOrNone(workspaceNames(plan.affectedWorkspaces)))));
    ReceiptItems affected;
    for (const JJCommit& commit : plan.affected)
        affected.push_back(linked(tr("%1 · %2").arg(commit.shortChangeID(), receiptItems::summaryOrNone(commit)), ReceiptLine::Style::body));
    items.push_back(group(counted(qint64(plan.affected.size()), tr("affected change"), tr("affected changes")),
                          std::move(affected)));
    for (ReceiptItem& item : receiptTexts::otherAuthorsItems(plan.otherAuthorsCommits))
        items.push_back(std::move(item));
    items.push_back(group(tr("Exact command arguments"),
                          {line(argumentsText(plan.commandArguments()), ReceiptLine::Tone::normal,
                                ReceiptLine::Style::monospace)}));
    items.push_back(body(tr("Based on operation %1").arg(shortOperationID(plan.operationID))));
    // Kelvo brings every other workspace the run rewrites up to date itself; the receipt names any
    // that jj still calls stale afterwards.
    // A feature that is in conflict already is known, not a forecast: attaching it carries its
    // conflicts into the composition and onto any working copy there.
    const bool featureConflicted = plan.target.conflict && !plan.alreadyIncluded;
    if (featureConflicted)
        items.push_back(body(tr("%1 is in conflict at %2: attaching it brings its conflicts into %3 and every "
                                "working copy on it. Resolve them in %1 first, or after attaching.")
                                 .arg(plan.bookmarkName, plan.target.shortCommitID(), plan.composition.shortChangeID()),
                             ReceiptLine::Tone::warning));
    // The sentence that conflicts are not predicted is left out when the warning above has named
    // one, since the two would contradict each other. The rest of the text is the same in both
    // cases.
    items.push_back(body((featureConflicted ? QString() : tr("Conflicts are not predicted. ")) +
                             tr("Descendants are rebased. Remote publishing remains separate. "
                                "A preview that is out of date is refused, unless only files saved meanwhile "
                                "made it so and the plan is unchanged."),
                         ReceiptLine::Tone::secondary));
    auto* view = new ReceiptItemsView(regionBox_->parentWidget(), 10);
    view->setItems(items);
    return view;
}

QWidget* CompositionAttachmentSheet::buildForm()
{
    auto* form = new QWidget(regionBox_->parentWidget());
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* fields = new QFormLayout;
    compositionPicker_ = new QComboBox(form);
    compositionPicker_->setAccessibleName(tr("Composition"));
    featurePicker_ = new QComboBox(form);
    featurePicker_->setAccessibleName(tr("Feature bookmark"));
    fields->addRow(tr("Composition"), compositionPicker_);
    fields->addRow(tr("Feature bookmark"), featurePicker_);
    column->addLayout(fields);
    column->addWidget(ReceiptItemsView::makeLabel(
        ReceiptLine{tr("No composition is inferred from its name. Preview resolves complete history and refuses "
                       "cycles, ambiguous targets, and protected rewrites. It may snapshot pending files."),
                    ReceiptLine::Tone::normal, ReceiptLine::Style::caption},
        form));
    // Storing a choice calls refresh(), which refills this very box and so fires the signal again;
    // filling_ stops that from recursing. An index below 0 means no entry and must not overwrite
    // the stored choice with an empty string.
    connect(compositionPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0)
            return;
        composition_ = compositionPicker_->itemData(index).toString();
        refresh();
    });
    connect(featurePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0)
            return;
        bookmark_ = featurePicker_->itemData(index).toString();
        refresh();
    });
    fillPickers();
    return form;
}

void CompositionAttachmentSheet::fillPickers()
{
    if (!compositionPicker_ || !featurePicker_)
        return;
    const RepoState* state = viewModel_->repoState().get();
    // Clearing, adding and selecting entries can each emit currentIndexChanged. The flag must span
    // the whole refill, or the handlers would take the placeholder for a choice and wipe
    // composition_ and bookmark_.
    filling_ = true;
    compositionPicker_->clear();
    // The placeholder carries an empty string as data. With nothing chosen yet, findData() matches
    // it and gives index 0; a stored choice that is gone gives -1, which leaves the box without a
    // current entry.
    compositionPicker_->addItem(tr("Choose an existing loaded merge"), QString());
    for (const JJCommit& merge : compositions(state))
        compositionPicker_->addItem(tr("%1 · %2").arg(merge.shortChangeID(), merge.summary()), merge.changeID);
    featurePicker_->clear();
    featurePicker_->addItem(tr("Choose a feature"), QString());
    for (const Bookmark& feature : features(state))
        featurePicker_->addItem(feature.name, feature.name);
    // A choice that a refresh removed stays chosen, with no entry shown; the planner decides.
    compositionPicker_->setCurrentIndex(compositionPicker_->findData(composition_));
    featurePicker_->setCurrentIndex(featurePicker_->findData(bookmark_));
    filling_ = false;
}

void CompositionAttachmentSheet::sendPreview()
{
    if (composition_.isEmpty() || bookmark_.isEmpty())
        return;
    const QString composition = composition_;
    const QString bookmark = bookmark_;
    // The command goes out on a later turn of the event loop, after the click handler has
    // returned. The lambda holds copies and the view model, not the sheet, so it still works if
    // the sheet is gone by then. The running check is made again because another command may have
    // started in between.
    QTimer::singleShot(0, viewModel_, [vm = viewModel_, composition, bookmark] {
        if (!vm->isMutating())
            vm->send(RepoCommand::PlanCompositionAttachment{composition, bookmark});
    });
}

void CompositionAttachmentSheet::askToAttach()
{
    const std::optional<CompositionAttachmentPlan>& plan = viewModel_->journaledResults().compositionAttachmentPlan;
    if (!plan)
        return;
    approved_ = plan;
    if (alert_)
        alert_->close();
    alert_ = new OrderedAlert(tr("Confirm composition attachment?"), alertMessage(*approved_),
                              {tr("Cancel"), tr("Confirm")}, this);
    // The alert deletes itself on closing and the QPointer then turns null, which is what
    // refresh() tests.
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->button(1)->setEnabled(!viewModel_->isMutating());
    // A refused question drops its approval, so that a later confirm() finds nothing to run.
    connect(alert_, &QDialog::rejected, this, [this] { approved_.reset(); });
    connect(alert_, &OrderedAlert::buttonPressed, this, &CompositionAttachmentSheet::confirm);
    alert_->open();
}

// Runs the plan held in approved_, not whatever the view model holds by now. The approval is used
// up here, so a second call finds it empty and returns.
void CompositionAttachmentSheet::confirm()
{
    if (!approved_ || viewModel_->isMutating())
        return;
    const CompositionAttachmentPlan plan = *approved_;
    approved_.reset();
    // The form shows until the record arrives.
    viewModel_->clearCompositionAttachmentPlan();
    QTimer::singleShot(0, viewModel_, [vm = viewModel_, plan] {
        if (!vm->isMutating())
            vm->send(RepoCommand::ExecuteCompositionAttachment{plan});
    });
}

// The review answers through its items view; the form gives the composition entry, then the
// feature entry. Both pickers are made and cleared together, so testing one is enough.
QStringList CompositionAttachmentSheet::regionTexts() const
{
    QStringList texts;
    if (auto* view = qobject_cast<ReceiptItemsView*>(regionWidget_))
        return view->shownTexts();
    if (compositionPicker_) {
        texts.append(compositionPicker_->currentText());
        texts.append(featurePicker_->currentText());
    }
    return texts;
}

} // namespace kelvo
