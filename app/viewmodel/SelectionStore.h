#pragma once

#include "app/viewmodel/ColumnID.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// What the user has selected in one repository window: a column, and in it a whole bookmark (or
// lane) or a set of commits by change ID, plus whether the diff column shows. Change IDs and
// bookmark names survive rewrites, so a selection outlives the snapshot that rewrote its commits.
// Views read the properties and change them through the operations (isDiffVisible also directly).
class SelectionStore : public QObject {
    Q_OBJECT

public:
    explicit SelectionStore(QObject* parent = nullptr);

    const std::optional<QString>& selectedBookmarkName() const { return selectedBookmarkName_; }
    // Visible order of the column, except after setSelection, which keeps its caller's order.
    const QStringList& selectedCommitIDs() const { return selectedCommitIDs_; }
    // The commits of the column selected as a whole.
    const QStringList& columnChangeIDs() const { return columnChangeIDs_; }
    const std::optional<ColumnID>& selectionColumn() const { return selectionColumn_; }
    bool isDiffVisible() const { return isDiffVisible_; }

    void setDiffVisible(bool visible);

    // A click on a commit card (or the keyboard moving the selection). Shift extends a range from
    // the anchor, Ctrl toggles the commit; either held in another column makes a plain selection.
    void selectCommit(const QString& changeID, const ColumnID& column, const QStringList& visibleOrder,
                      Qt::KeyboardModifiers modifiers);
    // Exactly these commits, in this order.
    void setSelection(const QStringList& changeIDs, const ColumnID& column, const std::optional<QString>& anchor);
    // A column as a whole; no name clears the whole selection.
    void selectBookmark(const std::optional<QString>& name, const std::optional<ColumnID>& column,
                        const QStringList& changeIDs);
    // Shows the diff column when some column holds the selection.
    void showDiff();

signals:
    void selectedBookmarkNameChanged();
    void selectedCommitIDsChanged();
    void columnChangeIDsChanged();
    void selectionColumnChanged();
    void isDiffVisibleChanged();

private:
    void setSelectedBookmarkName(const std::optional<QString>& value);
    void setSelectedCommitIDs(const QStringList& value);
    void setColumnChangeIDs(const QStringList& value);
    void setSelectionColumn(const std::optional<ColumnID>& value);

    std::optional<QString> selectedBookmarkName_;
    QStringList selectedCommitIDs_;
    QStringList columnChangeIDs_;
    std::optional<ColumnID> selectionColumn_;
    bool isDiffVisible_ = false;
    std::optional<QString> anchorChangeID_;
};

} // namespace kelvo
