/*
 * Works out what the column of hidden bookmarks lists, as free functions over a Source, which
 * gathers the view model's lists at one moment. The full list from entries is narrowed by
 * filteredPositions to positions in it, and visibleRows turns those into rows; listing runs the
 * last two and records the entry behind each row. A search text is read as a revset or else as
 * part of a name and, where it could be one, as an ID prefix. No revset is evaluated here:
 * lookupRevset writes the query, and the answer comes back as revsetMatches, where no value and an
 * empty set mean different things.
 */
#include "app/board/HiddenEntries.h"

#include "app/viewmodel/RepoViewModel.h"

#include <QSet>

#include <algorithm>
#include <numeric>

namespace kelvo::HiddenEntries {

Source Source::from(const RepoViewModel& viewModel)
{
    const BoardModel& board = viewModel.board();
    Source s;
    s.listing = board.hiddenColumn.list;
    // A ready listing is taken as it is. Without one the untracked remote bookmarks are relabelled
    // here, on a copy of each, so that the board's own entries keep their names.
    if (s.listing) {
        s.hiddenBookmarks = s.listing->hidden;
        s.untrackedRemoteBookmarks = s.listing->untracked;
    } else {
        s.hiddenBookmarks = board.hiddenBookmarks();
        for (Bookmark remote : board.untrackedRemoteBookmarks) {
            remote.name = HiddenPanel::remoteLabel(remote);
            s.untrackedRemoteBookmarks.append(std::move(remote));
        }
    }
    s.hiddenOneOffLanes = board.hiddenOneOffLanes;
    s.mutableBookmarks = board.mutableBookmarks;
    s.availableOneOffLanes = board.availableOneOffLanes;
    s.expandedOneOffLaneIDs = viewModel.expandedOneOffLaneIDs();
    s.trunkBookmarkName = board.trunkBookmarkName;
    s.includedBookmarkNames = board.includedBookmarkNames;
    // The two callbacks hold a plain pointer to the view model: a Source must not outlive it, and
    // they answer with its state at the time of the call, unlike the lists taken above.
    const RepoViewModel* vm = &viewModel;
    s.isPinned = [vm](const QString& name) { return vm->isPinned(name); };
    s.isColumnVisible = [vm](const QString& name) { return vm->isBookmarkColumnVisible(name); };
    s.state = viewModel.repoState();
    return s;
}

// Counts the board's own bookmarks and lanes too, although entries lists them only under a search:
// the column can be worth showing for searching alone while its list is empty.
bool hasEntries(const Source& source)
{
    return !source.hiddenBookmarks.isEmpty() || !source.untrackedRemoteBookmarks.isEmpty()
           || !source.hiddenOneOffLanes.isEmpty() || !source.mutableBookmarks.isEmpty()
           || !source.availableOneOffLanes.isEmpty();
}

QString trimmed(const QString& search)
{
    return search.trimmed();
}

bool isSearchActive(const QString& search)
{
    return !trimmed(search).isEmpty();
}

// Needs one of the three marks: "main..dev" is a revset, while "a | b" stays plain text to be
// looked for in names.
std::optional<QString> revsetQuery(const QString& search)
{
    const QString text = trimmed(search);
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(u'(') || text.contains(QLatin1String("::")) || text.contains(QLatin1String("..")))
        return text;
    return std::nullopt;
}

// The order is a contract: what is listed without a search comes first, and what a search adds
// goes strictly after it. The position overload of boardStatus tells the two groups apart by
// comparing a position with the length of the first.
QList<Bookmark> entries(const Source& source, const QString& search)
{
    QList<Bookmark> list;
    list.reserve(source.hiddenBookmarks.size() + source.untrackedRemoteBookmarks.size()
                 + source.hiddenOneOffLanes.size() + source.mutableBookmarks.size()
                 + source.availableOneOffLanes.size());
    list.append(source.hiddenBookmarks);
    list.append(source.untrackedRemoteBookmarks);
    for (const OneOffLane& lane : source.hiddenOneOffLanes)
        list.append(lane.bookmark());
    if (!isSearchActive(search))
        return list;
    // Which of the board's few bookmarks and lanes the long list above already holds: one pass
    // over that list with a small set, instead of a set of every name in it.
    QSet<QString> candidates;
    candidates.reserve(source.mutableBookmarks.size() + source.availableOneOffLanes.size());
    for (const Bookmark& b : source.mutableBookmarks)
        candidates.insert(b.name);
    for (const OneOffLane& lane : source.availableOneOffLanes)
        candidates.insert(lane.displayName());
    QSet<QString> listed;
    // At this point the list holds only what is shown without a search, so a bookmark or lane
    // found here is already present and must not be appended a second time below.
    for (const Bookmark& b : list)
        if (candidates.contains(b.name))
            listed.insert(b.name);
    for (const Bookmark& b : source.mutableBookmarks)
        if (!listed.contains(b.name))
            list.append(b);
    for (const OneOffLane& lane : source.availableOneOffLanes)
        if (!listed.contains(lane.displayName()))
            list.append(lane.bookmark());
    return list;
}

