#include "app/sheets/RepoModals.h"

namespace kelvo {

// The feature routing sheet is not attached yet.
void attachFeatureInsertionModal(RepoModals&)
{
}

} // namespace kelvo
