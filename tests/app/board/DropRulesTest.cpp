// Where a drag may land: the drop rules of rows, composition points and bookmark columns, the
// refusal of items from other windows, and dropped files kept inside the workspace.
#include "app/board/DragSessions.h"
#include "app/board/DropRules.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvo;

namespace {

// Serves both as the root that drags start from and as the default root of the target, so a test
// must name another one to get a mismatch.
const QString root = "/work/repo";
using Marker = LaneMarkerDragPayload;

// Builds one item per pair, in order, with a change ID made from the commit ID: {"c1", false}
// becomes change kc1, commit c1, mutable. The two IDs differ, so a rule that compared the wrong
// one would fail its test.
CommitDragPayload payloadOf(std::initializer_list<std::pair<const char*, bool>> commits)
{
    CommitDragPayload payload;
    for (const auto& [id, immutable] : commits)
        payload.commits << CommitDragPayload::Item{QString("k") + id, id, immutable};
    return payload;
}

// Starts a commit drag and returns what a drop target of `targetRoot` sees of it.
DropInfo dragCommits(const CommitDragPayload& payload, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& targetRoot = root)
{
    // The item is destroyed on return and only the DropInfo and the filled slot remain. Each call
    // replaces the commits of the drag before it, so a test must finish with one info before it
    // asks for the next.
    std::unique_ptr<QMimeData> mime(CommitDragSession::begin(payload, root));
    return DropInfo::from(mime.get(), targetRoot, modifiers);
}

// Keeps what a delegate reported: the commit IDs and copy flag of each drop, and the highlight
// values in the order they came.
struct Record {
    QList<std::pair<QStringList, bool>> drops;
    QList<bool> targeted;
};

} // namespace

// An item counts when it has a board type, the target's root and the token of the current slot.
// Each refusal below breaks one of these and leaves the other two right, so no condition can hide
// behind another.
TEST(DropRules, OnlyBoardItemsOfThisRepositoryAndThisDragCount)
{
    std::unique_ptr<QMimeData> mime(CommitDragSession::begin(payloadOf({{"c1", false}}), root));
    EXPECT_TRUE(DropInfo::from(mime.get(), root, {}).hasCommit);
    // Another window's repository.
    EXPECT_FALSE(DropInfo::from(mime.get(), "/work/other", {}).hasCommit);
    // An item whose drag no longer fills the slot (another process's, or an older drag's).
    std::unique_ptr<QMimeData> newer(CommitDragSession::begin(payloadOf({{"c2", false}}), root));
    EXPECT_FALSE(DropInfo::from(mime.get(), root, {}).hasCommit);
    EXPECT_TRUE(DropInfo::from(newer.get(), root, {}).hasCommit);
    // Plain text, even with a root and a token copied in, is no board item.
    QMimeData text;
    text.setText("c2");
    text.setData(DragContentType::repositoryRoot, root.toUtf8());
    text.setData(DragContentType::dragToken, CommitDragSession::token());
    const DropInfo textInfo = DropInfo::from(&text, root, {});
    EXPECT_FALSE(textInfo.hasCommit || textInfo.hasBookmark || textInfo.hasLaneMarker);
    // Alt, or Ctrl where the window manager takes Alt-drag, asks for a copy.
    EXPECT_TRUE(DropInfo::from(newer.get(), root, Qt::AltModifier).copyModifier);
    EXPECT_TRUE(DropInfo::from(newer.get(), root, Qt::ControlModifier).copyModifier);
    EXPECT_FALSE(DropInfo::from(newer.get(), root, Qt::ShiftModifier).copyModifier);
}

