#include "ZUVer/model/BookmarkConflict.h"

#include "ZUVer/gateway/GatewayText.h"

namespace kelvo {

BookmarkConflict::BookmarkConflict(const QString& a, const QString& b)
    : bookmarkA_(gatewaytext::textLess(b, a) ? b : a)
    , bookmarkB_(gatewaytext::textLess(b, a) ? a : b)
{
}

} // namespace kelvo
