/*
 * Derives the look of a column's header, cards, border and diff button from the selection store,
 * and runs the button's click. The free functions hold no state and read the store anew on each
 * call, so painting code and the button reach the same answer. The button listens to the store's
 * signals and recomputes its text, tooltip and color whenever the diff's visibility or the
 * selected column changes.
 */
#include "app/board/ColumnSelectionChrome.h"
#include "app/shell/PlainText.h"

#include "app/board/BoardColors.h"
#include "app/viewmodel/SelectionStore.h"

#include "ZUVer/perf/Bench.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace kelvo {

namespace selectionChrome {

bool isBookmarkSelected(const SelectionStore& selection, const QString& bookmarkName)
{
    return selection.selectedBookmarkName() == bookmarkName;
}

bool isColumnSelected(const SelectionStore& selection, const ColumnID& column)
{
    return selection.selectionColumn() == column;
}

// The store's list is matched against the change ID, not the commit ID, so a card keeps its tint
// when its commit is rewritten under the same change. The column must match too, since the same
// change can be shown in more than one.
bool isCommitTinted(const SelectionStore& selection, const QString& changeID, const ColumnID& column)
{
    return isColumnSelected(selection, column) && selection.selectedCommitIDs().contains(changeID);
}

QColor headerFill(const SelectionStore& selection, const QString& bookmarkName, const QPalette& palette)
{
    if (isBookmarkSelected(selection, bookmarkName))
        return boardColors::withAlpha(boardColors::tint(palette), 0.18);
    return boardColors::withAlpha(boardColors::quaternary(palette), 0.5);
}

// Only the first selected change counts, so at most one change per column holds the keyboard
// however many are tinted. The empty test has to come before first().
bool holdsKeyboard(const SelectionStore& selection, const QString& changeID, const ColumnID& column)
{
    return isColumnSelected(selection, column) && !selection.selectedCommitIDs().isEmpty()
           && selection.selectedCommitIDs().first() == changeID;
}

QColor cardFill(const SelectionStore& selection, const QString& changeID, const ColumnID& column,
                const QPalette& palette)
{
    if (isCommitTinted(selection, changeID, column))
        return boardColors::withAlpha(boardColors::tint(palette), 0.15);
    return boardColors::background(palette);
}

// A drop target wins over selection: a selected bookmark's border goes from 2 to 3 while something
// hovers over it, and 0 means no border.
int overlayBorderWidth(const SelectionStore& selection, const QString& bookmarkName, bool isDropTargeted)
{
    if (isDropTargeted)
        return 3;
    return isBookmarkSelected(selection, bookmarkName) ? 2 : 0;
}

// The diff counts as showing only for the column that holds the selection; while it is open for
// another column, this button still offers to show it.
DiffButtonState diffButtonState(const SelectionStore& selection, const ColumnID& column)
{
    DiffButtonState state;
    state.showing = selection.isDiffVisible() && isColumnSelected(selection, column);
    state.title = state.showing ? QStringLiteral("Hide Diff") : QStringLiteral("Show Diff");
    state.tooltip = state.showing ? QStringLiteral("Hide diff") : QStringLiteral("Show diff in a column beside this one");
    return state;
}

// The column is selected before the diff is shown, so that the diff opens with this column as the
// selection. When the diff is open for another column, a click moves it here instead of closing
// it. An empty callback is skipped.
void clickDiffButton(SelectionStore& selection, const ColumnID& column, const std::function<void()>& onSelect)
{
    if (diffButtonState(selection, column).showing) {
        selection.setDiffVisible(false);
        return;
    }
    if (!isColumnSelected(selection, column) && onSelect)
        onSelect();
    selection.showDiff();
}

} // namespace selectionChrome

// The store is not owned and must not be null, because refresh() at the end of the constructor
// already reads it.
ColumnDiffButton::ColumnDiffButton(SelectionStore* selection, ColumnID column, std::function<void()> onSelect,
                                   bool showsLabel, QWidget* parent)
    : QToolButton(parent), selection_(selection), column_(std::move(column)), onSelect_(std::move(onSelect)),
      showsLabel_(showsLabel)
{
    setAutoRaise(true);
    setIcon(QIcon::fromTheme(QStringLiteral("view-split-left-right")));
    setToolButtonStyle(showsLabel_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    setFont(caption);
    connect(this, &QToolButton::clicked, this, [this] { selectionChrome::clickDiffButton(*selection_, column_, onSelect_); });
    connect(selection_, &SelectionStore::isDiffVisibleChanged, this, &ColumnDiffButton::refresh);
    connect(selection_, &SelectionStore::selectionColumnChanged, this, &ColumnDiffButton::refresh);
    // The signals report only later changes, so the first text, tooltip and color have to be set
    // here.
    refresh();
}

selectionChrome::DiffButtonState ColumnDiffButton::state() const
{
    return selectionChrome::diffButtonState(*selection_, column_);
}

void ColumnDiffButton::refresh()
{
    Bench::tickBody(QStringLiteral("ColumnDiffButton"));
    const auto current = state();
    // The icon-only form still needs a text: the title stays as the accessible name.
    // Without an icon theme the symbol is a "±" of our own, so the button never draws empty.
    const QString symbol = icon().isNull() ? QStringLiteral("\u00b1") : QString();
    // With a theme icon the labelled form reads "Show Diff" and the other has no text; without one
    // they read "± Show Diff" and "±".
    setText(showsLabel_ ? (symbol.isEmpty() ? current.title : symbol + u' ' + current.title) : symbol);
    setAccessibleName(current.title);
    setToolTip(plainTooltip(current.tooltip));
    // Works on a copy and replaces only the button text color, leaving the other roles as they
    // are.
    QPalette p = palette();
    // Showing, the button says so in the accent, made to read on the header as the other words are.
    p.setColor(QPalette::ButtonText,
               current.showing ? boardColors::readableText(boardColors::tint(p), p) : boardColors::secondary(p));
    setPalette(p);
}

} // namespace kelvo
