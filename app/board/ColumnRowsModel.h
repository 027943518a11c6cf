#pragma once

#include "app/board/ColumnRows.h"
#include "app/board/CommitCardContent.h"

#include <QAbstractListModel>
#include <QHash>

#include <functional>

namespace kelvo {

// The rows of one column's commit list as a list model: one item per card, divider, banner or
// button, each handing its ColumnRow to the column's delegate, and each card its CommitCardItem
// under CommitCardDelegate::ItemRole. Replaced as a whole when the column's inputs change; a
// column whose inputs compare equal never touches its model.
//
// Changed files are loaded once per commit while the column lists them, through the loader, and
// kept as long as the commit stays in the column (a rewrite makes a new commit, whose list is read
// anew).
class ColumnRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // const ColumnRow*, valid until the next setRows().
        RowRole = Qt::UserRole + 20,
        // QString: the row's identity.
        IdentityRole,
        // No data: named among the roles of a change that left every row as high as it was, so
        // that the view need not lay its rows out again.
        KeptHeightRole,
    };
    // Asks for a commit's changed files and calls `done` with them on this object's thread.
    using FilesLoader =
        std::function<void(const JJCommit& commit, std::function<void(const QList<ChangedFile>&)> done)>;

    explicit ColumnRowsModel(QObject* parent = nullptr);

    void setRows(QList<ColumnRow> rows);
    // Takes new rows in the places of the old ones when the list keeps its shape (as many rows,
    // each of the same kind, each card as high as `sameHeight` says): a row that differs (a
    // rewritten commit, with a new ID) is replaced where it is and announced alone, so that the
    // view draws that row again and nothing else. Rows other than cards are announced every time,
    // since they read the column's inputs besides their own values. Otherwise the model is reset,
    // as setRows() does. True when the rows kept their places.
    bool replaceRows(QList<ColumnRow> rows,
                     const std::function<bool(const CommitCardItem& before, const CommitCardItem& after)>& sameHeight);
    const QList<ColumnRow>& rows() const { return rows_; }
    const ColumnRow* row(int index) const;
    // The index of the row with this identity; -1 without one.
    int indexOfIdentity(const QString& identity) const;

    // Cards other than base cards list their changed files.
    void setShowsFiles(bool shows);
    void setFilesLoader(FilesLoader loader) { loader_ = std::move(loader); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    CommitCardItem cardItem(const ColumnRow& row) const;
    // The items of `rows`; commits that leave the rows forget their changed files.
    QList<CommitCardItem> itemsOf(const QList<ColumnRow>& rows);
    void requestFiles();

    QList<ColumnRow> rows_;
    QList<CommitCardItem> items_;
    bool showsFiles_ = false;
    FilesLoader loader_;
    // By commit ID; present without a value: asked, not answered yet.
    QHash<QString, std::optional<QList<ChangedFile>>> files_;
};

} // namespace kelvo
