#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kelvo {

// The canonical stored text of an identifier: 36 characters, upper-case hexadecimal, hyphenated.
QString canonicalUuidText(const QUuid& id);
// Accepts exactly the 36-character hyphenated form, in either case. Anything else gives none.
std::optional<QUuid> parseUuidText(const QString& text);

} // namespace kelvo
