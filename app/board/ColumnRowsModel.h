#pragma once

#include "app/board/ColumnRows.h"

#include <QAbstractListModel>

namespace kelvo {

// The rows of one column's commit list as a list model: one item per card, divider, banner or
// button, each handing its ColumnRow to the delegate. Replaced as a whole when the column's inputs
// change; a column whose inputs compare equal never touches its model.
class ColumnRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // const ColumnRow*, valid until the next setRows().
        RowRole = Qt::UserRole + 1,
        // The card's JJCommit (cards only).
        CommitRole,
        // QString: the row's identity.
        IdentityRole,
    };

    explicit ColumnRowsModel(QObject* parent = nullptr);

    void setRows(QList<ColumnRow> rows);
    const QList<ColumnRow>& rows() const { return rows_; }
    const ColumnRow* row(int index) const;
    // The index of the card with this identity; -1 without one.
    int indexOfIdentity(const QString& identity) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ColumnRow> rows_;
};

} // namespace kelvo
