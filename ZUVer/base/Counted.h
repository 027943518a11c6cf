#pragma once

#include <QString>

namespace kelvo {

// A count followed by the words that go with it, in the form the count takes: `one` for exactly 1,
// `many` otherwise ("1 change carries", "0 changes carry", "3 changes carry"). The one way every
// count the user reads is written.
QString counted(qint64 count, const QString& one, const QString& many);

} // namespace kelvo
