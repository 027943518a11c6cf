#include "app/sheets/RepoModals.h"

namespace kelvo {

// The force-push warning is not attached yet.
void attachForcePushWarningModal(RepoModals&)
{
}

} // namespace kelvo
