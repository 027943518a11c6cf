/*
 * Shows the loaded operations and the stored receipts in one scrolling list and passes refresh,
 * restore and recovery requests to callbacks. setInputs swaps in a whole new snapshot and calls
 * rebuild, which makes a new list widget but carries over the receipt rows it already had, so that
 * an open group stays open. Receipt rows look up their record in inputs_ each time they build or
 * refresh, so inputs_ has to be replaced before the rebuild. Operation rows are made anew each
 * time, and their restore buttons hold the operation and the newest ID from when they were drawn.
 */
#include "app/sheets/OpLogSheet.h"

#include "ZUVer/base/Counted.h"

#include "app/board/BoardColors.h"
#include "app/receipts/ReceiptItemsView.h"
#include "app/sheets/SheetLayout.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// A receipt shows the failure of a recovery of its own record only.
std::optional<QString> recoveryErrorOf(const OpLogSheet::Inputs& inputs, const QUuid& recordID)
{
    // With a failure stored for record A, the view of record B gets nullopt here, so one error
    // does not appear under several receipts.
    return inputs.recoveryErrorSource == recordID ? inputs.recoveryError : std::nullopt;
}

// Searches by ID and returns null when the record is no longer in the list. The pointer leads into
// the list itself, so use it at once and do not keep it past the next change of inputs_.
template <typename Record> const Record* findRecord(const QList<Record>& records, const QUuid& id)
{
    for (const Record& record : records)
        if (record.id == id)
            return &record;
    return nullptr;
}

QLabel* textLabel(const QString& text, ReceiptLine::Tone tone, ReceiptLine::Style style, QWidget* parent)
{
    return ReceiptItemsView::makeLabel(ReceiptLine{text, tone, style, false}, parent);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// Builds the parts that stay for the life of the sheet: header, warnings box, note, empty text and
// scroll area. The call to rebuild has to come last, because it uses the progress bar, both
// buttons, the warnings box, the empty text and the list holder made here.
OpLogSheet::OpLogSheet(Inputs inputs, Callbacks callbacks, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)), callbacks_(std::move(callbacks))
{
    setWindowTitle(tr("Operation log"));
    setFixedWidth(660);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    // The title keeps its line: the buttons beside it give way first.
    QLabel* title = textLabel(tr("Operation log"), ReceiptLine::Tone::normal, ReceiptLine::Style::headline, this);
    title->setObjectName(QStringLiteral("operationLogTitle"));
    title->setWordWrap(false);
    // Wrapping is turned off before the size hint is read, so the hint is the width of the whole
    // title on one line.
    title->setMinimumWidth(title->sizeHint().width());
    header->addWidget(title);
    progress_ = new QProgressBar(this);
    // A range from 0 to 0 makes QProgressBar show a moving busy indicator instead of a share of
    // work done.
    progress_->setRange(0, 0);
    progress_->setMaximumSize(60, 10);
    progress_->setTextVisible(false);
    header->addWidget(progress_);
    header->addStretch(1);
    refresh_ = new QPushButton(tr("Refresh"), this);
    close_ = new QPushButton(tr("Close"), this);
    for (QPushButton* button : {refresh_, close_}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    column->addLayout(header);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (callbacks_.onRefresh)
            callbacks_.onRefresh();
    });
    // Calls the base class directly and so passes by the check in reject(). That holds only
    // because rebuild disables this button while a command runs.
    connect(close_, &QPushButton::clicked, this, [this] { QDialog::reject(); });

    warningsBox_ = new QVBoxLayout;
    warningsBox_->setSpacing(4);
    column->addLayout(warningsBox_);
    column->addWidget(textLabel(tr("Receipts are local records, not rollback instructions. Their operation intervals "
                                   "can include concurrent CLI work. Local recovery does not undo remote pushes."),
                                ReceiptLine::Tone::secondary, ReceiptLine::Style::caption, this));
    empty_ = textLabel(tr("No operations recorded."), ReceiptLine::Tone::secondary, ReceiptLine::Style::caption, this);
    column->addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // A bar that is there from the start keeps the width for the rows the same when the list grows
    // past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(200);
    scroll->setMaximumHeight(400);
    listHolder_ = new QWidget(scroll);
    auto* holderLayout = new QVBoxLayout(listHolder_);
    holderLayout->setContentsMargins(6, 0, 6, 0);
    // The stretch stays the last item: rebuild inserts the list at index 0, above it, so a short
    // list sits at the top.
    holderLayout->addStretch(1);
    scroll->setWidget(listHolder_);
    column->addWidget(scroll);
    rebuild();
}

