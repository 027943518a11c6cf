/*
 * Lets the user choose which files or hunks stay in a commit and hands the choice to one of two
 * callbacks. The two choices live in stayingPaths_ and stayingHunks_, whose addresses are given to
 * the list widgets. A change in a list or of the switch leads to update(), which derives the
 * visible list, the texts and the Split button's state from them. Files and diff may arrive after
 * the sheet has opened, through setFiles and setDiff, which end in update() too.
 */
#include "app/sheets/SplitCommitSheet.h"

#include "app/sheets/HunkList.h"
#include "app/sheets/SheetLayout.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvo {

// The second number is derived: 3 of 5 gives "3 stay · 2 split off".
QString SplitCommitSheet::statsLabel(qsizetype staying, qsizetype total)
{
    return QString::number(staying) + QStringLiteral(" stay \u00b7 ") + QString::number(total - staying) +
           QStringLiteral(" split off");
}

SplitCommitSheet::SplitCommitSheet(const QString& changeID, const QList<ChangedFile>& files,
                                   const std::optional<UnifiedDiff>& diff, bool isImmutable, OnSplit onSplit,
                                   OnSplitHunks onSplitHunks, QWidget* parent)
    : QDialog(parent)
    , fileEntries_(files)
    , onSplit_(std::move(onSplit))
    , onSplitHunks_(std::move(onSplitHunks))
{
    auto* layout = sheet::makeSheet(this, QStringLiteral("Split Commit"), 520, 12);
    auto* header = new QHBoxLayout;
    auto* title = sheet::headline(QStringLiteral("Split ") + changeID.left(12), this);
    title->setWordWrap(false);
    header->addWidget(title);
    if (isImmutable) {
        flag_ = sheet::immutableFlag(this);
        header->addWidget(flag_);
    }
    header->addStretch(1);
    switch_ = new QCheckBox(QStringLiteral("Split by hunks"), this);
    header->addWidget(switch_);
    layout->addLayout(header);
    explanation_ = sheet::caption(QString(), this);
    layout->addWidget(explanation_);

    lists_ = new QStackedWidget(this);
    files_ = new FileChoiceList(files, &stayingPaths_, lists_);
    hunks_ = new HunkList(&stayingHunks_, 200, 360, lists_);
    lists_->addWidget(files_);
    lists_->addWidget(hunks_);
    layout->addWidget(lists_);

    stats_ = sheet::sectionLabel(QString(), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // A focused auto-default button would take over Return; without it, Return keeps going to
    // Split.
    cancel->setAutoDefault(false);
    split_ = new QPushButton(QStringLiteral("Split"), this);
    split_->setDefault(true);
    auto* footer = new QHBoxLayout;
    footer->addWidget(stats_);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(split_);
    layout->addLayout(footer);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(switch_, &QCheckBox::toggled, this, &SplitCommitSheet::update);
    connect(files_, &FileChoiceList::changed, this, &SplitCommitSheet::update);
    connect(hunks_, &HunkList::changed, this, &SplitCommitSheet::update);
    // The callback runs before accept() closes the sheet. onSplit_ is called untested, so a caller
    // must supply one, while an empty onSplitHunks_ merely keeps hunks mode from being offered.
    connect(split_, &QPushButton::clicked, this, [this] {
        if (!split_->isEnabled())
            return;
        if (hunksMode()) {
            // hunksMode() has already established that diff_ holds a value, and it is the same
            // diff the hunks were listed from, so the selection's ordinals fit it.
            onSplitHunks_(stayingHunks_.selection(diff_), *diff_);
        } else {
            onSplit_(QStringList(stayingPaths_.begin(), stayingPaths_.end()));
        }
        accept();
    });
    // This comes last because it runs update(), which touches the switch, both lists, the stats
    // and the button.
    setDiff(diff);
}

void SplitCommitSheet::setDiff(const std::optional<UnifiedDiff>& diff)
{
    diff_ = diff;
    hunks_->setDiff(diff_);
    update();
}

// Checks survive for paths that are still listed: with a and b checked and new files b and c, only
// b remains. A leftover path would distort the count that update() compares with the number of
// files.
void SplitCommitSheet::setFiles(const QList<ChangedFile>& files)
{
    fileEntries_ = files;
    std::set<QString> kept;
    for (const ChangedFile& file : files)
        if (stayingPaths_.contains(file.path))
            kept.insert(file.path);
    stayingPaths_ = kept;
    auto* list = new FileChoiceList(files, &stayingPaths_, lists_);
    connect(list, &FileChoiceList::changed, this, &SplitCommitSheet::update);
    lists_->insertWidget(0, list);
    // Removing a page from the stack does not delete it, hence the deleteLater. files_ must point
    // to the new list before update() makes it the current page, and a pointer obtained earlier
    // from fileList() goes stale here.
    lists_->removeWidget(files_);
    files_->deleteLater();
    files_ = list;
    update();
}

bool SplitCommitSheet::hunksMode() const
{
    return switch_->isChecked() && diff_ && onSplitHunks_;
}

// Hides QWidget::update(), so inside this class a plain update() call re-evaluates the sheet and
// does not request a repaint.
void SplitCommitSheet::update()
{
    switch_->setVisible(diff_ && onSplitHunks_);
    const bool byHunks = hunksMode();
    explanation_->setText(byHunks ? QStringLiteral("Checked hunks stay in this commit; unchecked hunks move to a new "
                                                   "commit that takes its place.")
                                  : QStringLiteral("Checked files stay in this commit; unchecked files move to a new "
                                                   "commit that takes its place."));
    // The cast gives the two list types a common pointer type, which the conditional expression
    // needs.
    lists_->setCurrentWidget(byHunks ? static_cast<QWidget*>(hunks_) : files_);
    const qsizetype total = HunkChoice::total(diff_);
    stats_->setVisible(byHunks);
    stats_->setText(statsLabel(stayingHunks_.count(), total));
    // Both sides of the split must receive something. With 5 hunks, 1 to 4 may stay; with a single
    // hunk or file the button remains disabled. It is also disabled while no files are known.
    if (byHunks)
        split_->setEnabled(stayingHunks_.count() > 0 && stayingHunks_.count() < total);
    else
        split_->setEnabled(!stayingPaths_.empty() && qsizetype(stayingPaths_.size()) != fileEntries_.size());
    sheet::fitHeight(this);
}

} // namespace kelvo