// The three answers are listed apart because they can differ. A plain drag of an immutable commit
// validates, yet its operation is forbidden and the drop fails. Holding Alt turns the same payload
// into a copy that is taken. One dragged commit that matches the row refuses the whole selection.
TEST(DropRules, CommitRowAcceptsMovesAndCopiesButNeverItsOwnCommit)
{
    const struct {
        const char* name;
        CommitDragPayload payload;
        Qt::KeyboardModifiers modifiers;
        bool withCallback;
        bool validates;
        DropOperation operation;
        bool performs;
        bool isCopy;
    } cases[] = {
        {"move", payloadOf({{"c1", false}}), {}, true, true, DropOperation::move, true, false},
        {"copy with Alt", payloadOf({{"c1", false}}), Qt::AltModifier, true, true, DropOperation::copy, true, true},
        {"copy with Ctrl", payloadOf({{"c1", false}}), Qt::ControlModifier, true, true, DropOperation::copy, true, true},
        {"own commit", payloadOf({{"row", false}}), {}, true, false, DropOperation::forbidden, false, false},
        {"selection holding the row", payloadOf({{"c1", false}, {"row", false}}), {}, true, false,
         DropOperation::forbidden, false, false},
        {"immutable is never moved", payloadOf({{"c1", true}}), {}, true, true, DropOperation::forbidden, false, false},
        {"immutable may be copied", payloadOf({{"c1", true}}), Qt::AltModifier, true, true, DropOperation::copy, true, true},
        {"empty payload moves", CommitDragPayload{}, {}, true, true, DropOperation::move, true, false},
        {"no callback", payloadOf({{"c1", false}}), {}, false, false, DropOperation::forbidden, false, false},
    };
    for (const auto& c : cases) {
        Record record;
        // Stays an empty function in the row without a callback, and that alone makes the delegate
        // refuse a commit it would otherwise move.
        std::function<void(const CommitDragPayload&, const QString&, bool)> onDrop;
        if (c.withCallback) {
            onDrop = [&](const CommitDragPayload& p, const QString& target, bool isCopy) {
                EXPECT_EQ(target, "row");
                record.drops << std::pair(p.commitIDs(), isCopy);
            };
        }
        CommitDropDelegate row = CommitDropDelegate::commitRow("row", onDrop, [&](bool t) { record.targeted << t; });
        const DropInfo info = dragCommits(c.payload, c.modifiers);
        // The calls follow the order of a real drag, and performDrop must come last: once it
        // accepts, the slot is empty and the other two questions would be asked about a drag that
        // has ended.
        EXPECT_EQ(row.validateDrop(info), c.validates) << c.name;
        EXPECT_EQ(row.dropUpdated(info), c.operation) << c.name;
        EXPECT_EQ(row.performDrop(info), c.performs) << c.name;
        // Every drop ends the highlight; only an accepted one reports and empties the slot.
        EXPECT_EQ(record.targeted, QList<bool>({false})) << c.name;
        // A refused drop must not reach the callback at all, so the count is checked before the
        // first entry is read.
        EXPECT_EQ(record.drops.size(), c.performs ? 1 : 0) << c.name;
        if (c.performs) {
            EXPECT_EQ(record.drops[0], std::pair(c.payload.commitIDs(), c.isCopy)) << c.name;
        }
        EXPECT_EQ(CommitDragSession::current().has_value(), !c.performs) << c.name;
    }
}

// The same info is used for both drops, so the second refusal cannot come from the info. It comes
// from the slot, which the delegate consults again on each call and which the first drop emptied.
TEST(DropRules, AcceptedDropEmptiesTheSlotSoASecondDropIsRefused)
{
    int drops = 0;
    CommitDropDelegate row =
        CommitDropDelegate::commitRow("row", [&](const CommitDragPayload&, const QString&, bool) { ++drops; }, {});
    const DropInfo info = dragCommits(payloadOf({{"c1", false}}));
    EXPECT_TRUE(row.performDrop(info));
    EXPECT_FALSE(row.validateDrop(info));
    EXPECT_FALSE(row.performDrop(info));
    EXPECT_EQ(drops, 1);
}

