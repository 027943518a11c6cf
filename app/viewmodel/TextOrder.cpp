#include "app/viewmodel/TextOrder.h"

#include "ZUVer/gateway/GatewayText.h"

namespace kelvo {

// The board sorts names in the system's one text order.
QString nameSortKey(const QString& name)
{
    return gatewaytext::textSortKey(name);
}

int compareSortKeys(const QString& a, const QString& b)
{
    return gatewaytext::compareTextSortKeys(a, b);
}

int compareNames(const QString& a, const QString& b)
{
    return gatewaytext::compareText(a, b);
}

} // namespace kelvo
