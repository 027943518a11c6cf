#pragma once

#include "app/viewmodel/TextOrder.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace kelvo {

// Puts a short list of named things (the bookmark tips at one commit, the workspaces of a bookmark's
// menu) in the board's name order: by code point after canonical composition, case-sensitive, the
// same in every locale. Stable, so names that compare equal keep the order they were gathered in.
// Both lists go through this one function, so a column's chips and the board never disagree.
template <class T, class NameOf>
void sortByName(QList<T>& list, NameOf nameOf)
{
    if (list.size() < 2)
        return;
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        keys.append({nameSortKey(nameOf(list[i])), i});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return compareSortKeys(a.first, b.first) < 0; });
    QList<T> sorted;
    sorted.reserve(list.size());
    for (const auto& key : keys)
        sorted.append(list[key.second]);
    list = std::move(sorted);
}

} // namespace kelvo
