#pragma once

#include "app/viewmodel/ColumnID.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace kelvo {

class SelectionStore;

// How the window's selection shows on the board: decided here from the store alone.
namespace selectionChrome {

// The store's selected bookmark is exactly this name.
bool isBookmarkSelected(const SelectionStore& selection, const QString& bookmarkName);
// The store's selection column is this column (an absent one is no column).
bool isColumnSelected(const SelectionStore& selection, const ColumnID& column);
// The card of this change in this column is tinted: only in the column that holds the selection.
bool isCommitTinted(const SelectionStore& selection, const QString& changeID, const ColumnID& column);

// The card the arrow keys move from: the first selected change, in the column that holds the
// selection. While its list has the keyboard, this card wears the focus frame.
bool holdsKeyboard(const SelectionStore& selection, const QString& changeID, const ColumnID& column);

QColor headerFill(const SelectionStore& selection, const QString& bookmarkName, const QPalette& palette);
QColor cardFill(const SelectionStore& selection, const QString& changeID, const ColumnID& column,
                const QPalette& palette);
// The column's outline: 0 (none), 2 while its bookmark is selected, 3 while it is a drop target.
int overlayBorderWidth(const SelectionStore& selection, const QString& bookmarkName, bool isDropTargeted);

struct DiffButtonState {
    // The diff column is shown beside this column.
    bool showing = false;
    QString title;
    QString tooltip;

    bool operator==(const DiffButtonState&) const = default;
};
DiffButtonState diffButtonState(const SelectionStore& selection, const ColumnID& column);
// The button's click: hides the diff column when it shows beside this column; otherwise selects
// this column first (through onSelect, when given) and then shows the diff beside the selection.
void clickDiffButton(SelectionStore& selection, const ColumnID& column, const std::function<void()>& onSelect);

inline constexpr int columnCornerRadius = 8;

} // namespace selectionChrome

// "Show Diff" / "Hide Diff" of a column.
class ColumnDiffButton : public QToolButton {
    Q_OBJECT

public:
    ColumnDiffButton(SelectionStore* selection, ColumnID column, std::function<void()> onSelect, bool showsLabel,
                     QWidget* parent = nullptr);

    selectionChrome::DiffButtonState state() const;

private:
    void refresh();

    SelectionStore* selection_;
    ColumnID column_;
    std::function<void()> onSelect_;
    bool showsLabel_;
};

} // namespace kelvo