// Takes four or more characters that are all hex digits (a commit ID) or all letters from k to z
// (a change ID), in lower case. "BEEF" gives "beef" and "work" passes as a change ID, but "main"
// gives nothing because it mixes the two alphabets. Ordinary words can pass, so callers treat the
// result as a possible ID and still search names.
std::optional<QString> idQuery(const QString& search)
{
    const QString q = trimmed(search).toLower();
    if (q.size() < 4)
        return std::nullopt;
    const auto all = [&](auto inAlphabet) { return std::all_of(q.begin(), q.end(), inAlphabet); };
    const bool commitID = all([](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
    const bool changeID = all([](QChar c) { return c >= u'k' && c <= u'z'; });
    if (!commitID && !changeID)
        return std::nullopt;
    return q;
}

std::optional<QString> lookupRevset(const QString& search)
{
    if (const std::optional<QString> revset = revsetQuery(search))
        return revset;
    // Hex digits or the letters k to z only: safe to put into a revset as they are.
    // The nearest local bookmarks and, apart from them, the nearest remote ones: a remote-only
    // stack's lower commit is found by its remote bookmark, and a local bookmark ahead of its
    // remote still holds what lies between.
    if (const std::optional<QString> id = idQuery(search)) {
        // For "work" the first half reads roots(present(work):: & bookmarks()). With present(), an
        // ID the repository does not have yields an empty result instead of an error.
        const QString above = QStringLiteral("present(") + *id + QStringLiteral(")::");
        return QStringLiteral("roots(") + above + QStringLiteral(" & bookmarks()) | roots(") + above
               + QStringLiteral(" & remote_bookmarks())");
    }
    return std::nullopt;
}

// The prefix must be in lower case, as idQuery returns it, since the comparison is case-sensitive.
// Change IDs come from the state's commits and from the entry itself, so a null state still leaves
// the commit IDs and the entry's own change IDs to match.
bool ownsID(const Bookmark& entry, const QString& idPrefix, const RepoState* state)
{
    for (const QString& commitID : entry.commitIDs) {
        if (commitID.startsWith(idPrefix))
            return true;
        if (state)
            if (const JJCommit* commit = findCommit(state->commits, commitID);
                commit && commit->changeID.startsWith(idPrefix))
                return true;
    }
    return std::any_of(entry.changeIDs.begin(), entry.changeIDs.end(),
                       [&](const QString& id) { return id.startsWith(idPrefix); });
}

// Returns ascending, distinct positions in the unfiltered list. For a revset only the evaluated
// names count, compared exactly, and nothing is shown until there is an answer. For other text
// revsetMatches can only add entries: "beef" shows names containing it in any case, entries owning
// such an ID, and whatever the lookup found.
QList<qsizetype> filteredPositions(const QList<Bookmark>& entries, const QString& search,
                                   const std::optional<std::set<QString>>& revsetMatches, const RepoState* state)
{
    QList<qsizetype> shown;
    if (revsetQuery(search)) {
        if (!revsetMatches)
            return shown;
        shown.reserve(qsizetype(revsetMatches->size()));
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (revsetMatches->count(entries[i].name))
                shown.append(i);
        return shown;
    }
    const QString q = trimmed(search);
    const std::optional<QString> id = idQuery(search);
    shown.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (q.isEmpty() || entries[i].name.contains(q, Qt::CaseInsensitive)
            || (id && (ownsID(entries[i], *id, state) || (revsetMatches && revsetMatches->count(entries[i].name)))))
            shown.append(i);
    return shown;
}

QList<Bookmark> filtered(const QList<Bookmark>& entries, const QString& search,
                         const std::optional<std::set<QString>>& revsetMatches, const RepoState* state)
{
    const QList<qsizetype> positions = filteredPositions(entries, search, revsetMatches, state);
    // The positions are distinct, so equal counts mean nothing was filtered out, and the list can
    // be returned whole, sharing its data instead of copying entry by entry.
    if (positions.size() == entries.size())
        return entries;
    QList<Bookmark> shown;
    shown.reserve(positions.size());
    for (const qsizetype i : positions)
        shown.append(entries[i]);
    return shown;
}

QSet<QString> listedNames(const Source& source)
{
    QSet<QString> names;
    names.reserve(source.hiddenBookmarks.size() + source.untrackedRemoteBookmarks.size());
    for (const Bookmark& b : source.hiddenBookmarks)
        names.insert(b.name);
    for (const Bookmark& b : source.untrackedRemoteBookmarks)
        names.insert(b.name);
    return names;
}

namespace {

// A lane on offer is settled first, search or no search: "on board" when expanded, otherwise no
// words. Other names get words only when the search brought them in. "trunk" stands alone; the
// rest are joined, as in "included · pinned · column visible", and a visible column is mentioned
// only for an included bookmark.
std::optional<QString> status(const Source& source, bool searching, bool listed, const QString& name)
{
    if (name.startsWith(QLatin1String("one-off/")))
        for (const OneOffLane& lane : source.availableOneOffLanes)
            if (lane.displayName() == name) {
                if (source.expandedOneOffLaneIDs.contains(lane.id()))
                    return QStringLiteral("on board");
                return std::nullopt;
            }
    if (!searching || listed)
        return std::nullopt;
    if (source.trunkBookmarkName == name)
        return QStringLiteral("trunk");
    QStringList words;
    const bool included = source.includedBookmarkNames.count(name) > 0;
    if (included)
        words << QStringLiteral("included");
    if (source.isPinned(name))
        words << QStringLiteral("pinned");
    if (included && source.isColumnVisible(name))
        words << QStringLiteral("column visible");
    if (words.isEmpty())
        return QStringLiteral("on board");
    return words.join(QStringLiteral(" \u00B7 "));
}

} // namespace

std::optional<QString> boardStatus(const Source& source, bool searching, const QSet<QString>& listed,
                                   const QString& name)
{
    return status(source, searching, searching && listed.contains(name), name);
}

// The position must be the one in the full list from entries, not the one in the filtered list.
// With a listedCount of 5, positions 0 to 4 are listed anyway and position 5 is the first one a
// search added.
std::optional<QString> boardStatus(const Source& source, bool searching, qsizetype position,
                                   qsizetype listedCount, const QString& name)
{
    return status(source, searching, position < listedCount, name);
}

std::optional<QString> boardStatus(const Source& source, const QString& search, const QString& name)
{
    const bool searching = isSearchActive(search);
    // Without a search the set of names cannot change the outcome, so it is not built.
    return boardStatus(source, searching, searching ? listedNames(source) : QSet<QString>{}, name);
}

QString emptyListLabel(const QString& search, const std::optional<std::set<QString>>& revsetMatches,
                       bool revsetInvalid)
{
    if (search.isEmpty())
        return QStringLiteral("No hidden bookmarks");
    if (revsetQuery(search)) {
        // Checked before the missing matches, because a refused revset has none either and would
        // otherwise appear to be evaluating forever.
        if (revsetInvalid)
            return QStringLiteral("Invalid revset");
        if (!revsetMatches)
            return QStringLiteral("Evaluating revset\u2026");
    } else if (const std::optional<QString> id = idQuery(search); id && !revsetMatches && !revsetInvalid) {
        // jj has not answered yet: the board's own history may just not reach that far.
        return QStringLiteral("Looking up ") + *id + QStringLiteral("\u2026");
    }
    return QStringLiteral("No matches");
}

QString countText(qsizetype filtered, qsizetype total)
{
    if (filtered != total)
        return QString::number(filtered) + QStringLiteral(" of ") + QString::number(total);
    return QString::number(total);
}

// Keeps the order of the entry's commits and gives each change ID once, even when several commits
// share it, as divergent ones do. Commits absent from the state are skipped.
QStringList ownedChangeIDs(const Bookmark& entry, const RepoState* state)
{
    QStringList ids;
    if (!state)
        return ids;
    QSet<QString> seen;
    for (const QString& commitID : entry.commitIDs) {
        const auto it = state->commits.find(commitID);
        if (it == state->commits.end())
            continue;
        if (!seen.contains(it->second.changeID)) {
            seen.insert(it->second.changeID);
            ids.append(it->second.changeID);
        }
    }
    return ids;
}

// Each shown position gives exactly one bookmark row, followed directly by its commit rows if it
// is the expanded entry; listing and pinStep build on that grouping. An entry with fewer than two
// commits has nothing to open. A commit absent from the state gets no row, as its change ID is
// unknown.
QList<HiddenPanelRow> visibleRows(const QList<Bookmark>& entries, const QList<qsizetype>& shown,
                                  const std::optional<QString>& expanded, const RepoState* state)
{
    QList<HiddenPanelRow> rows;
    rows.reserve(shown.size());
    for (const qsizetype i : shown) {
        const Bookmark& b = entries[i];
        rows.append(HiddenPanelRow::bookmark(b.name));
        if (b.commitIDs.size() < 2 || expanded != b.name || !state)
            continue;
        for (const QString& commitID : b.commitIDs) {
            const auto it = state->commits.find(commitID);
            if (it != state->commits.end())
                rows.append(HiddenPanelRow::commit(b.name, commitID, it->second.changeID));
        }
    }
    return rows;
}

QList<HiddenPanelRow> visibleRows(const QList<Bookmark>& shown, const std::optional<QString>& expanded,
                                  const RepoState* state)
{
    QList<qsizetype> positions(shown.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    return visibleRows(shown, positions, expanded, state);
}

Listing listing(QList<Bookmark> entries, const QString& search,
                const std::optional<std::set<QString>>& revsetMatches, const std::optional<QString>& expanded,
                const RepoState* state)
{
    Listing l;
    l.entries = std::move(entries);
    l.shown = filteredPositions(l.entries, search, revsetMatches, state);
    l.rows = visibleRows(l.entries, l.shown, expanded, state);
    l.rowEntry.reserve(l.rows.size());
    // Steps forward at each bookmark row, so the first row has to be one. With shown positions 2
    // and 5 and two commit rows open under the first, rowEntry becomes 2, 2, 2, 5.
    qsizetype entry = -1;
    for (const HiddenPanelRow& row : l.rows) {
        if (row.as<HiddenPanelRow::Bookmark>())
            ++entry;
        l.rowEntry.append(l.shown[entry]);
    }
    return l;
}

// A row that is not a bookmark's is taken for a commit's without a check, so a further kind of row
// would need its own branch here.
QString entryName(const HiddenPanelRow& row)
{
    if (const auto* b = row.as<HiddenPanelRow::Bookmark>())
        return b->name;
    return row.as<HiddenPanelRow::Commit>()->bookmark;
}

std::optional<Move> moveTarget(const QList<HiddenPanelRow>& rows, const std::optional<HiddenPanelRow>& cursor,
                               int step)
{
    const int n = int(rows.size());
    // Also keeps the clamp below valid, whose upper bound would be -1 for an empty list.
    if (n == 0)
        return std::nullopt;
    const int at = cursor ? int(rows.indexOf(*cursor)) : -1;
    Move move;
    move.fresh = at < 0;
    // Without a cursor, or with one whose row is gone, a step of 1 lands on the first row and -1
    // on the last. Otherwise the step is added and held at the ends: from row 8 of 10, a step of 5
    // gives row 9.
    move.index = std::clamp(move.fresh ? (step > 0 ? step - 1 : n + step) : at + step, 0, n - 1);
    if (!move.fresh && move.index == at)
        return Move{at, false};
    return move;
}

// Must be given the rows as they are before pinning. For rows A, B, B's two commits and C, a
// cursor on any of B's rows finds the run 1 to 3 and picks C as the neighbour, or A if C were not
// there. A lone entry has no neighbour, and a cursor whose entry is no longer listed returns
// before pin is set.
PinStep pinStep(const QList<HiddenPanelRow>& rows, const HiddenPanelRow& cursor)
{
    PinStep step;
    step.name = entryName(cursor);
    int first = -1;
    int last = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (entryName(rows[i]) == step.name) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return step;
    step.pin = true;
    if (last + 1 < rows.size())
        step.neighbour = rows[last + 1];
    else if (first > 0)
        step.neighbour = rows[first - 1];
    return step;
}

// Only hidden bookmarks qualify; untracked remote ones, lanes and the board's own bookmarks found
// by a search do not.
bool isDraggable(const Source& source, const QString& name)
{
    return std::any_of(source.hiddenBookmarks.begin(), source.hiddenBookmarks.end(),
                       [&](const Bookmark& b) { return b.name == name; });
}

} // namespace kelvo::HiddenEntries
