/*
 * Turns the window's selection into a key that identifies what is shown, a request for what to
 * load, and a header that summarises it. These three functions keep no state and read the loaded
 * repository only through the lookups passed in. Each tests selected changes first, then a
 * selected bookmark, then nothing, so a change to that order in one must be made in the others.
 */
#include "app/diff/DiffColumnModel.h"

#include "ZUVer/base/Counted.h"

namespace kelvo {

QString DiffCommitSummary::shortChangeID() const
{
    return changeID.left(12);
}

QString DiffCommitSummary::summary() const
{
    QString line = description.section(u'\n', 0, 0);
    qsizetype begin = 0;
    qsizetype end = line.size();
    // Both loops stop where begin meets end, so a blank line gives an empty string. For "\t fix  "
    // they stop at 2 and 5, and mid(2, 3) gives "fix".
    while (begin < end && (line[begin] == u' ' || line[begin] == u'\t'))
        ++begin;
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(begin, end - begin);
}

QString DiffColumnHeader::severalChangesText(qsizetype count)
{
    return counted(count, QStringLiteral("commit"), QStringLiteral("commits")) + QStringLiteral(" selected");
}

QString DiffColumnHeader::laneCountText(qsizetype count)
{
    return counted(count, QStringLiteral("commit"), QStringLiteral("commits")) + QStringLiteral(" in this lane");
}

namespace {

std::optional<DiffCommitSummary> findCommit(const DiffLookup& lookup, const QString& changeID)
{
    // Calling an empty std::function throws, so an unset lookup counts as a commit that was not
    // found.
    return lookup.commit ? lookup.commit(changeID) : std::nullopt;
}

std::optional<QStringList> findBookmark(const DiffLookup& lookup, const QString& name)
{
    return lookup.bookmarkCommitIDs ? lookup.bookmarkCommitIDs(name) : std::nullopt;
}

// "<change ID>@<commit ID>" for a loaded commit, the change ID alone otherwise.
QString withCommitIDs(const QStringList& changeIDs, const DiffLookup& lookup)
{
    QStringList parts;
    parts.reserve(changeIDs.size());
    for (const QString& changeID : changeIDs) {
        const auto commit = findCommit(lookup, changeID);
        // With only a loaded, as commit 1, the IDs a and b give "a@1,b"; the key changes again
        // once b is loaded.
        parts.append(commit ? changeID + u'@' + commit->commitID : changeID);
    }
    return parts.join(u',');
}

} // namespace

QString DiffColumnModel::selectionKey(const DiffSelection& selection, const DiffLookup& lookup)
{
    if (!selection.selectedChangeIDs.isEmpty())
        return QStringLiteral("c:") + withCommitIDs(selection.selectedChangeIDs, lookup);
    if (!selection.selectedBookmarkName)
        return {};
    const QString& name = *selection.selectedBookmarkName;
    // Bookmark main over changes a and b with commits 1 and 2 gives "b:main:a,b:1,2". If the
    // bookmark is not found, the last part becomes "a@1,b@2".
    QString key = QStringLiteral("b:") + name + u':' + selection.columnChangeIDs.join(u',');
    if (const auto commitIDs = findBookmark(lookup, name))
        return key + QStringLiteral(":") + commitIDs->join(u',');
    return key + QStringLiteral(":") + withCommitIDs(selection.columnChangeIDs, lookup);
}

DiffLoadRequest::Value DiffColumnModel::loadRequest(const DiffSelection& selection, const DiffLookup& lookup)
{
    if (!selection.selectedChangeIDs.isEmpty())
        return DiffLoadRequest::Changes{selection.selectedChangeIDs};
    if (!selection.selectedBookmarkName)
        return DiffLoadRequest::Nothing{};
    if (findBookmark(lookup, *selection.selectedBookmarkName))
        return DiffLoadRequest::BookmarkLane{*selection.selectedBookmarkName};
    // Without the bookmark in the repository state, the column's own changes are loaded instead,
    // matching the key's fallback.
    return DiffLoadRequest::Changes{selection.columnChangeIDs};
}

DiffColumnHeader::Value DiffColumnModel::header(const DiffSelection& selection, const DiffLookup& lookup)
{
    // A single change whose commit is not loaded falls through to SeveralChanges with a count of
    // 1.
    if (selection.selectedChangeIDs.size() == 1) {
        if (const auto commit = findCommit(lookup, selection.selectedChangeIDs.first()))
            return DiffColumnHeader::OneCommit{commit->shortChangeID(), commit->summary()};
    }
    if (!selection.selectedChangeIDs.isEmpty())
        return DiffColumnHeader::SeveralChanges{selection.selectedChangeIDs.size()};
    if (selection.selectedBookmarkName) {
        const auto commitIDs = findBookmark(lookup, *selection.selectedBookmarkName);
        // The optional is tested for presence, so a known bookmark with no commits shows 0, not
        // the column's count.
        return DiffColumnHeader::BookmarkLane{*selection.selectedBookmarkName,
                                              commitIDs ? commitIDs->size() : selection.columnChangeIDs.size()};
    }
    return DiffColumnHeader::Empty{};
}

} // namespace kelvo
