// A composition point chip is painted inside its column's list, not a widget, yet takes dragged
// commits as a drop target of its own: outlined while a drag it accepts hovers it, refusing what
// the drop rules refuse and anything from another repository or process.
#include "app/board/BoardColors.h"
#include "app/board/BookmarkColumn.h"
#include "app/board/ColumnRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/DragSessions.h"
#include "app/viewmodel/SelectionStore.h"

#include "BoardTestSupport.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QImage>
#include <QDragEnterEvent>
#include <QListView>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Lane gives its column this root and most drags begin with it, so the repository check passes
// except in the case that begins its drag from another path.
const QString repo = QStringLiteral("/work/repo");

// A shown column with two commits and a composition point on the first. Members are destroyed in
// reverse order, so the store outlives the column whose inputs point to it.
struct Lane {
    SelectionStore store;
    BookmarkColumn column;
    BookmarkColumnInputs inputs;
    QList<QStringList> composed;

    explicit Lane(const QPalette& palette = QPalette())
    {
        column.setPalette(palette);
        column.setRepositoryRoot(repo);
        inputs.selection = &store;
        inputs.bookmark.name = QStringLiteral("default");
        inputs.isWorkingCopyLane = true;
        inputs.isActive = true;
        inputs.selectionColumnID = ColumnID::workingCopyStack(QStringLiteral("default"));
        inputs.commits = {commit("tip", "Settings page"), commit("base", "Parser fix")};
        // The point sits on the first commit, so commits has to be filled before this line reads
        // its ID. chipKey() builds the same row identity from that ID.
        inputs.compositionPoints = {{QStringLiteral("default"), inputs.commits[0].commitID, false}};
        inputs.composableCommitIDs = {QStringLiteral("c0ffee")};
        // Each taken drop appends one list of commit IDs, so the tests can count the calls as well
        // as check what was passed. The lambda holds this, so a Lane has to stay where it was
        // built.
        inputs.onDropCommitsAtCompositionPoint = [this](const CommitDragPayload& p) { composed << p.commitIDs(); };
        column.setInputs(inputs);
        column.resize(BookmarkColumn::defaultWidth, 300);
        column.show();
        // Delivers the pending show and layout events before chip() asks the list for row
        // rectangles.
        QCoreApplication::processEvents();
    }

    QWidget* viewport() const { return column.commitList()->viewport(); }
    const ColumnRowDelegate* delegate() const
    {
        // The callers dereference the result directly, so the column's list has to carry a
        // ColumnRowDelegate; for any other delegate the cast gives null.
        return qobject_cast<ColumnRowDelegate*>(column.commitList()->itemDelegate());
    }
    PaintedDropTargets::Key chipKey() const { return {"markers:" + inputs.commits[0].commitID, 0}; }
    // Reads the target the delegate was told to outline, not pixels, so no repaint is needed
    // between a drag event and this check.
    bool chipOutlined() const { return delegate()->context().dropTarget == chipKey(); }

    // A point inside the composition point chip, found the way a pointer would: by hit-testing.
    QPoint chip() const
    {
        QListView* list = column.commitList();
        // The cast is unchecked: the list has to show a ColumnRowsModel itself, with no proxy
        // between, so that the model's row numbers are also the list's.
        const auto* model = static_cast<const ColumnRowsModel*>(list->model());
        const int row = model->indexOfIdentity(chipKey().first);
        if (row < 0)
            return {-1, -1};
        const QRect rect = list->visualRect(model->index(row));
        // Scans the row at mid height from the left and stops at the first hit on the chip, then
        // steps 6 pixels further in to be clear of its edge: a first hit at x = 20 gives 26. With
        // no hit, x is -1, which the first test asserts against.
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (delegate()->hitTest(*model->row(row), rect, {x, rect.center().y()}, list->font()).kind
                == ColumnRowDelegate::HitKind::compositionChip)
                return {x + 6, rect.center().y()};
        return {-1, -1};
    }
};

