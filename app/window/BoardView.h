#pragma once

#include "app/board/ResizableColumnWidth.h"
#include "app/window/BoardSlots.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <map>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace kelvo {

// The middle of a repository window: "Loading...", "No bookmarks or one-offs", or the row of
// columns that scrolls sideways. A column's widget lives as long as its slot's identity stays on
// the board, so its own state (scroll position, edits) survives new snapshots; a slot whose content
// is unchanged is not touched at all.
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
    };

    static inline const QString loadingText = QStringLiteral("Loading...");
    static inline const QString emptyText = QStringLiteral("No bookmarks or one-offs");
    static constexpr int padding = 12;

    explicit BoardView(Builder builder, QWidget* parent = nullptr);

    void showContent(BoardContent content);
    // Makes the columns of new slots, drops those of slots that left and puts the row in slot order;
    // a column whose slot stays is neither touched nor moved (its owner brings it up to date).
    // Returns the identities of the columns made now.
    QSet<QString> setSlots(const QList<BoardSlot>& placed);

    BoardContent content() const { return content_; }
    // The identities of the columns, left to right.
    QStringList slotIDs() const;
    // The column's own widget (inside its resize frame, when it has one).
    QWidget* column(const QString& slotID) const;
    // What the row holds for the slot: the resize frame, or the column itself.
    QWidget* frame(const QString& slotID) const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Builder builder_;
    BoardContent content_ = BoardContent::loading;
    QList<BoardSlot> placed_;
    struct Placed {
        QWidget* frame = nullptr;
        QWidget* content = nullptr;
    };
    std::map<QString, Placed> columns_;
    QStackedWidget* stack_ = nullptr;
    QLabel* loading_ = nullptr;
    QLabel* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
};

} // namespace kelvo