// A rule about moving the commits there (a move that would open a sheet that cannot take them)
// refuses the move with its reason, on a history row and on a lane row alike, and leaves the copy.
TEST(DropRules, AMoveRuleRefusesTheMoveWithItsReasonAndTakesTheCopy)
{
    const QString reason = "These commits cannot move here.";
    // An empty string lets the move through. A payload holding c1 gets the reason, and one holding
    // only c2 does not.
    const auto refuseMove = [&](const CommitDragPayload& p) { return p.commitIDs().contains("c1") ? reason : QString(); };
    for (const bool lane : {false, true}) {
        for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::AltModifier}}) {
            const bool copy = modifiers != Qt::KeyboardModifiers{};
            // Names the combination of row and modifier, since the expectations below run four
            // times with the same text.
            SCOPED_TRACE(std::string(lane ? "lane row" : "history row") + (copy ? ", copy" : ", move"));
            QList<bool> dropped;
            std::unique_ptr<DropDelegate> target;
            if (lane) {
                // The lane row is set up field by field and takes commits only with
                // commitDropEnabled set, while the history row gets its target and callback from
                // commitRow. Both are then used through DropDelegate, so the same expectations
                // hold for each.
                auto row = std::make_unique<CommitAndLaneDropDelegate>();
                row->targetCommitID = "row";
                row->commitDropEnabled = true;
                row->onDropCommit = [&](const CommitDragPayload&, bool isCopy) { dropped << isCopy; };
                row->refuseMove = refuseMove;
                target = std::move(row);
            } else {
                auto row = std::make_unique<CommitDropDelegate>(CommitDropDelegate::commitRow(
                    "row", [&](const CommitDragPayload&, const QString&, bool isCopy) { dropped << isCopy; }, {}));
                row->refuseMove = refuseMove;
                target = std::move(row);
            }
            const DropInfo info = dragCommits(payloadOf({{"c1", false}}), modifiers);
            // The move rule already fails validation. On a history row this differs from an
            // immutable commit, which validates and is turned down only by its operation.
            EXPECT_EQ(target->validateDrop(info), copy);
            EXPECT_EQ(target->dropUpdated(info), copy ? DropOperation::copy : DropOperation::forbidden);
            // The reason is asked for while the drag still fills the slot, before performDrop can
            // empty it. A copy has no reason to give, although its payload holds the commit the
            // rule names.
            EXPECT_EQ(target->refusal(info), copy ? QString() : reason);
            EXPECT_EQ(target->performDrop(info), copy);
            EXPECT_EQ(dropped, copy ? QList<bool>{true} : QList<bool>{});
            EXPECT_EQ(CommitDragSession::current().has_value(), !copy) << "only a taken drop empties the slot";
            // Commits the rule does not name move as before.
            const DropInfo other = dragCommits(payloadOf({{"c2", false}}));
            // This drag is started without a modifier, so it is a plain move in the copy passes
            // too. It also refills the slot that a taken copy has just emptied.
            EXPECT_EQ(target->dropUpdated(other), DropOperation::move);
            EXPECT_TRUE(target->refusal(other).isEmpty());
        }
    }
}

// Every dragged commit must be in the composable set: with c1 alone in the set, dragging c1 and c2
// together is refused as a whole. An empty payload is refused as well, unlike on a commit row,
// where it counts as a move.
TEST(DropRules, CompositionPointTakesOnlyComposableMutableCommitsAndNeverCopies)
{
    const struct {
        const char* name;
        QSet<QString> composable;
        CommitDragPayload payload;
        bool validates;
    } cases[] = {
        {"all composable", {"c1", "c2"}, payloadOf({{"c1", false}, {"c2", false}}), true},
        {"some not composable", {"c1"}, payloadOf({{"c1", false}, {"c2", false}}), false},
        {"nothing composable", {}, payloadOf({{"c1", false}}), false},
        {"immutable", {"c1"}, payloadOf({{"c1", true}}), false},
        {"empty payload", {"c1"}, CommitDragPayload{}, false},
    };
    for (const auto& c : cases) {
        QList<CommitDragPayload> dropped;
        CommitDropDelegate point = CommitDropDelegate::compositionPoint(
            c.composable, [&](const CommitDragPayload& p) { dropped << p; }, {});
        // Alt is held in each case. That matters for the immutable commit, which a commit row
        // would take as a copy but which is refused here, because this target has no copy to
        // offer.
        const DropInfo info = dragCommits(c.payload, Qt::AltModifier);
        EXPECT_EQ(point.validateDrop(info), c.validates) << c.name;
        if (c.validates) {
            // Alt asks for a copy, but a composition point only moves.
            EXPECT_EQ(point.dropUpdated(info), DropOperation::move) << c.name;
            EXPECT_TRUE(point.performDrop(info)) << c.name;
            // The callback gets the payload as it was dragged, in one call, not one call for each
            // commit.
            EXPECT_EQ(dropped, QList<CommitDragPayload>({c.payload})) << c.name;
        }
    }
}

