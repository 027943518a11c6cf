#include "app/sheets/RepoModals.h"

namespace kelvo {

// The create pull request sheet is not attached yet.
void attachCreatePullRequestModal(RepoModals&)
{
}

} // namespace kelvo
