#include "app/sheets/RepoModals.h"

namespace kelvo {

// The conflict resolve sheet is not attached yet.
void attachConflictResolveModal(RepoModals&)
{
}

} // namespace kelvo
