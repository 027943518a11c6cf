#include "app/sheets/RepoModals.h"

namespace kelvo {

void attachRebaseBookmarkModal(RepoModals&)
{
}

} // namespace kelvo
