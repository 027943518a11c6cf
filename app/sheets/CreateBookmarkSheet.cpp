/*
 * Keeps a dialog in step with a plain form struct: widget handlers write into form_, and update()
 * then derives the labels, the visible rows and whether Create is enabled. Clicking Create asks
 * the form for an Answer, passes it to the callback and accepts the dialog. The working copy's
 * diff can be supplied at construction or later through setWorkingCopyDiff(), and the carving row
 * stays hidden until that diff has hunks. The hunk list works on the form's own choice of hunks,
 * so ticking a hunk needs no copying back.
 */
#include "app/sheets/CreateBookmarkSheet.h"
#include "app/shell/ReadableChrome.h"

#include "app/sheets/HunkList.h"
#include "app/sheets/SheetLayout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// Equals the form's default selectedParent and is the data behind the picker's first entry. The
// three must stay equal, or the tip text would show this expression instead of the trunk's label.
const QString trunkValue = QStringLiteral("trunk()");

} // namespace

bool CreateBookmarkForm::carveAvailable() const
{
    return HunkChoice::total(workingCopyDiff) > 0;
}

// With 5 hunks in the diff and 2 carved, this reads "2 into bookmark · 3 stay in @".
QString CreateBookmarkForm::carveStatsLabel() const
{
    const qsizetype carved = carvedHunks.count();
    return QString::number(carved) + QStringLiteral(" into bookmark \u00b7 ") +
           QString::number(HunkChoice::total(workingCopyDiff) - carved) + QStringLiteral(" stay in @");
}

QString CreateBookmarkForm::trackUpstreamLabel() const
{
    return QStringLiteral("Track upstream origin/") + (name.isEmpty() ? QStringLiteral("<name>") : name);
}

QString CreateBookmarkForm::tipOfParentDetail() const
{
    // No parent and the trunk expression both show as the trunk's label; another parent shows
    // under its own name.
    const QString p = !selectedParent || *selectedParent == trunkValue ? trunkLabel : *selectedParent;
    if (enableAfterCreating)
        return QStringLiteral("Seed a new empty commit on ") + p +
               QStringLiteral(", anchor the bookmark there, and include it in this workspace.");
    return QStringLiteral("Just label ") + p + QStringLiteral("'s tip commit. No new commit is created.");
}

bool CreateBookmarkForm::createDisabled() const
{
    if (name.isEmpty())
        return true;
    if (startingPoint != StartingPoint::carveWorkingCopy)
        return false;
    // Carving has to split the diff, so at least one hunk must go and at least one must stay. With
    // 3 hunks, carving 1 or 2 enables Create, while 0 or 3 keeps it disabled.
    const qsizetype carved = carvedHunks.count();
    return !(carved >= 1 && carved < HunkChoice::total(workingCopyDiff));
}

std::optional<CreateBookmarkForm::Answer> CreateBookmarkForm::answer() const
{
    // Uses the same test that greys out the button, so an answer exists exactly when Create may be
    // pressed.
    if (createDisabled())
        return std::nullopt;
    Answer answer;
    answer.name = name;
    answer.parent = selectedParent;
    answer.enableAfterCreating = enableAfterCreating;
    answer.trackUpstream = trackUpstream;
    switch (startingPoint) {
    case StartingPoint::tipOfParent:
        answer.startingPoint = BookmarkStartingPoint::TipOfParent{};
        break;
    case StartingPoint::workingCopy:
        answer.startingPoint = BookmarkStartingPoint::WorkingCopy{};
        break;
    case StartingPoint::specificRevision:
        answer.startingPoint = BookmarkStartingPoint::SpecificRevision{specificRevision};
        break;
    case StartingPoint::carveWorkingCopy:
        // A carve goes out with the same starting point as a plain working copy bookmark; the
        // filled hunks are what tell the two apart for the receiver.
        answer.startingPoint = BookmarkStartingPoint::WorkingCopy{};
        // The checkbox is hidden while carving but keeps its value, so a tick left from another
        // starting point is overridden here.
        answer.enableAfterCreating = false;
        answer.hunks = carvedHunks.selection(workingCopyDiff);
        break;
    }
    return answer;
}

