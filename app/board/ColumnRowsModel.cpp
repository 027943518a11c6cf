/*
 * Keeps a column's rows and the card items derived from them in two lists that match index by
 * index, along with a cache of changed files by commit ID. New rows first go through the item
 * builder, which also prunes the cache, and are then installed by a reset or one at a time in
 * place. After that the loader is asked for the files still unknown, and its answers flow back
 * into the cache, the items and the view.
 */
#include "app/board/ColumnRowsModel.h"

#include "app/board/CommitCardDelegate.h"

#include <QPointer>
#include <QSet>

namespace kelvo {

ColumnRowsModel::ColumnRowsModel(QObject* parent) : QAbstractListModel(parent) {}

// Files are set only once the loader has answered; an entry still waiting leaves them at their
// default. Divergence is left to itemsOf(), which sees all the rows.
CommitCardItem ColumnRowsModel::cardItem(const ColumnRow& row) const
{
    CommitCardItem item;
    item.commit = row.commit;
    item.representedBookmarkNames = row.representedBookmarkNames;
    item.showsFiles = showsFiles_ && row.section != ColumnRow::Section::base;
    const auto known = files_.constFind(row.commit.commitID);
    if (known != files_.constEnd() && known->has_value())
        item.files = *known;
    return item;
}

// Counts changes first and builds items second, because divergence depends on the whole list. Rows
// that are not cards get a default item, which keeps items_ aligned with rows_.
QList<CommitCardItem> ColumnRowsModel::itemsOf(const QList<ColumnRow>& rows)
{
    QHash<QString, int> changes;
    QSet<QString> commits;
    for (const ColumnRow& r : rows)
        if (r.kind == ColumnRow::Kind::card && r.section != ColumnRow::Section::base) {
            ++changes[r.commit.changeID];
            commits.insert(r.commit.commitID);
        }
    // Files belong to a commit, not to its change: a rewritten commit reads its list again. A
    // commit that left the column forgets its list.
    for (auto it = files_.begin(); it != files_.end();)
        it = commits.contains(it.key()) ? std::next(it) : files_.erase(it);

    QList<CommitCardItem> items;
    items.reserve(rows.size());
    for (const ColumnRow& r : rows) {
        CommitCardItem item;
        if (r.kind == ColumnRow::Kind::card) {
            item = cardItem(r);
            // Two non-base cards sharing a change ID give a count of 2 and both are marked. Base
            // cards are not counted, so a change found only there reads 0.
            item.isDivergent = changes.value(r.commit.changeID) > 1;
        }
        items << item;
    }
    return items;
}

// The items are built before the rows are moved away, and files are requested only after the reset
// has ended, because a loader that answers at once emits dataChanged for the new rows.
void ColumnRowsModel::setRows(QList<ColumnRow> rows)
{
    QList<CommitCardItem> items = itemsOf(rows);
    beginResetModel();
    rows_ = std::move(rows);
    items_ = std::move(items);
    endResetModel();
    requestFiles();
}

bool ColumnRowsModel::replaceRows(
    QList<ColumnRow> rows, const std::function<bool(const CommitCardItem& before, const CommitCardItem& after)>& sameHeight)
{
    bool inPlace = rows.size() == rows_.size();
    for (qsizetype i = 0; inPlace && i < rows.size(); ++i)
        inPlace = rows[i].kind == rows_[i].kind;
    if (!inPlace) {
        setRows(std::move(rows));
        return false;
    }
    QList<CommitCardItem> items = itemsOf(rows);
    // Every card's height is compared before any row is replaced, so falling back to a reset never
    // starts from a half-updated list.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].kind == ColumnRow::Kind::card && !sameHeight(items_[i], items[i])) {
            setRows(std::move(rows));
            return false;
        }
    for (int i = 0; i < rows.size(); ++i) {
        const bool card = rows[i].kind == ColumnRow::Kind::card;
        if (card && rows[i] == rows_[i] && items[i] == items_[i])
            continue;
        rows_[i] = std::move(rows[i]);
        items_[i] = std::move(items[i]);
        // Naming KeptHeightRole lets ColumnRowsView repaint this row without a new layout, which
        // holds because the heights were compared above.
        emit dataChanged(index(i), index(i), {RowRole, IdentityRole, CommitCardDelegate::ItemRole, Qt::DisplayRole, KeptHeightRole});
    }
    requestFiles();
    return true;
}

// Announces the whole range without roles, so that the view lays the rows out again: file lists
// can change the height of cards.
void ColumnRowsModel::setShowsFiles(bool shows)
{
    if (showsFiles_ == shows)
        return;
    showsFiles_ = shows;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == ColumnRow::Kind::card)
            items_[i].showsFiles = shows && rows_[i].section != ColumnRow::Section::base;
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1));
    requestFiles();
}

void ColumnRowsModel::requestFiles()
{
    if (!showsFiles_ || !loader_)
        return;
    for (int i = 0; i < rows_.size(); ++i) {
        const ColumnRow& r = rows_[i];
        if (r.kind != ColumnRow::Kind::card || r.section == ColumnRow::Section::base || files_.contains(r.commit.commitID))
            continue;
        const QString commit = r.commit.commitID;
        // Marked as asked before the call, so an immediate answer finds its entry, and neither a
        // second card of the same commit nor a later pass asks again.
        files_.insert(commit, std::nullopt);
        QPointer<ColumnRowsModel> self(this);
        loader_(r.commit, [self, commit](const QList<ChangedFile>& files) {
            // The answer is dropped when the model is gone or the commit has left the column and
            // lost its entry.
            if (!self || !self->files_.contains(commit))
                return;
            self->files_[commit] = files;
            // Rows may have moved or been replaced since the request, so the cards are found again
            // by commit ID.
            for (int j = 0; j < self->rows_.size(); ++j) {
                if (self->rows_[j].kind == ColumnRow::Kind::card && self->rows_[j].commit.commitID == commit
                    && self->rows_[j].section != ColumnRow::Section::base) {
                    self->items_[j].files = files;
                    emit self->dataChanged(self->index(j), self->index(j));
                }
            }
        });
    }
}

// Out-of-range indexes, including the -1 of an invalid QModelIndex, give null, which data() and
// flags() rely on. The pointer leads into rows_ and is not a copy.
const ColumnRow* ColumnRowsModel::row(int index) const
{
    return index >= 0 && index < rows_.size() ? &rows_[index] : nullptr;
}

int ColumnRowsModel::indexOfIdentity(const QString& identity) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].identity == identity)
            return i;
    return -1;
}

int ColumnRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ColumnRowsModel::data(const QModelIndex& index, int role) const
{
    const ColumnRow* r = row(index.row());
    if (!r)
        return {};
    switch (role) {
    case RowRole: return QVariant::fromValue(r);
    case CommitCardDelegate::ItemRole:
        return r->kind == ColumnRow::Kind::card ? QVariant::fromValue(items_[index.row()]) : QVariant();
    case IdentityRole: return r->identity;
    case Qt::DisplayRole: return r->kind == ColumnRow::Kind::card ? r->commit.summary() : r->identity;
    default: return {};
    }
}

Qt::ItemFlags ColumnRowsModel::flags(const QModelIndex& index) const
{
    const ColumnRow* r = row(index.row());
    if (!r)
        return Qt::NoItemFlags;
    // Selection lives in the window's store, never in the view.
    return Qt::ItemIsEnabled;
}

} // namespace kelvo