OpLogSheet::~OpLogSheet() = default;

// QDialog also sends the window's own close button through here, so this check covers that way out
// as well.
void OpLogSheet::reject()
{
    // While a command runs the sheet stays until it ends.
    if (inputs_.isMutating)
        return;
    QDialog::reject();
}

// Takes the first entry of ops as the newest. During a load there is no current operation, even if
// rows from the previous load are still listed, so the receipt views get nullopt until the load
// ends.
std::optional<QString> OpLogSheet::currentOperationID() const
{
    if (inputs_.isLoading || inputs_.ops.empty())
        return std::nullopt;
    return inputs_.ops.front().opID;
}

namespace {

// A numeric date and a short time in the user's locale; the C locale's short date names the
// month, so it falls back to the ISO form.
QString localDateAndTime(const QDateTime& when)
{
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    if (dateFormat.contains(QStringLiteral("MMM")))
        dateFormat = QStringLiteral("yyyy-MM-dd");
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // A format such as "HH:mm:ss" becomes "HH:mm"; one without that exact piece stays as it is.
    timeFormat.remove(QStringLiteral(":ss"));
    // The time is converted before it is formatted: 21:30 at offset +01:00 reads 20:30 on a
    // machine set to UTC.
    return locale.toString(when.toLocalTime(), dateFormat + u' ' + timeFormat);
}

} // namespace

