#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

namespace kelvo {

// Repository text (bookmark, workspace and file names, descriptions, jj's own error texts) is
// shown as it is, never read as markup: jj accepts a bookmark named "<img width=900 src=x>" or
// one carrying a link, and Qt reads any label or tooltip that starts like HTML as rich text,
// drawing pictures and live links the user never asked for.

// A label that shows its text literally.
QLabel* plainLabel(const QString& text, QWidget* parent);

// A tooltip that Qt shows literally: unchanged when Qt would not read it as markup, otherwise
// escaped into a paragraph that keeps its line breaks.
QString plainTooltip(const QString& text);

// A button's or check box's text that shows an ampersand in the data as itself instead of
// taking it as the mnemonic marker (a bookmark "a&b" would read "ab" with the b underlined).
QString literalButtonText(const QString& text);

// Data placed into a message that is rich text on purpose.
QString escapedForRichText(const QString& text);

// Every text of a message box shown literally, and no link in it opened: its informative and
// detailed texts are rich text with live links by default.
void showLiterally(QMessageBox* box);

} // namespace kelvo
