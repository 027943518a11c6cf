#pragma once

#include <QString>

namespace kelvo {

// The board's order of names: the system's one text order (text::compareText), by Unicode
// code point after canonical composition (NFC), so that a name typed with combining marks sorts
// with its precomposed twin and names beyond the BMP sort after those inside it.
int compareNames(const QString& a, const QString& b);
inline bool nameLess(const QString& a, const QString& b) { return compareNames(a, b) < 0; }

// The form compareNames compares; sorting many names, compute it once per name.
QString nameSortKey(const QString& name);
// Code-point order of two texts already in sort-key form.
int compareSortKeys(const QString& a, const QString& b);

} // namespace kelvo
