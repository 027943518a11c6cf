#pragma once

#include "feature/session/HiddenPanelRow.h"

#include "ZUVer/model/RepoState.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kelvo {

// What the hidden bookmarks column lists while nothing is searched, worked out with the board's
// lists on the read's worker: with thousands of hidden bookmarks, copying them, finding their tips
// among every commit and comparing them with the last read's on the window's thread held the window
// after every outside change.
//
// A list equal to the one made before it is that same list (`make` hands back `previous`), so the
// window tells an unchanged column by pointer, and otherwise finds in `change` which rows to replace.
struct HiddenColumnList {
    // The hidden bookmarks in board order.
    QList<Bookmark> hidden;
    // The untracked remote bookmarks, each named by its "name@remote" label.
    QList<Bookmark> untracked;
    // `hidden`, then `untracked`: the column's entries.
    QList<Bookmark> entries;
    // One bookmark row per entry, in the same order.
    QList<HiddenPanelRow> rows;
    // Each entry's position by its name.
    QHash<QString, qsizetype> positions;
    // Of each entry's tip, what its row shows that can change under the same commit ID: missing
    // from the state, mutable or immutable.
    QList<std::optional<bool>> tipsImmutable;
    // Of each untracked remote bookmark, whether a local bookmark carries its label as a name.
    QList<bool> untrackedShadowed;

    // The rows that changed since the list before: `from` (that list's rows) keeps its first `head`
    // and last `tail` rows; those between were replaced by the rows between them here.
    struct Change {
        QList<HiddenPanelRow> from;
        qsizetype head = 0;
        qsizetype tail = 0;
    };
    std::optional<Change> change;

    // The entry named so, if listed.
    const Bookmark* entry(const QString& name) const;

    // Equal entries, tips and labels; `rows`, `positions` and `change` follow from them.
    bool operator==(const HiddenColumnList& other) const;

    // "name@remote": what the column shows and pins an untracked remote bookmark by.
    static QString remoteLabel(const Bookmark& bookmark);

    // The list of these hidden bookmarks and untracked remote bookmarks of `state`; `previous`
    // itself when it lists the same, and its rows are kept when the names are the same.
    static std::shared_ptr<const HiddenColumnList> make(const RepoState& state, const QList<Bookmark>& hidden,
                                                        const QList<Bookmark>& untrackedRemotes,
                                                        const std::shared_ptr<const HiddenColumnList>& previous);
};

// The first `head` and last `tail` items that two lists share, the two never overlapping.
template <class T>
std::pair<qsizetype, qsizetype> sharedEnds(const QList<T>& a, const QList<T>& b)
{
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype head = 0;
    while (head < shorter && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return {head, tail};
}

} // namespace kelvo