// Enters the list at `pos` and moves there; true when the list offers to take the drop.
bool hover(QWidget* target, const QPoint& pos, const QMimeData* mime, Qt::KeyboardModifiers modifiers = {})
{
    QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    // A new drag event already carries the proposed action as its drop action. Clearing it means
    // any other action found afterwards was set by the receiver.
    move.setDropAction(Qt::IgnoreAction);
    QApplication::sendEvent(target, &move);
    return move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
}

void leave(QWidget* target)
{
    QDragLeaveEvent event;
    QApplication::sendEvent(target, &event);
}

// Releases over `pos`; the drop action the list reports, IgnoreAction when refused.
Qt::DropAction release(QWidget* target, const QPoint& pos, const QMimeData* mime, Qt::KeyboardModifiers modifiers = {})
{
    QDropEvent drop(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &drop);
    // The drop action starts out as the proposed one even if nobody takes the drop, so it counts
    // only when the event was accepted.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// The commit ID is the one Lane lists as composable. The last flag is false here and true in the
// immutable case below.
const CommitDragPayload composable{{{"kc", "c0ffee", false}}};

} // namespace

TEST(ChipDropTarget, OutlinedOnlyWhileADragItTakesHoversIt)
{
    struct Case {
        const char* name;
        // A function, not a ready item, because beginning a drag fills a shared slot: items made
        // up front would displace one another before their case ran.
        std::function<QMimeData*()> drag;
        Qt::KeyboardModifiers modifiers;
        bool taken;
    };
    const Case cases[] = {
        {"a composable commit of this repository", [] { return CommitDragSession::begin(composable, repo); }, {}, true},
        {"the copy modifier still moves", [] { return CommitDragSession::begin(composable, repo); }, Qt::AltModifier, true},
        {"a commit the point cannot compose",
         [] { return CommitDragSession::begin({{{"ko", "0ther", false}}}, repo); }, {}, false},
        {"a composable commit that is immutable",
         [] { return CommitDragSession::begin({{{"kc", "c0ffee", true}}}, repo); }, {}, false},
        {"a payload mixing composable and other commits",
         [] { return CommitDragSession::begin({{{"kc", "c0ffee", false}, {"ko", "0ther", false}}}, repo); }, {}, false},
        {"a commit from another repository",
         [] { return CommitDragSession::begin(composable, QStringLiteral("/elsewhere")); }, {}, false},
        {"an item that did not fill the slot (another process)",
         [] {
             // The second begin takes over the slot, so the first item no longer matches it
             // although its payload and repository are right.
             QMimeData* stale = CommitDragSession::begin(composable, repo);
             delete CommitDragSession::begin(composable, repo);
             return stale;
         },
         {}, false},
        {"a lane marker",
         [] {
             return LaneMarkerDragSession::begin(
                 {LaneMarkerDragPayload::Kind::compositionPoint, QStringLiteral("default"), QStringLiteral("default")}, repo);
         },
         {}, false},
        {"a dragged file path",
         [] {
             auto* text = new QMimeData;
             text->setText(QStringLiteral("/work/repo/src/a.c"));
             return text;
         },
         {}, false},
    };
    for (const Case& c : cases) {
        Lane lane;
        const QPoint chip = lane.chip();
        ASSERT_GE(chip.x(), 0);
        const std::unique_ptr<QMimeData> mime(c.drag());

        EXPECT_EQ(hover(lane.viewport(), chip, mime.get(), c.modifiers), c.taken) << c.name;
        EXPECT_EQ(lane.chipOutlined(), c.taken) << c.name;
        // Leaving takes the outline away; coming back brings it again.
        leave(lane.viewport());
        EXPECT_FALSE(lane.chipOutlined()) << c.name;
        // Hovers again so that the outline is back before the release; otherwise the check after
        // the drop would pass without the drop having cleared anything.
        hover(lane.viewport(), chip, mime.get(), c.modifiers);

        // Kept for comparison because a refused drop must leave the slot as it was, whatever it
        // held; some cases never begin a commit drag.
        const std::optional<CommitDragPayload> before = CommitDragSession::current();
        EXPECT_EQ(release(lane.viewport(), chip, mime.get(), c.modifiers), c.taken ? Qt::MoveAction : Qt::IgnoreAction)
            << c.name;
        EXPECT_FALSE(lane.chipOutlined()) << c.name;
        EXPECT_EQ(lane.composed, c.taken ? QList<QStringList>{{"c0ffee"}} : QList<QStringList>{}) << c.name;
        // Only a taken drop empties the slot it read.
        EXPECT_EQ(CommitDragSession::current(), c.taken ? std::nullopt : before) << c.name;
    }
}