// A marker lands when its bookmark name equals the row's and the row accepts its kind. A
// composition point also needs a workspace: an empty name is still a workspace and is passed on,
// while an absent one is refused.
TEST(DropRules, RowsTakeTheirOwnColumnsMarkersAndCommits)
{
    const struct {
        const char* name;
        Marker marker;
        bool acceptsBookmark;
        bool acceptsCompositionPoint;
        bool accepted;
        QString reported;
    } cases[] = {
        {"bookmark marker of this column", {Marker::Kind::bookmark, "feat", std::nullopt}, true, false, true, "bookmark"},
        {"bookmark marker of another column", {Marker::Kind::bookmark, "other", std::nullopt}, true, true, false, ""},
        {"bookmark marker where not accepted", {Marker::Kind::bookmark, "feat", std::nullopt}, false, true, false, ""},
        {"composition point", {Marker::Kind::compositionPoint, "feat", QString("ws")}, false, true, true, "ws"},
        {"composition point with an empty name", {Marker::Kind::compositionPoint, "feat", QString("")}, false, true,
         true, ""},
        {"composition point without a workspace", {Marker::Kind::compositionPoint, "feat", std::nullopt}, false, true,
         false, ""},
    };
    for (const auto& c : cases) {
        QStringList reports;
        CommitAndLaneDropDelegate row;
        row.targetCommitID = "row";
        // This is the name a marker is matched against. A marker for "other" is refused even where
        // both kinds are accepted.
        row.bookmarkName = "feat";
        row.acceptsBookmark = c.acceptsBookmark;
        row.acceptsCompositionPoint = c.acceptsCompositionPoint;
        // No name is passed, since an accepted bookmark marker can only be the row's own. A
        // composition point has to report its workspace, because the row does not know it.
        row.onDropBookmark = [&] { reports << "bookmark"; };
        row.onDropCompositionPoint = [&](const QString& ws) { reports << ws; };
        // No commit callback: commit drags are refused, markers still land.
        std::unique_ptr<QMimeData> mime(LaneMarkerDragSession::begin(c.marker, root));
        const DropInfo info = DropInfo::from(mime.get(), root, {});
        EXPECT_EQ(row.validateDrop(info), c.accepted) << c.name;
        EXPECT_EQ(row.dropUpdated(info), c.accepted ? DropOperation::move : DropOperation::forbidden) << c.name;
        EXPECT_EQ(row.performDrop(info), c.accepted) << c.name;
        // For the empty workspace name the expected list holds one empty string. That is not the
        // same as an empty list, so a callback that never ran would still be noticed.
        EXPECT_EQ(reports, c.accepted ? QStringList({c.reported}) : QStringList()) << c.name;
        EXPECT_EQ(LaneMarkerDragSession::current().has_value(), !c.accepted) << c.name;
    }

    CommitAndLaneDropDelegate row;
    row.targetCommitID = "row";
    // Neither commitDropEnabled nor a commit callback is set yet, so a mutable commit from
    // elsewhere is refused too.
    EXPECT_FALSE(row.validateDrop(dragCommits(payloadOf({{"c1", false}}))));
    QList<bool> copies;
    row.commitDropEnabled = true;
    row.onDropCommit = [&](const CommitDragPayload&, bool isCopy) { copies << isCopy; };
    // Enabling commit drops does not lift the rule about the row's own commit.
    EXPECT_FALSE(row.validateDrop(dragCommits(payloadOf({{"row", false}}))));
    // The same immutable commit is dragged twice. The plain drag is refused and the drag with Alt
    // is taken, so the list ends with a single true, which also shows that the refused drop never
    // ran the callback.
    const DropInfo immutable = dragCommits(payloadOf({{"c1", true}}));
    EXPECT_EQ(row.dropUpdated(immutable), DropOperation::forbidden);
    EXPECT_FALSE(row.performDrop(immutable));
    EXPECT_TRUE(row.performDrop(dragCommits(payloadOf({{"c1", true}}), Qt::AltModifier)));
    EXPECT_EQ(copies, QList<bool>({true}));
}

