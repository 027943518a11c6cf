/*
 * Joins number and wording with one space; -1 takes `many`.
 */
#include "ZUVer/base/Counted.h"

namespace kelvo {

QString counted(qint64 count, const QString& one, const QString& many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

} // namespace kelvo
