#pragma once

#include "feature/session/RepoSnapshot.h"

#include <QJsonObject>

namespace kelvo::probe {

// The snapshot in the encoding of the state dump: keys are the field names, enum cases by name,
// sets as sorted arrays, absent optionals left out. Hunk IDs, fresh at every parse, are left out.
QJsonObject toJson(const RepoSnapshot& snapshot);

} // namespace kelvo::probe
