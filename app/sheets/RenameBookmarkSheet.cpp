/*
 * Offers the current name for editing and passes the new one to a callback, after which the sheet
 * closes. canRename() is the one rule for both the button's state and the click.
 */
#include "app/sheets/RenameBookmarkSheet.h"

#include "app/sheets/SheetLayout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

RenameBookmarkSheet::RenameBookmarkSheet(const QString& currentName, std::function<void(const QString&)> onRename,
                                         QWidget* parent)
    : QDialog(parent)
    , currentName_(currentName)
    , onRename_(std::move(onRename))
{
    auto* layout = sheet::makeSheet(this, QStringLiteral("Rename Bookmark"), 320, 12);
    layout->addWidget(sheet::headline(QStringLiteral("Rename ") + currentName, this));
    field_ = new QLineEdit(currentName, this);
    field_->setPlaceholderText(QStringLiteral("New name"));
    // Selected as a whole, so typing replaces the old name.
    field_->selectAll();
    layout->addWidget(field_);
    layout->addLayout(sheet::cancelAndConfirm(this, QStringLiteral("Rename"), &rename_));
    const auto update = [this] { rename_->setEnabled(canRename()); };
    connect(field_, &QLineEdit::textChanged, this, update);
    // Run once by hand, since no text change has happened yet: the field still holds the current
    // name and the button starts disabled.
    update();
    connect(rename_, &QPushButton::clicked, this, [this] {
        if (!canRename())
            return;
        onRename_(field_->text());
        accept();
    });
}

// The comparison is exact, so a change of case or an added space counts as a new name.
bool RenameBookmarkSheet::canRename() const
{
    return !field_->text().isEmpty() && field_->text() != currentName_;
}

} // namespace kelvo
