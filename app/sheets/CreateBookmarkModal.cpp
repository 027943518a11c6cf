#include "app/sheets/RepoModals.h"

namespace kelvo {

void attachCreateBookmarkModal(RepoModals&)
{
}

} // namespace kelvo