// No row here accepts a marker, so each drop is refused and just the reason varies. Whose marker
// it is comes first: a foreign bookmark hears otherColumnMarker on the tip and between the rows,
// where the column's own bookmark would hear markerAlreadyHere or markerOffLane.
TEST(DropRules, AMarkerRefusedInItsOwnColumnHearsTheRuleOfThatPlace)
{
    // The first two places are rows of a lane and use CommitAndLaneDropDelegate. The other two use
    // CommitDropDelegate, with and without a target commit.
    enum class Place { row, tipRow, historyRow, freeArea };
    const struct {
        const char* name;
        Marker marker;
        Place place;
        QString reason;
    } cases[] = {
        {"bookmark on the lane's tip", {Marker::Kind::bookmark, "feat", std::nullopt}, Place::tipRow,
         DropRefusals::markerAlreadyHere},
        {"composition point on the tip without a move", {Marker::Kind::compositionPoint, "feat", QString("ws")},
         Place::tipRow, DropRefusals::markerNotHere},
        {"bookmark on a row that takes no marker", {Marker::Kind::bookmark, "feat", std::nullopt}, Place::row,
         DropRefusals::markerNotHere},
        {"bookmark on trunk's history", {Marker::Kind::bookmark, "feat", std::nullopt}, Place::historyRow,
         DropRefusals::markerOffLane},
        {"bookmark between the rows", {Marker::Kind::bookmark, "feat", std::nullopt}, Place::freeArea,
         DropRefusals::markerOffLane},
        {"another column's bookmark on a row", {Marker::Kind::bookmark, "other", std::nullopt}, Place::tipRow,
         DropRefusals::otherColumnMarker},
        {"another column's bookmark between the rows", {Marker::Kind::bookmark, "other", std::nullopt},
         Place::freeArea, DropRefusals::otherColumnMarker},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMimeData> mime(LaneMarkerDragSession::begin(c.marker, root));
        const DropInfo info = DropInfo::from(mime.get(), root, {});
        std::unique_ptr<DropDelegate> target;
        if (c.place == Place::row || c.place == Place::tipRow) {
            auto row = std::make_unique<CommitAndLaneDropDelegate>();
            row->targetCommitID = "row";
            row->bookmarkName = "feat";
            // Being the tip changes the answer for the lane's own bookmark, from markerNotHere to
            // markerAlreadyHere. A composition point on the tip still hears markerNotHere.
            row->isLaneTip = c.place == Place::tipRow;
            target = std::move(row);
        } else {
            auto area = std::make_unique<CommitDropDelegate>(c.place == Place::historyRow
                    ? CommitDropDelegate::commitRow("row", [](const CommitDragPayload&, const QString&, bool) {}, {})
                    : CommitDropDelegate{});
            // Without a lane name the delegate could not tell its own column's marker from
            // another's, and the two need different reasons.
            area->laneBookmarkName = "feat";
            target = std::move(area);
        }
        EXPECT_FALSE(target->validateDrop(info)) << c.name;
        EXPECT_EQ(target->refusal(info), c.reason) << c.name;
    }
}

// Validation, operation and drop all refuse whatever is carried, so the reason is the one answer
// that can depend on the item.
TEST(DropRules, APlaceThatTakesNothingSaysWhyForEveryBoardItem)
{
    RefusingDropDelegate base(DropRefusals::onTheBase);
    // The second reason replaces the first when the item is a bookmark. The delegate above has one
    // reason and gives it for bookmarks as well.
    RefusingDropDelegate hidden(DropRefusals::onHiddenColumn, DropRefusals::hiddenBookmarkGoes);
    std::unique_ptr<QMimeData> bookmark(BookmarkDragSession::begin("feat", root));
    std::unique_ptr<QMimeData> marker(LaneMarkerDragSession::begin({Marker::Kind::bookmark, "feat", std::nullopt}, root));
    // The three drags fill separate slots, so all three infos stay current side by side and can be
    // tried in one loop.
    const DropInfo infos[] = {dragCommits(payloadOf({{"c1", false}})), DropInfo::from(bookmark.get(), root, {}),
                              DropInfo::from(marker.get(), root, {})};
    for (const DropInfo& info : infos) {
        EXPECT_FALSE(base.validateDrop(info));
        EXPECT_EQ(base.dropUpdated(info), DropOperation::forbidden);
        EXPECT_FALSE(base.performDrop(info));
        EXPECT_EQ(base.refusal(info), DropRefusals::onTheBase);
        EXPECT_EQ(hidden.refusal(info), info.hasBookmark ? DropRefusals::hiddenBookmarkGoes : DropRefusals::onHiddenColumn);
    }
    EXPECT_TRUE(CommitDragSession::current().has_value()) << "a refused drop leaves the slot";
}

