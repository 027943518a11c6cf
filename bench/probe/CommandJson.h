#pragma once

#include "feature/commands/RepoCommand.h"
#include "feature/commands/RepoCommandResult.h"
#include "feature/session/RepoSnapshot.h"

#include <QJsonObject>

namespace kelvo::probe {

// A command in the encoding of the state dump: {"case": "<case name>", <label>: <value>, ...}.
// A bookmark is given by its name, or as an object with "name": it is taken from `state` as the
// window would hold it. An apex is the state's. Plans and records are their stored forms. Throws
// std::runtime_error naming what it could not read.
RepoCommand commandFromJson(const QJsonObject& object, const RepoSnapshot& state);

// The result in the same encoding; a plan in its stored form with its derived "commandLine".
QJsonObject toJson(const RepoCommandResult& result);

} // namespace kelvo::probe
