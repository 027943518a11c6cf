/*
 * Gives the case name of a bookmark's starting point.
 */
#include "feature/commands/CreateBookmarkInput.h"

namespace kelvo {

QString BookmarkStartingPoint::caseName() const
{
    // Indexed by the variant's position, so the order must match the alternatives of Value.
    static const char* const names[] = {"specificRevision", "workingCopyCarveHunks", "tipOfParent", "workingCopy"};
    return QString::fromLatin1(names[value_.index()]);
}

} // namespace kelvo
