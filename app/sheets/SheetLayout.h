#pragma once

#include <QList>
#include <QString>

class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The sheets' common form: one column with a headline first and the button row last.
namespace kelvo::sheet {

// Lays the dialog out as one column of the given width; returns the column.
QVBoxLayout* column(QDialog* dialog, int width);
QLabel* headline(const QString& text, QWidget* parent);
// A help text: small, in the secondary colour, wrapped.
QLabel* caption(const QString& text, QWidget* parent);
// A section's label: smaller still, secondary colour.
QLabel* sectionLabel(const QString& text, QWidget* parent);
// A flexible space, then the buttons in the given order.
QHBoxLayout* buttonRow(const QList<QPushButton*>& buttons);
// "Cancel" (Escape) and the confirming button (Return), which calls `confirmed` and then closes
// the sheet; Cancel only closes it.
QHBoxLayout* cancelAndConfirm(QDialog* dialog, const QString& confirmTitle, QPushButton** confirm);
// The label "Immutable — overriding" with its lock, in orange: a sheet that will rewrite an
// immutable commit says so next to its title.
QWidget* immutableFlag(QWidget* parent);
// Sizes the dialog to its content at its fixed width: wrapped texts and lists shown or hidden
// change the height.
void fitHeight(QDialog* dialog);
// The frame around an editor or a list: rounded, in the separator colour.
void outline(QWidget* widget);

} // namespace kelvo::sheet
