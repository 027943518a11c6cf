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

} // namespace kelvo::text
