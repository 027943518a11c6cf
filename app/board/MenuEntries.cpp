#include "app/board/MenuEntries.h"

#include "app/shell/PlainText.h"

namespace kelvo::menus {

QString literalActionText(const QString& text)
{
    return literalButtonText(text);
}

} // namespace kelvo::menus