// The target starts out disabled, and the same info is refused until isEnabled is set, so the
// change in the answers comes from that field alone.
TEST(DropRules, BookmarkInclusionNeedsAnEnabledTargetAndADraggedName)
{
    QStringList dropped;
    QList<bool> targeted;
    BookmarkInclusionDropDelegate column;
    column.onDrop = [&](const QString& name) { dropped << name; };
    column.setTargeted = [&](bool t) { targeted << t; };
    std::unique_ptr<QMimeData> mime(BookmarkDragSession::begin("feat/x", root));
    const DropInfo info = DropInfo::from(mime.get(), root, {});

    EXPECT_FALSE(column.validateDrop(info));
    EXPECT_EQ(column.dropUpdated(info), DropOperation::forbidden);
    EXPECT_FALSE(column.performDrop(info));
    column.isEnabled = true;
    EXPECT_TRUE(column.validateDrop(info));
    // Entering turns the highlight on. Validation and dropUpdated leave it alone, so the recorded
    // values come from the entering and the drops.
    column.dropEntered(info);
    EXPECT_EQ(column.dropUpdated(info), DropOperation::move);
    EXPECT_TRUE(column.performDrop(info));
    EXPECT_EQ(dropped, QStringList({"feat/x"}));
    // The first false comes from the refused drop while disabled, true from entering, and the last
    // false from the accepted drop. The list has to be compared here, before the next performDrop.
    EXPECT_EQ(targeted, QList<bool>({false, true, false}));
    EXPECT_FALSE(BookmarkDragSession::current().has_value());
    // The column is still enabled and the info unchanged. The drop fails because the accepted one
    // before it emptied the slot.
    EXPECT_FALSE(column.performDrop(info));
    // Another window's bookmark never validates.
    std::unique_ptr<QMimeData> foreign(BookmarkDragSession::begin("feat/x", "/elsewhere"));
    EXPECT_FALSE(column.validateDrop(DropInfo::from(foreign.get(), root, {})));
}

// Real files and a real link are needed, because the answer depends on what exists and where a
// link leads, not on the path's text alone. A drop that passes gives one literal per file,
// relative to the workspace and in the order dropped.
TEST(DropRules, DroppedFilesStayInsideTheWorkspaceAndBecomeFilesetLiterals)
{
    QTemporaryDir dir;
    const QString workspace = dir.path() + "/ws";
    const QString outside = dir.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(workspace + "/src"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The names hold the two characters a quoted literal must escape, the double quote and the
    // backslash. The third file exists outside the workspace, so refusing it cannot be put down to
    // a missing file.
    for (const QString& path : {workspace + "/src/a \"q\".c", workspace + "/b\\c.txt", outside + "/secret"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The link's own path lies inside the workspace and only its destination is outside, so a
    // check that compared path prefixes without following links would let it through.
    ASSERT_TRUE(QFile::link(outside + "/secret", workspace + "/escape"));
    auto url = [](const QString& path) { return QUrl::fromLocalFile(path); };

    // Each quote and backslash in a name gains a backslash in the literal, so b\c.txt comes out as
    // root:"b\\c.txt".
    EXPECT_EQ(droppedFilesets({url(workspace + "/src/a \"q\".c"), url(workspace + "/b\\c.txt")}, workspace),
              QStringList({"root:\"src/a \\\"q\\\".c\"", "root:\"b\\\\c.txt\""}));
    // A path with dot-dot is accepted when it ends up inside, and the literal holds the shortened
    // form: src/../src becomes src.
    EXPECT_EQ(droppedFilesets({url(workspace + "/src/../src/a \"q\".c")}, workspace),
              QStringList({"root:\"src/a \\\"q\\\".c\""}));
    // Each row must give no value at all rather than an empty list. One path outside refuses its
    // neighbours too, so a caller never gets part of a drop, and a drop without files counts as
    // refused.
    const struct {
        const char* name;
        QList<QUrl> urls;
    } refused[] = {
        {"outside", {url(outside + "/secret")}},
        {"climbing out", {url(workspace + "/../outside/secret")}},
        {"a link pointing out", {url(workspace + "/escape")}},
        {"one bad path spoils the drop", {url(workspace + "/b\\c.txt"), url(outside + "/secret")}},
        {"the root itself", {url(workspace)}},
        {"missing file", {url(workspace + "/nope")}},
        {"not a local file", {QUrl("https://example.org/x")}},
        {"nothing", {}},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(droppedFilesets(c.urls, workspace).has_value()) << c.name;

    // A relative path is never read against the application's own directory, even one that lies
    // inside the workspace.
    const QString before = QDir::currentPath();
    // From here "src" would name an existing directory inside the workspace if it were read
    // against the current directory, so its refusal can come only from the path being relative.
    ASSERT_TRUE(QDir::setCurrent(workspace));
    const bool relativeTaken = droppedFilesets({QUrl::fromLocalFile("src")}, workspace).has_value();
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked, and later tests are not left in a temporary directory that is about to be removed.
    QDir::setCurrent(before);
    EXPECT_FALSE(relativeTaken);
}
