/*
 * Collects one tag name for a bookmark and passes it to a callback. Typing non-blank text enables
 * the Add button; submit then trims the text, calls onAdd_ and accepts the dialog, while Cancel
 * rejects it without a call. The existing tags are shown for information and are not compared with
 * the new one.
 */
#include "app/sheets/AddTagSheet.h"

#include "app/board/ColumnStyle.h"
#include "app/board/TagPill.h"
#include "app/sheets/SheetLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvo {

AddTagSheet::AddTagSheet(const QString& bookmarkName, const QStringList& existingTags,
                         std::function<void(const QString&)> onAdd, QWidget* parent)
    : QDialog(parent), onAdd_(std::move(onAdd))
{
    QVBoxLayout* column = sheet::makeSheet(this, tr("Add Tag"), 360, 12);
    column->addWidget(sheet::title(tr("Add tag to ") + bookmarkName, this));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("tagField"));
    field_->setPlaceholderText(tr("Tag name"));
    column->addWidget(field_);

    // With no tags current_ stays null, which shownTags checks before it searches for pills.
    if (!existingTags.isEmpty()) {
        current_ = new QWidget(this);
        current_->setObjectName(QStringLiteral("currentTags"));
        auto* stack = new QVBoxLayout(current_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        QLabel* label = sheet::help(tr("Current tags"), current_);
        stack->addWidget(label);
        auto* pills = new QHBoxLayout;
        pills->setSpacing(4);
        for (const QString& tag : existingTags)
            pills->addWidget(new TagPill(tag, true, current_), 0, Qt::AlignVCenter);
        pills->addStretch(1);
        stack->addLayout(pills);
        column->addWidget(current_);
    }

    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setAutoDefault(false);
    add_ = new QPushButton(tr("Add"), this);
    add_->setDefault(true);
    // The field starts empty and textChanged has not fired yet, so the button has to be disabled
    // by hand.
    add_->setEnabled(false);
    column->addLayout(sheet::buttonRow({cancel_, add_}));

    // Uses the same trimming as submit: "  " leaves Add disabled, " ui " enables it and is handed
    // on as "ui".
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { add_->setEnabled(!trimmedTag(text).isEmpty()); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddTagSheet::submit);
}

QString AddTagSheet::trimmedTag(const QString& typed)
{
    // QString::trimmed removes exactly the Unicode separators, U+0009 to U+000D and U+0085.
    return typed.trimmed();
}

QStringList AddTagSheet::shownTags() const
{
    QStringList tags;
    if (current_)
        for (const TagPill* pill : current_->findChildren<TagPill*>())
            tags.append(pill->tag());
    return tags;
}

void AddTagSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    sheet::fitHeight(this);
    field_->setFocus(Qt::OtherFocusReason);
}

void AddTagSheet::submit()
{
    const QString tag = trimmedTag(field_->text());
    // Guards submit itself, whatever state the button is in.
    if (tag.isEmpty())
        return;
    // Calling an empty std::function would throw, so a sheet built without a callback just closes.
    if (onAdd_)
        onAdd_(tag);
    accept();
}

} // namespace kelvo
