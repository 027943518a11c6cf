#pragma once

#include "app/board/CommitCardContent.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>

namespace kelvo {

// The rows of one commit list: one CommitCardItem per card, under CommitCardDelegate::ItemRole (and
// the summary under Qt::DisplayRole, for accessibility). New items replace the old ones with as few
// notifications as the change allows: equal rows are left alone.
//
// Changed files are loaded lazily, once per card: while a row's showsFiles is on and it has no list,
// the model asks the loader (when one is set) and keeps the answer under the row's change ID for as
// long as that change stays in the list, so turning the list off and on again shows it at once.
class CommitCardListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // Loads a commit's changed files and calls `done` with them on this object's thread; a failed
    // read answers an empty list.
    using FilesLoader =
        std::function<void(const JJCommit& commit, std::function<void(const QList<ChangedFile>&)> done)>;

    explicit CommitCardListModel(QObject* parent = nullptr);

    void setItems(const QList<CommitCardItem>& items);
    const QList<CommitCardItem>& items() const { return items_; }
    void setFilesLoader(FilesLoader loader);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of a change ID, or -1.
    int rowOf(const QString& changeID) const;

private:
    CommitCardItem withKnownFiles(CommitCardItem item) const;
    void requestFiles();

    QList<CommitCardItem> items_;
    FilesLoader loader_;
    // By change ID; absent key: never asked; present with no value: asked, not answered yet.
    QHash<QString, std::optional<QList<ChangedFile>>> files_;
};

} // namespace kelvo
