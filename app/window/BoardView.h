#pragma once

#include "app/board/ResizableColumnWidth.h"
#include "app/window/BoardSlots.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace kelvo {

class FocusFrame;

// The middle of a repository window: "Loading...", "No bookmarks or one-offs", or the row of
// columns that scrolls sideways. A column's widget lives as long as its slot's identity stays on
// the board and the column stays near the view, so its own state (scroll position, edits)
// survives new snapshots; a slot whose content is unchanged is not touched at all.
//
// A board can hold thousands of lanes. Only the lanes in view and within a margin on either side
// are widgets; the others keep their place in the row at their stored width and become columns as
// they scroll in. A lane far out of view goes back to being a place, unless it holds the keyboard
// focus or the window says it holds state of its own (an open editor). The row places its columns
// itself from their widths, so no geometry pass ever runs over the lanes that are not widgets.
class BoardView : public QWidget {
    Q_OBJECT

public:
    struct Builder {
        // Makes the widget of a slot, with its content.
        std::function<QWidget*(const BoardSlot&)> make;
        // A click on the board's empty space.
        std::function<void()> backgroundClicked;
        // The stored width of a slot's column, with its resize handle; none for a column that
        // sizes itself.
        std::function<std::optional<ColumnWidthSpec>(const BoardSlot&)> widthSpec;
        // Where the widths are kept; none keeps them for the window's lifetime only.
        Preferences* preferences = nullptr;
        // Whether a column out of view must stay a widget (it holds what the user is doing).
        std::function<bool(QWidget*)> holdsState;
    };

    static inline const QString loadingText = QStringLiteral("Loading...");
    static inline const QString emptyText = QStringLiteral("No bookmarks or one-offs");
    static constexpr int padding = 12;
    // How far beyond each side of the view lanes are widgets: one view's width, at least this much.
    static constexpr int minimumMargin = 1600;

    explicit BoardView(Builder builder, QWidget* parent = nullptr);

    void showContent(BoardContent content);
    // Makes the columns of new slots, drops those of slots that left and puts the row in slot order;
    // a column whose slot stays is neither touched nor moved (its owner brings it up to date).
    // Returns the identities of the columns made now.
    QSet<QString> setSlots(const QList<BoardSlot>& placed);

    BoardContent content() const { return content_; }
    // The identities of the columns, left to right.
    QStringList slotIDs() const;
    // The column's own widget (inside its resize frame, when it has one); null while the slot's
    // lane is only a place in the row.
    QWidget* column(const QString& slotID) const;
    struct MadeColumn {
        QString id;
        // Where its slot is in the list setSlots was given last.
        qsizetype at = 0;
        QWidget* widget = nullptr;
    };
    // The slots that are columns now (not only places), left to right, with their widgets.
    QList<MadeColumn> madeColumns() const;
    // What the row holds for the slot: the resize frame, or the column itself; null while the
    // slot's lane is only a place in the row.
    QWidget* frame(const QString& slotID) const;
    // Scrolls the board until the slot's column is in view, making it if it was only a place, and
    // returns its widget (null for a slot the board does not show).
    QWidget* revealColumn(const QString& slotID);
    // Where the slot's column lies in the row, whether or not it is a widget now.
    QRect columnRect(const QString& slotID) const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The board holds the keyboard itself (after a load, a click on its background, Escape in the
    // filter) until an arrow or Tab gives it to a column; meanwhile it wears the focus frame.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        QString id;
        // Where the slot is in placed_.
        qsizetype at = 0;
        QWidget* frame = nullptr;
        QWidget* content = nullptr;
        // The width the row gives the column: the frame's own once it is made.
        int width = 0;
        int left = 0;
        // A lane may be only a place in the row while it is out of view.
        bool deferrable = false;
    };

    void make(Placed& column);
    void release(Placed& column);
    // Takes the widths of the made columns, places every column and sizes the row.
    void layRow();
    void placeFrame(const Placed& column);
    // Makes the lanes near the view and lets those far from it go.
    void followView();
    int margin() const;
    const Placed* placed(const QString& slotID) const;

    Builder builder_;
    BoardContent content_ = BoardContent::loading;
    QList<BoardSlot> placed_;
    std::vector<Placed> columns_;
    // By slot ID; a board has a slot per bookmark, thousands of them.
    QHash<QString, size_t> indexOf_;
    // The columns made since the last setSlots.
    QSet<QString> madeNow_;
    bool laying_ = false;
    bool following_ = false;
    QStackedWidget* stack_ = nullptr;
    QLabel* loading_ = nullptr;
    QLabel* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    FocusFrame* focusFrame_ = nullptr;
};

} // namespace kelvo