TEST(ChipDropTarget, WithoutACallbackTheChipTakesNothing)
{
    Lane lane;
    // The payload is the one the first test sees taken, so the missing callback alone accounts for
    // the refusal.
    lane.inputs.onDropCommitsAtCompositionPoint = nullptr;
    lane.column.setInputs(lane.inputs);
    const std::unique_ptr<QMimeData> mime(CommitDragSession::begin(composable, repo));
    EXPECT_FALSE(hover(lane.viewport(), lane.chip(), mime.get()));
    EXPECT_FALSE(lane.chipOutlined());
    EXPECT_EQ(release(lane.viewport(), lane.chip(), mime.get()), Qt::IgnoreAction);
    EXPECT_TRUE(CommitDragSession::current().has_value());
}

// How many pixels of the column's picture, inside the row of the list that holds `at`, are drawn in
// the colour of a drop outline.
int outlinePixels(Lane& lane, const QPoint& at)
{
    QListView* list = lane.column.commitList();
    const QImage shot = lane.column.grab().toImage();
    // The picture covers the whole column, so the row's rectangle is moved from viewport to column
    // coordinates. These match image pixels at a device pixel ratio of 1.
    const QRect row(list->viewport()->mapTo(&lane.column, list->visualRect(list->indexAt(at)).topLeft()),
                    list->visualRect(list->indexAt(at)).size());
    const QColor tint = boardColors::tint(lane.column.palette());
    int count = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Each channel may be off by up to 12, so a tint with red 100 matches 88 to 112. The
            // result adds 1 or 0 to the count.
            count += std::abs(c.red() - tint.red()) <= 12 && std::abs(c.green() - tint.green()) <= 12
                     && std::abs(c.blue() - tint.blue()) <= 12;
        }
    return count;
}

TEST(ChipDropTarget, ScreenshotsOfTheOutline)
{
    // The chip's outline, and a commit row's beside it for comparison (rows round their outline
    // a little more).
    for (const bool dark : {false, true}) {
        Lane lane(dark ? darkPalette() : QPalette());
        // Lane sets no callback for drops on commit rows. This one can be empty, since the test
        // only hovers and never releases.
        lane.inputs.onDropCommit = [](const CommitDragPayload&, const QString&, bool) {};
        lane.column.setInputs(lane.inputs);
        const QString suffix = dark ? "-dark" : "-light";
        // One item serves both targets, because without a drop nothing empties the slot.
        const std::unique_ptr<QMimeData> mime(CommitDragSession::begin(composable, repo));
        // The outline is drawn around the target where the pointer is, and goes with the pointer.
        QListView* list = lane.column.commitList();
        const auto* model = static_cast<const ColumnRowsModel*>(list->model());
        // The second commit's row is used because the chip belongs to the first. A commit row's
        // identity is the bare commit ID, without the prefix of the chip's row.
        const QPoint row = list->visualRect(model->index(model->indexOfIdentity(lane.inputs.commits[1].commitID))).center();
        for (const auto& [at, name] : {std::pair{lane.chip(), "chip-drop-outline"}, std::pair{row, "row-drop-outline"}}) {
            SCOPED_TRACE(name + suffix.toStdString());
            // The row may hold tint-like pixels with no drag at all, so the outline is measured as
            // a gain: from 30, the count must reach at least 71.
            const int plain = outlinePixels(lane, at);
            ASSERT_TRUE(hover(lane.viewport(), at, mime.get()));
            QCoreApplication::processEvents();
            saveScreenshot(&lane.column, name + suffix);
            EXPECT_GT(outlinePixels(lane, at), plain + 40);
            leave(lane.viewport());
            QCoreApplication::processEvents();
            // Equality, not a margin: any outline pixel left behind after the pointer goes would
            // raise the count.
            EXPECT_EQ(outlinePixels(lane, at), plain);
        }
    }
}
