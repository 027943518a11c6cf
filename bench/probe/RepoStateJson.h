#pragma once

#include "ZUVer/model/RepoState.h"

#include <QJsonObject>

namespace kelvo::probe {

// The state as JSON: keys are the field names, an enum case is its name, a case with values is
// an object with "case" and the values by label ("_0" for an unlabelled one), sets are sorted
// arrays, absent optionals are left out.
QJsonObject toJson(const RepoState& state);
// One commit in the same encoding.
QJsonObject toJson(const JJCommit& commit);

} // namespace kelvo::probe
