#include "app/sheets/RepoModals.h"

namespace kelvo {

// The composition attachment sheet is not attached yet.
void attachCompositionAttachmentModal(RepoModals&)
{
}

} // namespace kelvo
