#pragma once

#include "app/viewmodel/HiddenPanel.h"
#include "feature/session/HiddenColumnList.h"

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/OrphanWIP.h"
#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>

namespace kelvo {

class RepoViewModel;

// What the hidden bookmarks column lists and how its search and keyboard cursor behave, as plain
// functions over the view model's lists: the widget only draws and forwards.
namespace HiddenEntries {

// The lists the column is made from, taken from the view model on every use.
struct Source {
    QList<Bookmark> hiddenBookmarks;
    // Keyed by "name@remote", so one name on two remotes gives two entries.
    QList<Bookmark> untrackedRemoteBookmarks;
    QList<OneOffLane> hiddenOneOffLanes;
    QList<Bookmark> mutableBookmarks;
    QList<OneOffLane> availableOneOffLanes;
    QSet<QString> expandedOneOffLaneIDs;
    std::optional<QString> trunkBookmarkName;
    std::set<QString> includedBookmarkNames;
    std::function<bool(const QString&)> isPinned = [](const QString&) { return false; };
    std::function<bool(const QString&)> isColumnVisible = [](const QString&) { return false; };
    std::shared_ptr<const RepoState> state;
    // The board's list of the first two, whose entries the column lists without a search; null
    // without a state.
    std::shared_ptr<const HiddenColumnList> listing;

    static Source from(const RepoViewModel& viewModel);
};

// Whether the board should show the column at all: any hidden bookmark, untracked remote bookmark
// (Track is only reachable here) or hidden one-off lane, and also any bookmark or one-off lane its
// search would find on the board: with nothing hidden, the search is still how a bookmark that
// shows only as a chip is found by name.
bool hasEntries(const Source& source);

QString trimmed(const QString& search);
bool isSearchActive(const QString& search);
// The trimmed text when it reads as a revset: it holds "(", "::" or "..".
std::optional<QString> revsetQuery(const QString& search);

// The trimmed text in lower case when it reads as the start of a commit ID (hex digits) or of a
// change ID (the letters k to z), four characters or more; a name filter then also finds the
// entries that own such a commit.
std::optional<QString> idQuery(const QString& search);

// What jj is asked for the search: the revset query itself; for an ID, the local and the remote
// bookmarks nearest above the commit it names (the bookmark whose lane holds it, a remote-only
// bookmark whose stack holds it, or trunk's for a commit of trunk's history):
// the board reads only the newest history, and jj resolves any ID of the repository. None for a
// plain name filter.
std::optional<QString> lookupRevset(const QString& search);

// All entries in list order; during a search also the bookmarks and one-off lanes on the board.
QList<Bookmark> entries(const Source& source, const QString& search);
// The entries shown: by revset matches (none until they arrive), or by a case-blind substring of
// the name or, for an ID, by a commit of theirs whose commit or change ID (read from `state`)
// starts with it, and by the names jj's lookup of the ID found (`revsetMatches`, once they arrive).
QList<Bookmark> filtered(const QList<Bookmark>& entries, const QString& search,
                         const std::optional<std::set<QString>>& revsetMatches, const RepoState* state = nullptr);
// The same, as positions in `entries`.
QList<qsizetype> filteredPositions(const QList<Bookmark>& entries, const QString& search,
                                   const std::optional<std::set<QString>>& revsetMatches,
                                   const RepoState* state = nullptr);
// How an entry is on the board ("trunk", "included · pinned", "on board"), or none.
std::optional<QString> boardStatus(const Source& source, const QString& search, const QString& name);
// The names listed without a search (hidden and untracked remote bookmarks), which a search marks
// with no status.
QSet<QString> listedNames(const Source& source);
// boardStatus for a search state and listed names worked out once for many entries.
std::optional<QString> boardStatus(const Source& source, bool searching, const QSet<QString>& listed,
                                   const QString& name);
// The same for an entry at a known position of entries(): the listed names come first, so the
// position tells whether its name is listed (`listedCount` is how many there are).
std::optional<QString> boardStatus(const Source& source, bool searching, qsizetype position,
                                   qsizetype listedCount, const QString& name);
QString emptyListLabel(const QString& search, const std::optional<std::set<QString>>& revsetMatches,
                       bool revsetInvalid);
// "3 of 12", or "12" when nothing is filtered out.
QString countText(qsizetype filtered, qsizetype total);

// The change IDs an entry stands for: its commits' change IDs, repeats dropped.
QStringList ownedChangeIDs(const Bookmark& entry, const RepoState* state);
// The rows the keyboard walks: every shown entry, and the commits of the expanded one.
QList<HiddenPanelRow> visibleRows(const QList<Bookmark>& shown, const std::optional<QString>& expanded,
                                  const RepoState* state);
// The same for the entries at `shown` positions of `entries`.
QList<HiddenPanelRow> visibleRows(const QList<Bookmark>& entries, const QList<qsizetype>& shown,
                                  const std::optional<QString>& expanded, const RepoState* state);
// What the column lists while a search, a hidden one-off lane or an open entry keeps it from showing
// the read's own rows: every entry, those shown (positions in `entries`), the rows the keyboard
// walks, and each row's entry (a position in `entries`).
struct Listing {
    QList<Bookmark> entries;
    QList<qsizetype> shown;
    QList<HiddenPanelRow> rows;
    QList<qsizetype> rowEntry;
};
// The listing of these entries (those of entries()) under a search, with an open entry.
Listing listing(QList<Bookmark> entries, const QString& search,
                const std::optional<std::set<QString>>& revsetMatches, const std::optional<QString>& expanded,
                const RepoState* state);
QString entryName(const HiddenPanelRow& row);
// Only the user's hidden bookmarks can be dragged onto the board: not untracked remote bookmarks,
// one-off lanes or the on-board bookmarks a search lists.
bool isDraggable(const Source& source, const QString& name);

// Up and Down: the row the cursor goes to, or none when the key does nothing (an empty list, or
// the first or last row already). `fresh` tells whether the cursor was not on a visible row.
struct Move {
    int index = -1;
    bool fresh = false;
};
std::optional<Move> moveTarget(const QList<HiddenPanelRow>& rows, const std::optional<HiddenPanelRow>& cursor,
                               int step);

// Return: the row the cursor moves to once its entry leaves the list, and whether to pin the
// entry. A cursor whose entry the search hides pins nothing: the user cannot see what it names.
struct PinStep {
    QString name;
    std::optional<HiddenPanelRow> neighbour;
    bool pin = false;
};
PinStep pinStep(const QList<HiddenPanelRow>& rows, const HiddenPanelRow& cursor);

} // namespace HiddenEntries

} // namespace kelvo
