#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo::text {

// Small text helpers shared by the readers of jj output, the model, the links and the views.

// Spaces and tabs removed at both ends (line breaks kept).
QString trimBlanks(const QString& text);
// Split at line feeds, each piece trimmed of blanks, empty pieces dropped.
QStringList nonEmptyLines(const QString& text);
// A signed decimal integer ("+"/"-", digits) that fits 64 bits, or nothing.
std::optional<qint64> decimalInteger(const QString& text);

// The system's text order, the one order wherever names, IDs or paths are sorted: the canonically
// composed (NFC) forms compared one Unicode scalar value after the other, a proper prefix first.
// For the ASCII texts jj prints it is plain byte order; unlike QString's own comparison it puts a
// decomposed "é" where the composed one goes and characters beyond U+FFFF after U+FFFF.
// Negative, zero or positive as `a` sorts before, with or after `b`.
int compareText(QStringView a, QStringView b);
inline bool textLess(QStringView a, QStringView b)
{
    return compareText(a, b) < 0;
}
// The form compareText compares (the NFC form); when sorting many texts, compute it once per text
// and compare the keys with compareTextSortKeys.
QString textSortKey(const QString& text);
int compareTextSortKeys(QStringView a, QStringView b);
// textLess as a function object, for std::sort and ordered containers.
struct TextLess {
    bool operator()(QStringView a, QStringView b) const { return compareText(a, b) < 0; }
};
// Sorts in text order; equal texts keep their relative order.
void sortTexts(QStringList& texts);

} // namespace kelvo::text
