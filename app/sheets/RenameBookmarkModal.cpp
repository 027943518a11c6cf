#include "app/sheets/RepoModals.h"

namespace kelvo {

void attachRenameBookmarkModal(RepoModals&)
{
}

} // namespace kelvo
