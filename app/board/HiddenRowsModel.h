#pragma once

#include "app/board/HiddenRowDelegate.h"
#include "app/viewmodel/HiddenPanel.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>
#include <optional>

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

    // Shows these rows. Different rows reset the model; the same rows keep it and only drop the
    // looks made so far, so the view keeps its scroll position and repaints what it shows.
    void setRows(const QList<HiddenPanelRow>& rows);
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
    mutable QList<std::optional<HiddenRowLook>> looks_;
};

} // namespace kelvo
