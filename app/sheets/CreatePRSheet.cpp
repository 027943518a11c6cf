/*
 * Collects the title, base, body and draft flag of a pull request and hands them to a callback.
 * The widgets themselves hold the values: each edit of title or base runs canCreate() again to
 * switch the Create button, and submit() repeats that check before it sends and closes.
 * fillFromDraft() can replace title and body after construction.
 */
#include "app/sheets/CreatePRSheet.h"
#include "app/shell/ReadableChrome.h"

#include "app/board/ColumnStyle.h"
#include "app/sheets/SheetLayout.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// Accepts tabs and Unicode space separators, so a no-break space counts as blank but a line break
// does not.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

CreatePRSheet::CreatePRSheet(const QString& bookmarkName, const QString& defaultTitle, const QString& defaultBase,
                             OnCreate onCreate, QWidget* parent)
    : QDialog(parent), onCreate_(std::move(onCreate))
{
    QVBoxLayout* column = sheet::makeSheet(this, tr("New Pull Request"), 520, 10);
    setFixedHeight(420);
    column->addWidget(sheet::headline(tr("New PR from ") + bookmarkName, this));

    auto* baseRow = new QHBoxLayout;
    base_ = new QLineEdit(defaultBase, this);
    base_->setObjectName(QStringLiteral("baseField"));
    base_->setPlaceholderText(tr("main"));
    auto* baseLabel = new QLabel(tr("Base:"), this);
    baseLabel->setBuddy(base_);
    baseRow->addWidget(baseLabel);
    baseRow->addWidget(base_, 1);
    column->addLayout(baseRow);

    auto* titleRow = new QHBoxLayout;
    title_ = new QLineEdit(defaultTitle, this);
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(tr("Title"));
    auto* titleLabel = new QLabel(tr("Title:"), this);
    titleLabel->setBuddy(title_);
    titleRow->addWidget(titleLabel);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);

    QLabel* bodyLabel = sheet::caption(tr("Body"), this);
    column->addWidget(bodyLabel);
    auto* frame = new OutlinedFrame(this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    body_ = new QPlainTextEdit(frame);
    body_->setObjectName(QStringLiteral("bodyEditor"));
    body_->setFrameShape(QFrame::NoFrame);
    body_->setFont(readableChrome::fixedFont());
    // Tab moves on to the next control instead of typing a tab into the body.
    body_->setTabChangesFocus(true);
    frameLayout->addWidget(body_);
    frame->setMinimumHeight(140);
    bodyLabel->setBuddy(body_);
    // The sheet's height is fixed, so the stretch gives the body the room the other rows leave.
    column->addWidget(frame, 1);

    draft_ = new QCheckBox(tr("Draft PR"), this);
    column->addWidget(draft_);

    cancel_ = new QPushButton(tr("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take over the
    // Enter key from Create.
    cancel_->setAutoDefault(false);
    create_ = new QPushButton(tr("Create"), this);
    create_->setDefault(true);
    column->addLayout(sheet::buttonRow({cancel_, create_}));

    connect(base_, &QLineEdit::textChanged, this, &CreatePRSheet::updateEnabled);
    connect(title_, &QLineEdit::textChanged, this, &CreatePRSheet::updateEnabled);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &CreatePRSheet::submit);
    // The default texts were set before the signals were connected, so the button's first state
    // has to be worked out here.
    updateEnabled();
}

// Overwrites whatever was typed in title and body, and leaves base and the draft box alone. A
// changed title re-evaluates Create through its signal.
void CreatePRSheet::fillFromDraft(const QString& title, const QString& body)
{
    title_->setText(title);
    body_->setPlainText(body);
}

// Moves both ends inward: for two spaces, "Fix bug" and a tab, start stops at 2 and end at 9,
// leaving 7 characters. In blank text start meets end and the result is empty.
QString CreatePRSheet::horizontallyTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool CreatePRSheet::canCreate(const QString& title, const QString& base)
{
    return !horizontallyTrimmed(title).isEmpty() && !horizontallyTrimmed(base).isEmpty();
}

void CreatePRSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The base field comes first in the layout, so the title has to be given focus explicitly.
    title_->setFocus(Qt::OtherFocusReason);
}

void CreatePRSheet::updateEnabled()
{
    create_->setEnabled(canCreate(title_->text(), base_->text()));
}

void CreatePRSheet::submit()
{
    if (submitted_ || !canCreate(title_->text(), base_->text()))
        return;
    // Set before the callback runs, so a second submit during or after it returns at once. It is
    // not reset here, which limits a sheet to one submission.
    submitted_ = true;
    // Sent exactly as typed: the trimming above only decides whether there is something to send.
    if (onCreate_)
        onCreate_(title_->text(), body_->toPlainText(), base_->text(), draft_->isChecked());
    accept();
}

} // namespace kelvo
