#pragma once

#include "app/board/HiddenEntries.h"
#include "app/board/HiddenRowDelegate.h"
#include "app/board/HiddenRowsModel.h"
#include "app/board/InlineEdit.h"
#include "app/viewmodel/RepoViewModel.h"
#include "feature/session/BoardBookmarks.h"
#include "ZUVer/base/NewestRequest.h"

#include <QFrame>
#include <QFuture>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>
#include <optional>
#include <set>

class QLabel;
class QListView;
class QMimeData;
class QTimer;

namespace kelvo {

class ColumnDiffButton;
class FocusFrame;
class RepoViewModel;
class SelectionStore;

// The board's side column of what the board does not show: hidden bookmarks, untracked remote
// bookmarks (one row per "name@remote") and one-off lanes that are not on the board. A search
// field filters it by name, or by a jj revset when the text holds "(", "::" or "..", evaluated a
// moment after typing stops. Up and Down walk the rows (Shift extends the selection), Right and
// Left expand and collapse an entry's commits, Return pins the entry to the board, Escape clears
// the cursor. A right click offers what suits the entry; "Rename Bookmark" edits the name in place.
//
// Use: construct it with the window's view model and selection store and place it after the
// bookmark columns; it follows the view model by itself. `hasEntries` tells whether to show it.
class HiddenBookmarksColumn : public QFrame {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 320;
    static constexpr int minWidth = 200;
    static constexpr int maxWidth = 1000;
    // How long the search text must stay unchanged before jj evaluates it as a revset.
    static constexpr int revsetDelayMs = 300;

    // Evaluates a revset to the bookmark names it selects; none when jj refuses it.
    using RevsetEvaluator = std::function<QFuture<std::optional<std::set<QString>>>(const QString& revset)>;

    HiddenBookmarksColumn(RepoViewModel& viewModel, SelectionStore& selection, QWidget* parent = nullptr);
    ~HiddenBookmarksColumn() override;

    // Whether the window should show the column for this view model.
    static bool hasEntries(const RepoViewModel& viewModel);

    // Replaces the session's revset evaluation (by default the window session's jj).
    void setRevsetEvaluator(RevsetEvaluator evaluator) { evaluator_ = std::move(evaluator); }

    // What the column shows now.
    QList<Bookmark> entries() const;
    QList<Bookmark> filtered() const;
    QString countText() const;
    QString emptyListLabel() const;
    std::optional<QString> boardStatus(const QString& name) const;
    QList<HiddenPanelRow> visibleRows() const;
    // How many times the rows were made again, so far, and how many of those took the rows listed
    // on a read's worker.
    int refreshCount() const { return refreshes_; }
    int listedAheadCount() const { return aheadTaken_; }

    // The context menu items of an entry, as they would open now ("" stands for the divider), and
    // the action of one of them.
    QStringList menuItems(const QString& name) const;
    void triggerMenuItem(const QString& name, const QString& item);

    QLineEdit* searchField() const { return search_; }
    // Gives the list the keyboard, on the cursor's row (the first row when there is no cursor), or
    // the search field when the list is empty.
    void focusList();
    QListView* list() const { return list_; }
    HiddenRowsModel* rowsModel() const { return model_; }
    HiddenRowDelegate* rowDelegate() const { return delegate_; }
    // Where a click on a link in a row goes (tests); by default the desktop's browser.
    void setLinkOpener(std::function<void(const CommitLinkMatch&)> opener) { linkOpener_ = std::move(opener); }
    ColumnDiffButton* diffButton() const { return diffButton_; }
    // Replaces the platform drag of a hidden bookmark (tests).
    void setDragRunner(std::function<void(QMimeData*)> runner) { dragRunner_ = std::move(runner); }
    // The in-place rename field, while a rename is in progress.
    QLineEdit* renameField() const { return renameField_; }
    QLabel* renameError() const { return renameError_; }

signals:
    // Left or Right where there is nothing to close or open: the keyboard moves on to the column
    // `step` places away.
    void neighbourColumnRequested(int step);
    // Escape in the header while the list shows nothing: the keyboard goes back to the board.
    void boardKeyboardRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab and Shift+Tab go round the column's own stops: its list, then its header's controls, and
    // back to its list. The arrow keys, not Tab, go on to other columns.
    bool focusNextPrevChild(bool next) override;
    // Escape in the header gives the keyboard back to the list (to the board when the list shows
    // nothing).
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the rows are made from of the view model's reads: the lists the entries come from and,
    // of the commits they name, what a row shows that can change under the same commit ID.
    struct Basis {
        // The hidden and untracked remote bookmarks with their tips: the read hands over the same
        // list when it lists the same, so it is compared by pointer, not entry by entry.
        std::shared_ptr<const HiddenColumnList> listing;
        QList<OneOffLane> hiddenOneOffLanes;
        QList<OneOffLane> availableOneOffLanes;
        QSet<QString> expandedOneOffLaneIDs;
        // Read only while a search lists the board's bookmarks too.
        bool searching = false;
        QList<Bookmark> mutableBookmarks;
        std::optional<QString> trunkBookmarkName;
        std::set<QString> includedBookmarkNames;
        SettingsByName settingsByName;
        // The entry open in the column, if any.
        std::optional<QString> expanded;
        // The tip of every entry beyond the listing's, and every commit of the open one: missing
        // from the state, mutable or immutable.
        QList<std::optional<bool>> commitsImmutable;

