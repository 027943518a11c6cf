/*
 * Writes identifiers as canonical text and reads them back through a strict pattern.
 */
#include "ZUVer/persistence/StoredIdentifier.h"

#include <QRegularExpression>

namespace kelvo {

QString canonicalUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuidText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Checked first because QUuid::fromString also accepts other forms, such as braced text.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace kelvo