// Tries three formats in turn, each one only if those before it failed. Text that none of them can
// read is returned unchanged, so the row shows jj's own wording instead of a blank.
QString OpLogSheet::operationTime(const QString& jjTime)
{
    QDateTime when = QDateTime::fromString(jjTime.trimmed(), Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(jjTime.trimmed(), Qt::ISODate);
    // jj writes "2026-03-07 21:30:12.345 +01:00" where it does not write ISO's "T".
    if (!when.isValid())
        when = QDateTime::fromString(jjTime.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t"));
    return when.isValid() ? localDateAndTime(when) : jjTime;
}

// The short form has two outcomes, the detailed one three. A record without a receipt reads "Needs
// inspection" in the short form but "Outcome not recorded" in the detailed one, and only the
// detailed form adds the number of conflicts to a verified receipt.
QString OpLogSheet::recordLabel(const ReferenceDate& startedAt, const std::optional<LocalStackUpdateReceipt>& receipt,
                                bool detailed)
{
    const QString date = localDateAndTime(startedAt.toDateTime());
    QString outcome;
    if (!detailed)
        outcome = receipt && receipt->succeeded() ? tr("Verified") : tr("Needs inspection");
    else if (!receipt)
        outcome = tr("Outcome not recorded");
    else if (receipt->succeeded())
        outcome = tr("Verified · %1")
                      .arg(counted(qint64(receipt->conflictedChangeIDs.size()), tr("conflict"), tr("conflicts")));
    else
        outcome = tr("Needs inspection");
    return date + QStringLiteral(" · ") + outcome;
}

namespace {

// setInputs returns early when this is true, so a field added to Inputs has to be compared here
// too. Otherwise a change to that field alone would not reach the screen.
bool sameInputs(const OpLogSheet::Inputs& a, const OpLogSheet::Inputs& b)
{
    // Local stack plans have no equality of their own; their stored form stands in.
    const auto sameUpdates = [&] {
        // The sizes are compared first because the loop uses the indexes of the first list for
        // both.
        if (a.records.size() != b.records.size())
            return false;
        for (qsizetype i = 0; i < a.records.size(); ++i)
            if (a.records[i].toJson() != b.records[i].toJson())
                return false;
        return true;
    };
    // The comparison of stored forms stands last, so the JSON is built only when the other fields
    // are equal.
    return a.ops == b.ops && a.isLoading == b.isLoading && a.routingRecords == b.routingRecords &&
           a.appendRecords == b.appendRecords && a.coordinatedRecoveryRecords == b.coordinatedRecoveryRecords &&
           a.coordinatedRecoveryResult == b.coordinatedRecoveryResult && a.coordinatedRecords == b.coordinatedRecords &&
           a.attachmentRecords == b.attachmentRecords && a.recoveryRecords == b.recoveryRecords &&
           a.recoveryResult == b.recoveryResult && a.isMutating == b.isMutating && a.recoveryErrorSource == b.recoveryErrorSource && a.recoveryError == b.recoveryError &&
           a.warnings == b.warnings && sameUpdates();
}

} // namespace

// An equal snapshot leaves the widgets alone, so repeated updates with the same content do not
// recreate the list.
void OpLogSheet::setInputs(Inputs inputs)
{
    if (sameInputs(inputs, inputs_))
        return;
    inputs_ = std::move(inputs);
    rebuild();
}

// Picks the list for a record type at compile time, which lets a row closure find its record again
// knowing only type and ID. A type not named above falls to the last branch, which compiles only
// for the element type of records, so a new kind of record needs its own branch.
template <typename Record> const QList<Record>& OpLogSheet::recordsOf() const
{
    if constexpr (std::is_same_v<Record, OperationRecord<CoordinatedRoutingRecoveryPlan>>)
        return inputs_.coordinatedRecoveryRecords;
    else if constexpr (std::is_same_v<Record, OperationRecord<CoordinatedFeatureRoutingPlan>>)
        return inputs_.coordinatedRecords;
    else if constexpr (std::is_same_v<Record, OperationRecord<CompositionAttachmentPlan>>)
        return inputs_.attachmentRecords;
    else if constexpr (std::is_same_v<Record, OperationRecord<FeatureAppendRecoveryPlan>>)
        return inputs_.recoveryRecords;
    else if constexpr (std::is_same_v<Record, OperationRecord<FeatureAppendPlan>>)
        return inputs_.appendRecords;
    else if constexpr (std::is_same_v<Record, OperationRecord<FeatureInsertionPlan>>)
        return inputs_.routingRecords;
    else
        return inputs_.records;
}

// Adds a heading, one row per record and a closing rule, or nothing at all for an empty list. Rows
// known from the last rebuild move from rows_ to `kept`; what remains in rows_ belongs to records
// that are gone. The section number starts the row's key, so each call needs its own number and
// has to keep it from one rebuild to the next.
template <typename Record, typename Build>
void OpLogSheet::addSection(QVBoxLayout* list, int section, const char* heading, const QList<Record>& records,
                            bool detailed, Build build, std::map<QString, Row>& kept)
{
    if (records.isEmpty())
        return;
    QLabel* title = textLabel(tr(heading), ReceiptLine::Tone::normal, ReceiptLine::Style::headline, list_);
    if (detailed)
        title->setContentsMargins(0, 0, 0, 8);
    list->addWidget(title);
    for (const Record& record : records) {
        // The same ID in sections 6 and 7 gives two keys, "6{...}" and "7{...}", so their rows are
        // not mixed up.
        const QString key = QString::number(section) + record.id.toString();
        const QString label = recordLabel(record.startedAt, record.receipt, detailed);
        Row row;
        if (const auto found = rows_.find(key); found != rows_.end()) {
            // The row stays in place with its open group and its receipt view's own state.
            row = found->second;
            rows_.erase(found);
            row.group->setLabel(label);
            row.refresh();
        } else {
            // The closures below keep the ID and not the record: `record` is a reference into
            // inputs_, which the next setInputs replaces while the row lives on.
            const QUuid id = record.id;
            row.group = new DisclosureGroup(
                label,
                [this, build, id](QWidget* parent) -> QWidget* {
                    // Read from the newest inputs: the record may have been saved again meanwhile.
                    const Record* current = findRecord(recordsOf<Record>(), id);
                    return current ? build(*current, static_cast<QWidget*>(nullptr), parent) : nullptr;
                },
                list_);
            DisclosureGroup* group = row.group;
            // A group without content has nothing to update; its builder reads the newest record
            // when it runs. If the record has gone, the content stays as it was.
            row.refresh = [this, build, group, id] {
                if (!group->content())
                    return;
                if (const Record* current = findRecord(recordsOf<Record>(), id))
                    build(*current, group->content(), nullptr);
            };
        }
        if (detailed)
            row.group->toggleButton()->setFont(ReceiptItemsView::styleFont(ReceiptLine::Style::caption, font()));
        row.group->setContentsMargins(0, 6, 0, 6);
        // A carried-over group is still a child of the old list. Adding it to this layout makes
        // list_ its parent, which is what saves it when rebuild deletes the old list.
        list->addWidget(row.group);
        kept[key] = row;
    }
    // The line sits in a widget with a vertical layout, which gives it its margins. listTexts
    // looks for a horizontal layout and so passes over it.
    auto* rule = new QWidget(list_);
    auto* ruleLayout = new QVBoxLayout(rule);
    ruleLayout->setContentsMargins(0, 8, 0, 8);
    ruleLayout->addWidget(divider(rule));
    list->addWidget(rule);
}

// Makes the new list beside the old one, moves the surviving receipt rows across, puts the new
// list in place and only then deletes the old. Deleting first would destroy the rows that are to
// be kept, since they are children of the old list.
void OpLogSheet::rebuild()
{
    const bool busy = inputs_.isLoading || inputs_.isMutating;
    progress_->setVisible(inputs_.isLoading);
    refresh_->setEnabled(!busy);
    close_->setEnabled(!inputs_.isMutating);
    // Escape presses Close. While the button is disabled its shortcut is off too, and the key
    // reaches reject(), which keeps the sheet open.
    close_->setShortcut(QKeySequence(Qt::Key_Escape));

    // takeAt hands over the layout item but does not delete the label it holds, so both are
    // deleted here.
    while (QLayoutItem* item = warningsBox_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& warning : inputs_.warnings)
        warningsBox_->addWidget(textLabel(warning, ReceiptLine::Tone::warning, ReceiptLine::Style::caption, this));
    // Stays hidden during a load, so an empty list is not reported before the operations have
    // arrived. It looks at operations only; receipts may be listed all the same.
    empty_->setVisible(inputs_.ops.empty() && !inputs_.isLoading);

    QWidget* old = list_;
    list_ = new QWidget(listHolder_);
    auto* list = new QVBoxLayout(list_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    std::map<QString, Row> kept;

    // Each build either makes a row's content (`content` null, under `parent`) or brings the
    // content it made up to date.
    addSection(list, 1, "Coordinated recovery receipts", inputs_.coordinatedRecoveryRecords, false,
               [this](const auto& record, QWidget* content, QWidget* parent) -> QWidget* {
                   const std::optional<QString> current = currentOperationID();
                   // The cast is unchecked. It holds because a row is found again by its section
                   // number, so the content passed in was made by this same section's build.
                   if (auto* view = static_cast<CoordinatedRecoveryReceiptView*>(content)) {
                       view->setRecord(record);
                       view->setCurrentOperationID(current);
                       return view;
                   }
                   return new CoordinatedRecoveryReceiptView(record, current, parent);
               },
               kept);
    addSection(list, 2, "Coordinated routing receipts", inputs_.coordinatedRecords, false,
               [this](const auto& record, QWidget* content, QWidget* parent) -> QWidget* {
                   const std::optional<QString> current = currentOperationID();
                   auto* view = static_cast<CoordinatedRoutingReceiptView*>(content);
                   // The callbacks are set once, when the view is made. The calls below run for
                   // new and existing views alike, so a group opened during a command starts with
                   // the right mutating state, result and error.
                   if (!view) {
                       view = new CoordinatedRoutingReceiptView(record, current, parent);
                       view->setFunctions(callbacks_.onInspectCoordinated, callbacks_.onPlanCoordinatedRecovery,
                                          callbacks_.onExecuteCoordinatedRecovery);
                   }
                   view->setRecord(record);
                   view->setCurrentOperationID(current);
                   view->setMutating(inputs_.isMutating);
                   view->setRecoveryResult(inputs_.coordinatedRecoveryResult);
                   view->setMutationError(recoveryErrorOf(inputs_, record.id));
                   return view;
               },
               kept);
    addSection(list, 3, "Composition attachment receipts", inputs_.attachmentRecords, false,
               [this](const auto& record, QWidget* content, QWidget* parent) -> QWidget* {
                   const std::optional<QString> current = currentOperationID();
                   if (auto* view = static_cast<CompositionAttachmentReceiptView*>(content)) {
                       view->setRecord(record);
                       view->setCurrentOperationID(current);
                       return view;
                   }
                   return new CompositionAttachmentReceiptView(record, current, parent);
               },
               kept);
    addSection(list, 4, "Bookmark recovery receipts", inputs_.recoveryRecords, false,
               [this](const auto& record, QWidget* content, QWidget* parent) -> QWidget* {
                   const std::optional<QString> current = currentOperationID();
                   if (auto* view = static_cast<FeatureAppendRecoveryReceiptView*>(content)) {
                       view->setRecord(record);
                       view->setCurrentOperationID(current);
                       return view;
                   }
                   return new FeatureAppendRecoveryReceiptView(record, current, parent);
               },
               kept);
    addSection(list, 5, "Feature append receipts", inputs_.appendRecords, false,
               [this](const auto& record, QWidget* content, QWidget* parent) -> QWidget* {
                   const std::optional<QString> current = currentOperationID();
                   auto* view = static_cast<FeatureAppendReceiptView*>(content);
                   // Works like the coordinated routing view above: made on first use, then
                   // brought up to date on both paths.
                   if (!view) {
                       view = new FeatureAppendReceiptView(record, current, parent);
                       view->setFunctions(callbacks_.onInspectAppend, callbacks_.onPlanAppendRecovery,
                                          callbacks_.onExecuteRecovery);
                   }
                   view->setRecord(record);
                   view->setCurrentOperationID(current);
                   view->setMutating(inputs_.isMutating);
                   view->setRecoveryResult(inputs_.recoveryResult);
                   view->setMutationError(recoveryErrorOf(inputs_, record.id));
                   return view;
               },
               kept);
    // The builds read the newest inputs when they run: a row keeps the build it was made with.
    const auto details = [this](auto items) {
        return [this, items](const auto& record, QWidget* content, QWidget* parent) -> QWidget* {
            const std::optional<QString> current = currentOperationID();
            auto* view = static_cast<ReceiptItemsView*>(content);
            if (!view) {
                view = new ReceiptItemsView(parent);
                view->setContentsMargins(0, 6, 0, 6);
            }
            // The items depend on the current operation as well as on the record, so they are
            // worked out again on each refresh, even for an unchanged record.
            view->setItems(items(record, current));
            return view;
        };
    };
    addSection(list, 6, "Feature insertion receipts", inputs_.routingRecords, true,
               details(&receiptTexts::featureInsertionDetails), kept);
    addSection(list, 7, "Local-stack update receipts", inputs_.records, true,
               details(&receiptTexts::localStackUpdateDetails), kept);
    addOperationRows(list);
    list->addStretch(1);

    static_cast<QVBoxLayout*>(listHolder_->layout())->insertWidget(0, list_);
    list_->show();
    rows_ = std::move(kept);
    // Takes the rows of vanished records with it. On the first call, from the constructor, there
    // is no old list, and deleting null does nothing.
    delete old;
}

// trailers_ is cleared first because its pointers belong to the previous list. One trailer is
// appended per operation, so an index into trailers_ is also the index into ops.
void OpLogSheet::addOperationRows(QVBoxLayout* list)
{
    trailers_.clear();
    const QString newest = inputs_.ops.empty() ? QString() : inputs_.ops.front().opID;
    const bool busy = inputs_.isLoading || inputs_.isMutating;
    for (size_t i = 0; i < inputs_.ops.size(); ++i) {
        const JJOp& op = inputs_.ops[i];
        auto* row = new QWidget(list_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(8);
        QLabel* id = textLabel(op.shortOpID(), ReceiptLine::Tone::secondary, ReceiptLine::Style::monospace, row);
        id->setFont(ReceiptItemsView::styleFont(ReceiptLine::Style::monospace, font()));
        line->addWidget(id, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // One line, elided, the whole text in its tooltip: jj describes a restore or an undo with
        // the full operation ID, one unbreakable word that would push the row's button out of sight.
        auto* description =
            new MiddleElidedLabel(op.description.isEmpty() ? QStringLiteral("(no description)") : op.description, row);
        description->setObjectName(QStringLiteral("operationDescription"));
        description->setFont(ReceiptItemsView::styleFont(ReceiptLine::Style::caption, font()));
        texts->addWidget(description);
        QLabel* started = textLabel(operationTime(op.startTime), ReceiptLine::Tone::secondary,
                                    ReceiptLine::Style::smallCaption, row);
        started->setObjectName(QStringLiteral("operationTime"));
        started->setToolTip(op.startTime);
        texts->addWidget(started);
        line->addLayout(texts, 1);
        QWidget* trailer = nullptr;
        // The newest operation gets a label in place of the button, in line with operationMenu,
        // which offers nothing for row 0.
        if (i == 0) {
            trailer = textLabel(tr("latest loaded"), ReceiptLine::Tone::accent, ReceiptLine::Style::smallCaption, row);
        } else {
            auto* restore = new QPushButton(tr("Restore to here"), row);
            restore->setFlat(true);
            restore->setAutoDefault(false);
            restore->setFont(ReceiptItemsView::styleFont(ReceiptLine::Style::smallCaption, font()));
            restore->setEnabled(!busy);
            // The operation and the newest one as this row was drawn.
            connect(restore, &QPushButton::clicked, this, [this, op, newest] {
                if (!newest.isEmpty() && callbacks_.onRestore)
                    callbacks_.onRestore(op, newest);
            });
            trailer = restore;
        }
        line->addWidget(trailer, 0, Qt::AlignTop);
        trailers_.append(trailer);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // Captures the index, not the operation. It stays right because a change of inputs_
        // rebuilds these rows.
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, i](const QPoint& at) {
            // exec returns only when the menu has closed, so the local pointer keeps the menu and
            // its action alive while the user chooses.
            std::unique_ptr<QMenu> menu = operationMenu(int(i));
            if (!menu->isEmpty())
                menu->exec(row->mapToGlobal(at));
        });
        list->addWidget(row);
        list->addWidget(divider(list_));
    }
}

// Returns an empty menu, not null, for the newest operation and for a row out of range, so the
// caller can test isEmpty() directly.
std::unique_ptr<QMenu> OpLogSheet::operationMenu(int row)
{
    auto menu = std::make_unique<QMenu>(this);
    if (row <= 0 || size_t(row) >= inputs_.ops.size())
        return menu;
    // The action keeps its own copies, so new inputs arriving while the menu is open do not change
    // which operation it restores to.
    const JJOp op = inputs_.ops[size_t(row)];
    const QString newest = inputs_.ops.front().opID;
    QAction* restore = menu->addAction(tr("Restore to here"));
    restore->setEnabled(!inputs_.isLoading && !inputs_.isMutating);
    connect(restore, &QAction::triggered, this, [this, op, newest] {
        if (callbacks_.onRestore)
            callbacks_.onRestore(op, newest);
    });
    return menu;
}

// Reads the list back as text. An operation row becomes one string with its labels first and its
// button last, in the form "ID | description | time | Restore to here"; dividers and rules add
// nothing.
QStringList OpLogSheet::listTexts() const
{
    QStringList texts;
    if (!list_)
        return texts;
    // Headings and row labels in the order of the list.
    auto* layout = list_->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // The stretch at the end has no widget. qobject_cast accepts null and returns null, and
        // the last branch tests the pointer itself.
        QWidget* widget = layout->itemAt(i)->widget();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.append(label->text());
        else if (auto* group = qobject_cast<DisclosureGroup*>(widget))
            texts.append(group->label());
        else if (widget && widget->layout() && qobject_cast<QHBoxLayout*>(widget->layout())) {
            QStringList parts;
            for (QLabel* label : widget->findChildren<QLabel*>()) {
                // An elided label is asked for its full text, so the result does not depend on how
                // wide the row is.
                auto* elided = qobject_cast<MiddleElidedLabel*>(label);
                parts.append(elided ? elided->fullText() : label->text());
            }
            for (QPushButton* button : widget->findChildren<QPushButton*>())
                parts.append(button->text());
            texts.append(parts.join(QStringLiteral(" | ")));
        }
    }
    return texts;
}

QStringList OpLogSheet::warningTexts() const
{
    QStringList texts;
    for (int i = 0; i < warningsBox_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(warningsBox_->itemAt(i)->widget()))
            texts.append(label->text().remove(QChar(0x200B))); // the break chances long IDs wrap at
    return texts;
}

bool OpLogSheet::showsEmptyText() const
{
    // isHidden() tells whether the label itself was hidden, so the answer is right even before the
    // sheet is on screen, when isVisible() would be false.
    return !empty_->isHidden();
}

// Keys are a section number followed by the ID, so comparing the end finds the record in whichever
// section it is. Returns null when no row has the ID.
DisclosureGroup* OpLogSheet::recordRow(const QUuid& id) const
{
    for (const auto& [key, row] : rows_)
        if (key.endsWith(id.toString()))
            return row.group;
    return nullptr;
}

} // namespace kelvo
