#include "app/sheets/RepoModals.h"

namespace kelvo {

void attachDescribeCommitModal(RepoModals&)
{
}

} // namespace kelvo