        bool operator==(const Basis&) const = default;
    };
    Basis basis() const;
    // What a search, a hidden one-off lane or an open entry makes the column list for a read, made
    // on the read's worker before the read is shown (RepoViewModel::addReadPreparer), with what it
    // was made from: the column takes it only when it would list from the same.
    struct Ahead {
        std::shared_ptr<const HiddenColumnList> listing;
        QList<Bookmark> mutableBookmarks;
        QList<OneOffLane> hiddenLanes;
        QList<OneOffLane> availableLanes;
        QString search;
        std::optional<std::set<QString>> revsetMatches;
        std::optional<QString> expanded;
        std::shared_ptr<const RepoState> state;
        HiddenEntries::Listing made;
        // Under a search, Basis::commitsImmutable of the board's bookmarks and lanes.
        QList<std::optional<bool>> boardCommitsImmutable;
        // Against the rows shown when the read came in.
        HiddenColumnList::Change change;
    };
    RepoViewModel::ReadJob prepareRead(const RepoSnapshotPtr& snapshot);
    // After a new read: the rows are made again only when what they are made from changed.
    void followViewModel();
    HiddenEntries::Source source() const;
    void refresh();
    void searchChanged(const QString& text);
    void startRevsetEvaluation();
    void syncCursor();
    // The row shown for this one, or -1.
    int rowOf(const HiddenPanelRow& row) const;
    void syncRename();
    void selectRow(const HiddenPanelRow& row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void selectFirstEntry();
    void startBookmarkDrag(const QString& name);
    bool viewportEvent(QEvent* event);
    std::optional<Bookmark> entryNamed(const QString& name) const;
    HiddenRowLook lookAt(int row) const;
    HiddenRowLook entryLook(const Bookmark& entry, const JJCommit* tip, const std::optional<QString>& status,
                            const QDateTime& now) const;
    static QString rowText(const HiddenRowLook& look);
    void removeRenameField();
    void showRenameError();
    void placeRenameError();
    void clickRow(int row, Qt::KeyboardModifiers modifiers);
    // The list while it shows rows, then the header's controls that take Tab, in the header's order.
    QList<QWidget*> keyboardStops() const;
    void giveBackKeyboard();
    // Puts the focus frame around the header control that has the keyboard, or takes it away.
    void refreshFocusFrame();

    bool handleListKey(QKeyEvent* event);
    // The menu of the entry under the keyboard cursor, opened by keys; false when the cursor is on
    // no entry's own row.
    bool openCursorMenu();
    bool moveCursor(int step, bool extend);
    bool expandCursorRow();
    bool collapseCursorRow();
    bool pinCursorBookmark();
    bool searchDown();
    void showMenu(const QString& name, const QPoint& globalPos, bool byKeys = false);
    void commitRename();

    RepoViewModel& viewModel_;
    SelectionStore& selection_;
    RevsetEvaluator evaluator_;

    std::optional<std::set<QString>> revsetMatches_;
    bool revsetInvalid_ = false;
    NewestRequest revsetRun_;
    QTimer* revsetTimer_ = nullptr;

    QWidget* header_ = nullptr;
    FocusFrame* focusFrame_ = nullptr;
    // The application's focus signal outlives this column's own part of its destruction.
    QMetaObject::Connection focusWatch_;
    QLabel* count_ = nullptr;
    QLabel* title_ = nullptr;
    // The quiet words of the header and the empty list: the palette's placeholder colour, made
    // just strong enough to read.
    void applyQuietText();
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    HiddenRowsModel* model_ = nullptr;
    HiddenRowDelegate* delegate_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* renameError_ = nullptr;
    QPointer<QLineEdit> renameField_;
    QPersistentModelIndex renameIndex_;
    QString renameFieldName_;
    ColumnDiffButton* diffButton_ = nullptr;
    std::function<void(QMimeData*)> dragRunner_;
    std::optional<std::pair<QPoint, QString>> dragStart_;
    // The row a plain left press went to, and the link it went to, if any: a click opens the link
    // when it is released over the same one, and otherwise selects the row.
    int pressRow_ = -1;
    std::optional<CommitLinkMatch> pressLink_;
    std::function<void(const CommitLinkMatch&)> linkOpener_;
    InlineEdit renameEdit_;

    // What the rows are made from, as of the last refresh: looks are made from these when the
    // list shows a row, not for every row at every refresh.
    HiddenEntries::Source source_;
    struct EntryInputs {
        QList<Bookmark> hidden;
        QList<Bookmark> untracked;
        QList<OneOffLane> hiddenLanes;
        QList<Bookmark> mutableBookmarks;
        QList<OneOffLane> availableLanes;
        bool searching = false;
        // The same lists (shared, not merely equal) and the same search state.
        bool sameAs(const EntryInputs& other) const;
    };
    std::optional<EntryInputs> entryInputs_;
    QList<Bookmark> all_;            // the entries, as made from entryInputs_
    qsizetype listedCount_ = 0;      // how many of them are listed without a search
    QList<qsizetype> rowEntry_;      // per row, its entry's position in all_, unless rowsAreEntries_
    // The rows are the listing's, one per entry of all_ in order: a row is its entry's position.
    bool rowsAreEntries_ = false;
    bool searching_ = false;
    int cursorAt_ = -1;
    std::optional<Basis> basis_;
    // Made for the read being shown; dropped once the column has followed it.
    std::shared_ptr<const Ahead> ahead_;
    int refreshes_ = 0;
    // How many times the rows were taken from a listing made on a read's worker.
    int aheadTaken_ = 0;
};

} // namespace kelvo
