#pragma once

#include <QString>
#include <QStringList>

namespace kelvo {

// The mark every jj run of this process carries among its arguments (as a setting jj does not
// use): jj keeps a run's arguments with each operation the run makes, so the operation log tells
// this process's operations from those of a terminal or of another program.
const QString& ownRunMark();

// The operations newer than `before` (newest first) that did more than record a working copy and
// that this process's own jj runs made. Stops at `before`; when it is not among the newest
// `limit`, every listed one counts. Throws JJError like any gateway read.
QStringList ownOperationsSince(const QString& repositoryPath, const QString& before, qint64 limit);

} // namespace kelvo