CreateBookmarkSheet::CreateBookmarkSheet(const QList<Bookmark>& parentCandidates, const QString& trunkLabel,
                                         const std::optional<UnifiedDiff>& workingCopyDiff, OnCreate onCreate,
                                         QWidget* parent)
    : QDialog(parent)
    , onCreate_(std::move(onCreate))
{
    using SP = CreateBookmarkForm::StartingPoint;
    form_.trunkLabel = trunkLabel;
    auto* layout = sheet::makeSheet(this, QStringLiteral("New Bookmark"), 360, 14);
    layout->addWidget(sheet::headline(QStringLiteral("New bookmark"), this));

    auto* nameSection = new QVBoxLayout;
    nameSection->setSpacing(4);
    nameSection->addWidget(sheet::sectionLabel(QStringLiteral("NAME"), this));
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("feat/mobile-nav"));
    nameSection->addWidget(name_);
    layout->addLayout(nameSection);

    auto* parentSection = new QVBoxLayout;
    parentSection->setSpacing(4);
    parentSection->addWidget(sheet::sectionLabel(QStringLiteral("PARENT BOOKMARK"), this));
    parent_ = new QComboBox(this);
    // The label is shown and the expression travels as item data. Being added first, this entry
    // becomes current, which matches the form's default without a signal.
    parent_->addItem(trunkLabel, trunkValue);
    for (const Bookmark& candidate : parentCandidates)
        parent_->addItem(candidate.name, candidate.name);
    parentSection->addWidget(parent_);
    layout->addLayout(parentSection);

    auto* startSection = new QVBoxLayout;
    startSection->setSpacing(6);
    startSection->addWidget(sheet::sectionLabel(QStringLiteral("STARTING POINT"), this));
    // Each radio button sits in its own row widget, and Qt makes buttons exclusive by themselves
    // only among siblings. The group is what lets one choice clear another across rows.
    auto* group = new QButtonGroup(this);
    tipDetail_ = sheet::sectionLabel(QString(), this);
    startSection->addWidget(optionRow(SP::tipOfParent, QStringLiteral("Tip of parent"), tipDetail_));
    startSection->addWidget(optionRow(SP::workingCopy, QStringLiteral("Current working copy"),
                                      sheet::sectionLabel(QStringLiteral("Anchor the bookmark at your current @ commit. "
                                                                    "Uncommitted files stay in @ \u2014 nothing moves."),
                                                     this)));
    startSection->addWidget(optionRow(SP::specificRevision, QStringLiteral("Specific revision\u2026"),
                                      sheet::sectionLabel(QStringLiteral("Point the bookmark at any existing commit (change "
                                                                    "ID, commit ID, or revset)."),
                                                     this)));
    revision_ = new QLineEdit(this);
    revision_->setPlaceholderText(QStringLiteral("change id or revset"));
    QFont mono = readableChrome::fixedFont();
    // Scaled from the field's own font: 10 pt becomes 9 pt.
    mono.setPointSizeF(revision_->font().pointSizeF() * 0.9);
    revision_->setFont(mono);
    // update() hides the field through its parent widget, so the field must stay a direct child of
    // this row; otherwise something larger would vanish with it.
    auto* revisionRow = new QWidget(this);
    auto* revisionLayout = new QVBoxLayout(revisionRow);
    revisionLayout->setContentsMargins(24, 0, 0, 0);
    revisionLayout->addWidget(revision_);
    startSection->addWidget(revisionRow);
    carveRow_ = optionRow(SP::carveWorkingCopy, QStringLiteral("Carve hunks from @"),
                          sheet::sectionLabel(QStringLiteral("Split @ by hunks: checked hunks move into a new commit "
                                                        "anchored by the bookmark; unchecked hunks stay in @."),
                                         this));
    startSection->addWidget(carveRow_);
    carvePanel_ = new QWidget(this);
    auto* carveLayout = new QVBoxLayout(carvePanel_);
    carveLayout->setContentsMargins(24, 0, 0, 0);
    carveLayout->setSpacing(4);
    // The list gets a pointer to the form's choice, which is why its changed signal only has to
    // trigger update().
    hunks_ = new HunkList(&form_.carvedHunks, 160, 280, carvePanel_);
    carveLayout->addWidget(hunks_);
    stats_ = sheet::sectionLabel(QString(), carvePanel_);
    carveLayout->addWidget(stats_);
    startSection->addWidget(carvePanel_);
    layout->addLayout(startSection);
    for (const auto& [point, button] : options_)
        group->addButton(button);
    // Checked after the group is filled. This already fires the toggle handler, at a time when the
    // option checkboxes and Create do not exist yet.
    options_.at(SP::tipOfParent)->setChecked(true);

    auto* optionsSection = new QVBoxLayout;
    optionsSection->setSpacing(4);
    optionsSection->addWidget(sheet::sectionLabel(QStringLiteral("OPTIONS"), this));
    enable_ = new QCheckBox(QStringLiteral("Enable after creating"), this);
    // Set before the handler is connected, so the form does not hear of it; this must match the
    // form's default for enableAfterCreating.
    enable_->setChecked(true);
    optionsSection->addWidget(enable_);
    track_ = new QCheckBox(this);
    optionsSection->addWidget(track_);
    layout->addLayout(optionsSection);

    // Fills create_, and from here on update() does its work instead of returning early.
    layout->addLayout(sheet::cancelAndConfirm(this, QStringLiteral("Create"), &create_));

    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.name = text;
        update();
    });
    connect(parent_, &QComboBox::currentIndexChanged, this, [this] {
        // Reads the item data, not the shown text, so choosing the trunk stores "trunk()" whatever
        // its label is.
        form_.selectedParent = parent_->currentData().toString();
        update();
    });
    // No update() here: nothing that it derives depends on the revision text. The same holds for
    // the tracking toggle below.
    connect(revision_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.specificRevision = text; });
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) {
        form_.enableAfterCreating = on;
        update();
    });
    connect(track_, &QCheckBox::toggled, this, [this](bool on) { form_.trackUpstream = on; });
    connect(hunks_, &HunkList::changed, this, &CreateBookmarkSheet::update);
    connect(create_, &QPushButton::clicked, this, [this] {
        const std::optional<CreateBookmarkForm::Answer> answer = form_.answer();
        if (!answer)
            return;
        // The diff goes along only with carved hunks, so the receiver knows what the selection was
        // made against. The pointer leads into form_, so a callback that needs the diff later must
        // copy it. onCreate_ is called unchecked and must not be empty.
        onCreate_(*answer, answer->hunks && form_.workingCopyDiff ? &*form_.workingCopyDiff : nullptr);
        accept();
    });
    // Runs the first complete update(), which sets every derived text and hides the rows that do
    // not apply.
    setWorkingCopyDiff(workingCopyDiff);
}

