/*
 * Holds the items of a card list and fills in their changed files through a loader. setItems
 * merges files loaded earlier into the new items, forgets those of departed changes, then resets
 * the model or reports just the changed rows. Both setters end in requestFiles, since either can
 * leave cards that still need files. In files_, keyed by change ID, no entry means not requested,
 * an empty optional means pending, and a value means loaded.
 */
#include "app/board/CommitCardListModel.h"

#include "app/board/CommitCardDelegate.h"

#include <QPointer>
#include <QSet>

namespace kelvo {

CommitCardListModel::CommitCardListModel(QObject* parent) : QAbstractListModel(parent) {}

CommitCardItem CommitCardListModel::withKnownFiles(CommitCardItem item) const
{
    // Files that come with the item win over stored ones. A pending entry has no value, so the
    // item's files stay absent.
    if (!item.files) {
        const auto known = files_.constFind(item.commit.changeID);
        if (known != files_.constEnd() && known->has_value())
            item.files = *known;
    }
    return item;
}

void CommitCardListModel::setItems(const QList<CommitCardItem>& items)
{
    QList<CommitCardItem> next;
    next.reserve(items.size());
    QSet<QString> present;
    for (const CommitCardItem& item : items) {
        next << withKnownFiles(item);
        present.insert(item.commit.changeID);
    }
    // A card that left the list forgets its files: they are loaded again if it comes back.
    for (auto it = files_.begin(); it != files_.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = files_.erase(it);
    }

    // Rows are the same if the change IDs match in order. Going from a, b to b, a resets the
    // model, while a new summary for b only reports row 1.
    const bool sameRows = next.size() == items_.size() &&
                          std::equal(next.begin(), next.end(), items_.begin(), [](const auto& a, const auto& b) {
                              return a.commit.changeID == b.commit.changeID;
                          });
    if (!sameRows) {
        beginResetModel();
        items_ = std::move(next);
        endResetModel();
    } else {
        for (qsizetype row = 0; row < next.size(); ++row) {
            if (next[row] == items_[row])
                continue;
            items_[row] = next[row];
            emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
        }
    }
    // This must follow the update, because requestFiles walks items_.
    requestFiles();
}

void CommitCardListModel::setFilesLoader(FilesLoader loader)
{
    loader_ = std::move(loader);
    requestFiles();
}

void CommitCardListModel::requestFiles()
{
    if (!loader_)
        return;
    for (const CommitCardItem& item : std::as_const(items_)) {
        if (!item.showsFiles || item.files || files_.contains(item.commit.changeID))
            continue;
        const QString changeID = item.commit.changeID;
        // Marked as pending before the loader runs: a reply given during the call finds its entry,
        // and later passes do not ask again.
        files_.insert(changeID, std::nullopt);
        QPointer<CommitCardListModel> self(this);
        loader_(item.commit, [self, changeID](const QList<ChangedFile>& files) {
            // A reply is dropped if the model is gone or the change has left the list.
            if (!self || !self->files_.contains(changeID))
                return;
            self->files_[changeID] = files;
            // The row is looked up now because cards may have moved since the request.
            const int row = self->rowOf(changeID);
            if (row < 0)
                return;
            self->items_[row].files = files;
            emit self->dataChanged(self->index(row), self->index(row));
        });
    }
}

int CommitCardListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant CommitCardListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const CommitCardItem& item = items_[index.row()];
    if (role == CommitCardDelegate::ItemRole)
        return QVariant::fromValue(item);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const QString summary = item.commit.summary();
        return summary.isEmpty() ? CommitCardContent::noDescription : summary;
    }
    return {};
}

Qt::ItemFlags CommitCardListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Selectable is left out, as selection is not kept in the view.
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

int CommitCardListModel::rowOf(const QString& changeID) const
{
    for (qsizetype row = 0; row < items_.size(); ++row) {
        if (items_[row].commit.changeID == changeID)
            return static_cast<int>(row);
    }
    return -1;
}

} // namespace kelvo
