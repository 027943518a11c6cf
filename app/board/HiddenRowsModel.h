#pragma once

#include "app/board/HiddenRowDelegate.h"
#include "app/viewmodel/HiddenPanel.h"
#include "feature/session/HiddenColumnList.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>
#include <optional>
#include <unordered_map>

namespace kelvo {

// The rows of the hidden column for its list view. A row's look (HiddenRowDelegate::lookRole) is
// made only when the view asks for it, that is for the rows on screen, and kept until the rows or
// what they show change: a keystroke over thousands of entries costs a pass over their names, not
// the texts and dates of every row. Qt::DisplayRole gives the row's text for assistive technology.
class HiddenRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using LookMaker = std::function<HiddenRowLook(int row)>;
    using TextMaker = std::function<QString(const HiddenRowLook&)>;

    HiddenRowsModel(LookMaker look, TextMaker text, QObject* parent = nullptr);

    // Shows these rows, and drops the looks made so far. Rows that differ from those shown only
    // between a head and a tail they share are replaced, inserted or removed there alone, so the
    // view keeps its place and the rows around; `change`, when worked out from the rows shown,
    // names those ends without a pass over both lists.
    void setRows(const QList<HiddenPanelRow>& rows,
                 const std::optional<HiddenColumnList::Change>& change = std::nullopt);
    const QList<HiddenPanelRow>& rows() const { return rows_; }
    // Makes the looks of these rows again when they are next shown.
    void invalidate(int row);
    void invalidateAll();
    // The look of a row, made now if needed.
    const HiddenRowLook& look(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    LookMaker makeLook_;
    TextMaker makeText_;
    QList<HiddenPanelRow> rows_;
    // By row, only those made since the last change: dropping them costs what the view showed,
    // not the length of the list.
    mutable std::unordered_map<int, HiddenRowLook> looks_;
};

} // namespace kelvo
