#include "app/sheets/RepoModals.h"

namespace kelvo {

void attachSplitCommitModal(RepoModals&)
{
}

} // namespace kelvo
