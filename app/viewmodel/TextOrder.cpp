#include "app/viewmodel/TextOrder.h"

#include "ZUVer/base/Text.h"

namespace kelvo {

// The board sorts names in the system's one text order.
QString nameSortKey(const QString& name)
{
    return text::textSortKey(name);
}

int compareSortKeys(const QString& a, const QString& b)
{
    return text::compareTextSortKeys(a, b);
}

int compareNames(const QString& a, const QString& b)
{
    return text::compareText(a, b);
}

} // namespace kelvo
