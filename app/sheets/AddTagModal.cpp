#include "app/sheets/RepoModals.h"

namespace kelvo {

// The add-tag sheet is not attached yet.
void attachAddTagModal(RepoModals&)
{
}

} // namespace kelvo
