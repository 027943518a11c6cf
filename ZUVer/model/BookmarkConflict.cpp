#include "ZUVer/model/BookmarkConflict.h"

namespace kelvo {

BookmarkConflict::BookmarkConflict(const QString& a, const QString& b)
    : bookmarkA_(b < a ? b : a)
    , bookmarkB_(b < a ? a : b)
{
}

} // namespace kelvo
