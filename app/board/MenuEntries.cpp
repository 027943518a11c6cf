#include "app/board/MenuEntries.h"

namespace kelvo::menus {

QString literalActionText(const QString& text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

} // namespace kelvo::menus
