#include "app/sheets/RepoModals.h"

namespace kelvo {

// The operation log sheet is not attached yet.
void attachOperationLogModal(RepoModals&)
{
}

} // namespace kelvo
