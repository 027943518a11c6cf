#include "app/sheets/RepoModals.h"

namespace kelvo {

// The sheet that names one-off work is not attached yet.
void attachPromoteOneOffModal(RepoModals&)
{
}

} // namespace kelvo
