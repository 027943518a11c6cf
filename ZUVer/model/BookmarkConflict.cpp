/*
 * Stores the lesser name first, so (b, a) and (a, b) compare equal.
 */
#include "ZUVer/model/BookmarkConflict.h"

#include "ZUVer/base/Text.h"

namespace kelvo {

BookmarkConflict::BookmarkConflict(const QString& a, const QString& b)
    : bookmarkA_(text::textLess(b, a) ? b : a)
    , bookmarkB_(text::textLess(b, a) ? a : b)
{
}

} // namespace kelvo