// Builds one radio row, takes over the detail label and records the button in options_, which the
// constructor and setWorkingCopyDiff() look up by starting point.
QWidget* CreateBookmarkSheet::optionRow(CreateBookmarkForm::StartingPoint point, const QString& title, QLabel* detail)
{
    auto* row = new QWidget(this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* button = new QRadioButton(title, row);
    column->addWidget(button);
    detail->setParent(row);
    // Indents the detail past the radio indicator: an indicator 16 pixels wide gives 22.
    detail->setContentsMargins(button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) + 6, 0, 0, 0);
    column->addWidget(detail);
    options_[point] = button;
    connect(button, &QRadioButton::toggled, this, [this, point](bool on) {
        // Changing the choice toggles two buttons, one off and one on; only the one switched on
        // sets the starting point.
        if (!on)
            return;
        form_.startingPoint = point;
        update();
    });
    return row;
}

void CreateBookmarkSheet::setWorkingCopyDiff(const std::optional<UnifiedDiff>& diff)
{
    // Stored first, because carveAvailable() below must judge the new diff.
    form_.workingCopyDiff = diff;
    hunks_->setDiff(diff);
    // A diff without hunks takes carving away; a choice of it falls back to the parent's tip.
    if (!form_.carveAvailable() && form_.startingPoint == CreateBookmarkForm::StartingPoint::carveWorkingCopy)
        options_.at(CreateBookmarkForm::StartingPoint::tipOfParent)->setChecked(true);
    // Needed even though the fallback above updates through its toggle: in the other cases no
    // toggle fires.
    update();
}

// Hides QWidget::update(), so a bare update() in this class refreshes the form and does not
// schedule a repaint.
void CreateBookmarkSheet::update()
{
    using SP = CreateBookmarkForm::StartingPoint;
    // enable_ and track_ have no initial value, so without this return the constructor's first
    // toggle would go through unset pointers.
    if (!create_)
        return;
    tipDetail_->setText(form_.tipOfParentDetail());
    revision_->parentWidget()->setVisible(form_.startingPoint == SP::specificRevision);
    carveRow_->setVisible(form_.carveAvailable());
    carvePanel_->setVisible(form_.carveAvailable() && form_.startingPoint == SP::carveWorkingCopy);
    stats_->setText(form_.carveStatsLabel());
    // Hidden for a carve because answer() ignores the checkbox there.
    enable_->setVisible(form_.startingPoint != SP::carveWorkingCopy);
    track_->setText(form_.trackUpstreamLabel());
    create_->setEnabled(!form_.createDisabled());
    // Comes last, since the texts and visibility set above change the height the sheet needs.
    sheet::fitHeight(this);
}

} // namespace kelvo
