#include "app/sheets/RepoModals.h"

namespace kelvo {

// The local stack update sheet is not attached yet.
void attachLocalStackUpdateModal(RepoModals&)
{
}

} // namespace kelvo
