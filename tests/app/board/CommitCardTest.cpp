// The commit card: what it shows for each state of a commit, its context menu, the painted
// delegate over a list of cards (screenshots in light and dark), and the column model's file lists.
#include "app/board/ColumnRowsModel.h"
#include "app/board/CommitCardContent.h"
#include "app/board/CommitCardDelegate.h"
#include "app/shell/PlainText.h"
#include "app/viewmodel/SelectionStore.h"

#include "BoardTestSupport.h"
#include "DrawnTexts.h"
#include "support/WidgetShot.h"

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvo;

namespace {

// A fixed instant, read as UTC because of the trailing Z. Content is made with it and delegates
// take it as their clock, so the time labels on the cards do not depend on when the tests run.
const QDateTime now = QDateTime::fromString("2026-12-12T20:00:00Z", Qt::ISODate);

// Fills in the commit alone. Bookmark names represented elsewhere, the divergent mark, files and
// the pull request keep their defaults, so a test sets just the state it looks at.
CommitCardItem itemOf(const JJCommit& commit)
{
    CommitCardItem item;
    item.commit = commit;
    return item;
}

// Flattens a menu to strings so that one comparison covers titles, order and where the dividers
// fall. The enabled and destructive flags are lost here and need checks of their own.
QStringList titles(const QList<MenuEntry<CommitCardCommand>>& entries)
{
    QStringList out;
    for (const auto& entry : entries)
        out << (entry.kind == MenuEntry<CommitCardCommand>::Kind::divider ? QString("—") : entry.title);
    return out;
}

} // namespace

TEST(CommitCard, ContentFollowsTheCommit)
{
    JJCommit labelled = test::commit("k1");
    labelled.localBookmarks = {test::localBookmark("feat"), test::localBookmark("zeta")};
    // Three cases for a remote bookmark: "feat" also exists locally, "old" exists only on origin,
    // and "x" sits on the remote called git. Only "old" is expected to add a label, written
    // "old@origin".
    labelled.remoteBookmarks = {test::remoteBookmark("feat", "origin"), test::remoteBookmark("old", "origin"),
                                test::remoteBookmark("x", "git")};
    CommitCardItem represented = itemOf(labelled);
    // Names are given in the form the labels have, so a remote bookmark needs its "@origin" part.
    // With all three labels listed here as represented, none is left to show.
    represented.representedBookmarkNames = {"feat", "zeta", "old@origin"};

    JJCommit empty = test::commit("k2", "");
    JJCommit blank = test::commit("k3");
    // Only the first line counts for the summary: it is blank here, so the placeholder is expected
    // although the second line has text.
    blank.description = "  \t\nsecond line";
    JJCommit everything = test::commit("k4");
    everything.conflict = everything.immutable = everything.workingCopy = true;

    const CommitCardContent a = CommitCardContent::make(itemOf(labelled), now);
    EXPECT_EQ(a.bookmarkLabels, QStringList({"feat", "old@origin", "zeta"}));
    EXPECT_EQ(a.summary, "Fix the parser");
    EXPECT_FALSE(a.summaryIsPlaceholder);
    EXPECT_EQ(a.summaryTooltip, labelled.description);
    EXPECT_EQ(a.shortChangeID, labelled.changeID.left(12));
    EXPECT_EQ(a.changeTooltip, "Change " + labelled.changeID + " · commit " + labelled.commitID);
    // The pull request text is optional, so it counts as true once it is set. This line therefore
    // also checks that a commit without a pull request gets no text for one.
    EXPECT_FALSE(a.conflict || a.immutable || a.workingCopy || a.divergent || a.pullRequestText);

    EXPECT_TRUE(CommitCardContent::make(represented, now).bookmarkLabels.isEmpty());

    for (const JJCommit& c : {empty, blank}) {
        const CommitCardContent content = CommitCardContent::make(itemOf(c), now);
        EXPECT_EQ(content.summary, "(no description set)");
        EXPECT_TRUE(content.summaryIsPlaceholder);
    }

    CommitCardItem all = itemOf(everything);
    all.isDivergent = true;
    GitHubPR pr;
    pr.number = 42;
    pr.state = GitHubPR::State::open;
    // Draft wins over the state in the tooltip: an open pull request with this flag reads
    // "(draft)", while the one in everyState, without it, reads "(open)".
    pr.isDraft = true;
    pr.title = "Parser <b>fix</b>";
    all.pullRequest = pr;
    const CommitCardContent c = CommitCardContent::make(all, now);
    EXPECT_TRUE(c.conflict && c.immutable && c.workingCopy && c.divergent);
    EXPECT_EQ(c.pullRequestText, QString("#42"));
    // The content keeps the markup characters of the title as they were typed. Escaping is the
    // work of plainTooltip, which the tooltip test checks.
    EXPECT_EQ(c.pullRequestTooltip, "Pull request #42 (draft): Parser <b>fix</b>");
}

TEST(CommitCard, ContextMenuOffersOnlyGivenCallbacksAndGuardsImmutableCommits)
{
    // Filled by position, so a flag added to the struct later would keep its default here and its
    // entry would be missing from the "everything" cases.
    const CommitCardMenuCallbacks all{true, true, true, true, true, true};
    // Each row holds a whole expected menu. Immutable drops Describe and Split but leaves Abandon;
    // holding the override brings both back with a suffix. The divider above Abandon belongs to
    // that entry, so it appears even when Abandon is alone.
    const struct {
        const char* name;
        CommitCardMenuCallbacks callbacks;
        bool immutable;
        bool overrideHeld;
        QStringList titles;
    } cases[] = {
        {"everything", all, false, false,
         {"Move to Bookmark…", "Describe…", "Split…", "—", "Create Branch from Selected Work…", "Name Bookmark…", "—",
          "Abandon Commit"}},
        {"nothing given", {}, false, false, {}},
        {"abandon alone", {.abandon = true}, false, false, {"—", "Abandon Commit"}},
        {"immutable", all, true, false,
         {"Move to Bookmark…", "—", "Create Branch from Selected Work…", "Name Bookmark…", "—", "Abandon Commit"}},
        {"immutable with the override", all, true, true,
         {"Move to Bookmark…", "Describe… (override immutable)", "Split… (override immutable)", "—",
          "Create Branch from Selected Work…", "Name Bookmark…", "—", "Abandon Commit"}},
        {"override on a mutable commit changes nothing", {.describe = true}, false, true, {"Describe…"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(commitCardMenu(c.callbacks, c.immutable, c.overrideHeld)), c.titles) << c.name;

    const auto entries = commitCardMenu(all, false, false);
    EXPECT_EQ(entries.back().command, std::optional(CommitCardCommand::abandon));
    EXPECT_TRUE(entries.back().destructive);
    // This runs over the dividers too, so they must be marked enabled like the commands.
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.enabled; }));
}

TEST(CommitCard, FileStatusColoursAndLineCounts)
{
    // The status is matched exactly: lower-case "m" and the doubled "MM" are not taken for "M" and
    // fall back to the secondary colour.
    const struct {
        QString status;
        FileStatusColor color;
    } cases[] = {{"M", FileStatusColor::orange}, {"A", FileStatusColor::green}, {"D", FileStatusColor::red},
                 {"C", FileStatusColor::blue},   {"R", FileStatusColor::purple}, {"m", FileStatusColor::secondary},
                 {"MM", FileStatusColor::secondary}};
    for (const auto& c : cases)
        EXPECT_EQ(fileStatusColor(c.status), c.color) << c.status.toStdString();
    EXPECT_EQ(linesAddedText({"a", "M", 12, 3}), "+12");
    // The sign is U+2212, the true minus, not the hyphen on the keyboard. Code that compares or
    // parses this text has to use the same character.
    EXPECT_EQ(linesRemovedText({"a", "M", 12, 3}), "\u22123");
    // A count of zero and a count that is not known both give an empty text, so a card never reads
    // "+0".
    EXPECT_EQ(linesAddedText({"a", "M", 0, std::nullopt}), "");
    EXPECT_EQ(linesRemovedText({"a", "M", 0, std::nullopt}), "");
}

namespace {

// Hands the delegate its cards as they are, for states the board reaches only through a whole
// column (the painting is the delegate's; the column's own model is tested below).
class CardItems : public QAbstractListModel {
public:
    // Open for reading, so tests can look up change IDs by row. Changes should go through set, as
    // a direct write would not tell the view.
    QList<CommitCardItem> items;

    // The assignment has to stand between the two reset calls: they tell an attached view that its
    // indexes and item layout no longer hold. An index taken before a call to set must be fetched
    // again after it.
    void set(const QList<CommitCardItem>& cards)
    {
        beginResetModel();
        items = cards;
        endResetModel();
    }
    // A flat list: a valid parent is a card, and cards have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The delegate's own role is the only one answered, so whatever is painted comes from the
        // item. A row out of range yields a default item, because value() checks bounds.
        if (role == CommitCardDelegate::ItemRole)
            return QVariant::fromValue(items.value(index.row()));
        return {};
    }
};

// The painted cards in a list, as a column shows them below its header.
struct ColumnFrame {
    // Declared before the frame and so destroyed after it. The delegate works with a pointer to
    // this store and must not outlive it.
    SelectionStore selection;
    ColumnID column = ColumnID::bookmark("feat");
    QWidget frame;
    // Not owned through this pointer: adding the list to the frame's layout makes it a child of
    // the frame, which deletes it.
    QListView* list;
    CardItems model;
    CommitCardDelegate* delegate;

    ColumnFrame()
    {
        frame.resize(300, 520);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        list = new QListView;
        list->setFrameShape(QFrame::NoFrame);
        // Gives the space behind the cards the palette's Window colour, which the screenshot test
        // expects to find, exactly, on a card that is not selected.
        list->viewport()->setBackgroundRole(QPalette::Window);
        // Cards differ in height. With uniform sizes the view would take the height of one card
        // for the whole list.
        list->setUniformItemSizes(false);
        list->setModel(&model);
        delegate = new CommitCardDelegate(&selection, column, list);
        delegate->setClock([] { return now; });
        list->setItemDelegate(delegate);
        layout->addWidget(list);
    }
};

// The tests address these cards by row, so the order matters: 0 working copy, 1 selected with
// files, 2 conflicted, 3 divergent, 4 files still loading, 5 immutable. Add a new state at the
// end, or adjust the rows used in the tests.
QList<CommitCardItem> everyState()
{
    JJCommit wc = test::commit("kwc", "Working on the lexer");
    wc.workingCopy = true;
    wc.localBookmarks = {test::localBookmark("feat")};
    wc.remoteBookmarks = {test::remoteBookmark("lexer", "origin")};
    wc.committer.timestamp = "2026-12-12T18:42:00Z";
    JJCommit selected = test::commit("ksel", "Selected: teach the parser & the lexer <tags>");
    JJCommit conflicted = test::commit("kcon", "Merge grammar, fixes team/project#42");
    conflicted.conflict = true;
    JJCommit divergent = test::commit("kdiv", "Divergent rewrite");
    JJCommit immutable = test::commit("kimm", "");
    immutable.immutable = true;
    immutable.author.name = "";
    immutable.localBookmarks = {test::localBookmark("main")};

    QList<CommitCardItem> items;
    CommitCardItem wcItem = itemOf(wc);
    // Hides the local "feat" label on this card, which leaves "lexer@origin" as its bookmark
    // label.
    wcItem.representedBookmarkNames = {"feat"};
    GitHubPR pr;
    pr.number = 1234;
    pr.state = GitHubPR::State::open;
    pr.title = "Lexer";
    wcItem.pullRequest = pr;
    items << wcItem;
    CommitCardItem selectedItem = itemOf(selected);
    selectedItem.showsFiles = true;
    // The three files cover both counts known, only the added count known, and only the removed
    // count known.
    selectedItem.files = QList<ChangedFile>{{"src/parser/grammar.cpp", "M", 12, 3},
                                           {"src/parser/very/deep/folder/lexer_tables.h", "A", 140, std::nullopt},
                                           {"docs/old.md", "D", std::nullopt, 20}};
    items << selectedItem;
    items << itemOf(conflicted);
    CommitCardItem divergentItem = itemOf(divergent);
    divergentItem.isDivergent = true;
    items << divergentItem;
    CommitCardItem loading = itemOf(test::commit("kload", "Files still loading"));
    // The file list stays unset while files are to be shown, and that is the loading state. An
    // empty list would instead mean that the answer came and named no files.
    loading.showsFiles = true;
    items << loading;
    items << itemOf(immutable);
    return items;
}

} // namespace

TEST(CommitCard, ColumnFrameWithCardsInEveryStateLightAndDark)
{
    for (const bool dark : {false, true}) {
        // Built anew for each palette, so neither the selection nor anything the delegate measured
        // carries over from light to dark.
        ColumnFrame f;
        if (dark)
            f.frame.setPalette(test::darkPalette());
        f.model.set(everyState());
        f.selection.selectCommit(f.model.items[1].commit.changeID, f.column,
                                 {f.model.items[1].commit.changeID}, Qt::NoModifier);
        f.selection.selectBookmark(QString("feat"), f.column, {});
        // Comes last, after the bookmark was selected, because the pixel checks below need the
        // change in row 1 to be the selected one in this column.
        f.selection.setSelection({f.model.items[1].commit.changeID}, f.column, std::nullopt);
        f.frame.show();
        // This first painting makes the delegate look up the links in the summaries. Waiting for
        // them before the screenshot keeps the picture from depending on how fast the lookup was.
        f.frame.grab();
        ASSERT_TRUE(f.delegate->waitForLinks());
        const QString path = test::saveScreenshot(&f.frame, dark ? "board-column-cards-dark" : "board-column-cards-light");
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());

        // The selected card is tinted with the accent, its neighbours keep the background.
        const QRect selectedRect = f.list->visualRect(f.model.index(1));
        const QRect plainRect = f.list->visualRect(f.model.index(2));
        // visualRect answers in viewport coordinates, while the picture is of the whole frame, so
        // each sample point is moved by this offset.
        const QPoint origin = f.list->viewport()->mapTo(&f.frame, QPoint(0, 0));
        // Sampled halfway across and two pixels below the card's top edge, where no text may lie:
        // the plain card has to match the Window colour exactly at the same spot.
        const QColor selectedPixel = shot.pixelColor(origin + selectedRect.topLeft() + QPoint(selectedRect.width() / 2, 2));
        const QColor plainPixel = shot.pixelColor(origin + plainRect.topLeft() + QPoint(plainRect.width() / 2, 2));
        EXPECT_NE(selectedPixel, plainPixel);
        EXPECT_EQ(plainPixel, f.frame.palette().color(QPalette::Window));

        // Every card is tall enough for its rows: the file list makes the selected one the tallest.
        EXPECT_GT(selectedRect.height(), plainRect.height());
        EXPECT_GT(f.list->visualRect(f.model.index(0)).height(), plainRect.height());
    }
}

TEST(CommitCard, ACardIsMeasuredAgainWhenWhatItsHeightDependsOnChanges)
{
    ColumnFrame f;
    QDateTime clock = now;
    // Captured by reference, so assigning to clock moves the delegate's time without replacing its
    // clock, and nothing else tells the delegate that time has passed.
    f.delegate->setClock([&clock] { return clock; });
    QStyleOptionViewItem option;
    option.initFrom(f.list->viewport());
    // Puts the item into row 0 each time and fetches the index after the reset. Only the width is
    // given, since the height is what is asked for. Commit and row stay the same from turn to
    // turn, so a height remembered by those alone would come out wrong.
    const auto height = [&](CommitCardDelegate& delegate, const CommitCardItem& item, int width) {
        f.model.set({item});
        option.rect = QRect(0, 0, width, 0);
        return delegate.sizeHint(option, f.model.index(0)).height();
    };
    // One commit as a column shows it in turn: plain, listing its files, labelled by bookmarks, in
    // a narrower column, and once its time label turns from the time of day to a date.
    const CommitCardItem plain = itemOf(test::commit("kcard", "Cards come and go as the column changes around them"));
    CommitCardItem listing = plain;
    listing.showsFiles = true;
    listing.files = QList<ChangedFile>{{"src/a.cpp", "M", 1, 1}, {"src/b.cpp", "A", 4, std::nullopt}};
    CommitCardItem labelled = plain;
    labelled.commit.localBookmarks = {test::localBookmark("first"), test::localBookmark("second")};
    // Nine hours after 20:00 is 05:00 on 13 December in UTC, so the date has changed although less
    // than a day has passed.
    const QDateTime nextDay = now.addSecs(9 * 60 * 60);
    const struct {
        const char* name;
        CommitCardItem item;
        int width;
        QDateTime at;
    } turns[] = {
        {"plain", plain, 280, now},
        {"listing its files", listing, 280, now},
        {"labelled", labelled, 280, now},
        {"plain again", plain, 280, now},
        {"narrower", plain, 120, now},
        {"wide again", plain, 280, now},
        {"a day later", plain, 280, nextDay},
        {"listing again", listing, 280, nextDay},
    };
    QList<int> heights;
    for (const auto& turn : turns) {
        clock = turn.at;
        // The same delegate goes through all the turns, bringing along what it kept from earlier
        // ones. The turns come back to the plain card so that a height left over from a listing, a
        // label or another width would show.
        heights.append(height(*f.delegate, turn.item, turn.width));
        // The height is what a delegate that never saw the commit works out.
        CommitCardDelegate fresh(&f.selection, f.column);
        fresh.setClock([&turn] { return turn.at; });
        EXPECT_EQ(heights.last(), height(fresh, turn.item, turn.width)) << turn.name;
    }
    EXPECT_GT(heights[1], heights[0]);
    EXPECT_GT(heights[2], heights[0]);
    // A larger font is measured anew.
    option.font.setPointSizeF(option.font.pointSizeF() * 2);
    // Compared with "a day later", because the last turn left the clock at the next day. Item,
    // width and time are then equal and the font is the only difference.
    EXPECT_GT(height(*f.delegate, plain, 280), heights[6]);
}

// A delegate keeps what it measured of the texts it drew; a card it draws after cards of other
// widths and fonts is drawn as a delegate that never drew anything draws it.
TEST(CommitCard, ACardIsDrawnAsByAFreshDelegateAfterOtherWidthsAndFonts)
{
    ColumnFrame f;
    f.model.set(everyState());
    QStyleOptionViewItem option;
    option.initFrom(f.list->viewport());
    const QFont base = option.font;
    // Measures, then paints the card into an image of exactly that size, and returns the second
    // pass. The height has to be set before the image is made, as the image takes its size from
    // the rectangle.
    const auto drawn = [&](CommitCardDelegate& delegate, int row, int width) {
        const QModelIndex index = f.model.index(row);
        option.rect = QRect(0, 0, width, 0);
        option.rect.setHeight(delegate.sizeHint(option, index).height());
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // Drawn twice, so that both delegates know the summary's links the second time.
        for (int pass = 0; pass < 2; ++pass) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
            painter.end();
            if (pass == 0) {
                // The first pass starts the link lookup; waiting here lets the second pass draw
                // with its result. Without the wait, two images could differ by timing alone.
                EXPECT_TRUE(delegate.waitForLinks());
            }
        }
        return image;
    };
    // The turns return to a width and to a font used before, with others in between, so a
    // measurement kept under too few conditions would be reused wrongly and change the image.
    const struct {
        const char* name;
        int width;
        double fontScale;
    } turns[] = {
        {"wide", 280, 1}, {"narrow", 110, 1}, {"wide again", 280, 1}, {"larger font", 280, 1.4},
        {"narrow, larger font", 110, 1.4}, {"first font again", 110, 1},
    };
    for (const auto& turn : turns) {
        // Starts from the base font each turn so that the scales do not multiply: two turns at 1.4
        // both give 1.4 times the base size, not 1.96.
        option.font = base;
        option.font.setPointSizeF(base.pointSizeF() * turn.fontScale);
        CommitCardDelegate fresh(&f.selection, f.column);
        fresh.setClock([] { return now; });
        for (int row = 0; row < f.model.rowCount(); ++row)
            EXPECT_EQ(drawn(*f.delegate, row, turn.width), drawn(fresh, row, turn.width)) << turn.name << " row " << row;
    }
}

TEST(CommitCard, TooltipsNameWhatThePointerIsOver)
{
    ColumnFrame f;
    f.model.set(everyState());
    f.frame.show();
    QStyleOptionViewItem option;
    option.initFrom(f.list->viewport());
    // Probes the card on a grid two pixels apart and collects the different tooltips it meets. An
    // area at least two pixels wide and high cannot slip between the points, and the test needs no
    // knowledge of where things are painted.
    auto tooltips = [&](int row) {
        option.rect = f.list->visualRect(f.model.index(row));
        QStringList found;
        for (int y = option.rect.top(); y <= option.rect.bottom(); y += 2) {
            for (int x = option.rect.left(); x <= option.rect.right(); x += 2) {
                const QString tip = f.delegate->tooltipAt(option, f.model.index(row), QPoint(x, y));
                if (!tip.isEmpty() && !found.contains(tip))
                    found << tip;
            }
        }
        return found;
    };
    const QStringList wc = tooltips(0);
    EXPECT_TRUE(wc.contains("lexer@origin"));
    EXPECT_TRUE(wc.contains(CommitCardContent::workingCopyTooltip));
    EXPECT_TRUE(wc.contains("Ada Lovelace <ada@example.org>"));
    EXPECT_TRUE(wc.contains("Pull request #1234 (open): Lexer"));
    // Only the beginning is checked, which leaves the wording of the date and time free.
    EXPECT_TRUE(std::any_of(wc.begin(), wc.end(), [](const QString& t) { return t.startsWith("Committed "); }));
    EXPECT_TRUE(tooltips(2).contains(CommitCardContent::conflictTooltip));
    EXPECT_TRUE(tooltips(3).contains(CommitCardContent::divergentTooltip));
    const QStringList immutable = tooltips(5);
    EXPECT_TRUE(immutable.contains(CommitCardContent::immutableTooltip));
    EXPECT_TRUE(immutable.contains(" <ada@example.org>"));
    // The empty description has no tooltip of its own.
    EXPECT_FALSE(immutable.contains(""));
    EXPECT_TRUE(tooltips(1).contains("src/parser/very/deep/folder/lexer_tables.h"));

    // Qt shows a tooltip that looks like markup as rich text, so a title with tags would lose
    // them. Escaping keeps them visible, the newline becomes a break, and pre-wrap keeps runs of
    // spaces.
    EXPECT_EQ(plainTooltip("a <b>&\nc"), "<p style='white-space:pre-wrap'>a &lt;b&gt;&amp;<br>c</p>");
}

TEST(CommitCard, ColumnModelLoadsFilesOncePerCommitAndKeepsThem)
{
    // Two own cards of a lane; only cards of the base never list files.
    ColumnRowsModel model;
    const auto cards = [](const QList<JJCommit>& commits) {
        QList<ColumnRow> rows;
        for (const JJCommit& commit : commits) {
            ColumnRow row;
            row.commit = commit;
            // The identity follows the commit ID, not the change ID, so a rewritten change arrives
            // as a row with a new identity.
            row.identity = commit.commitID;
            rows << row;
        }
        return rows;
    };
    const JJCommit k1 = test::commit("k1");
    const JJCommit k2 = test::commit("k2");
    QStringList asked;
    QList<std::function<void(const QList<ChangedFile>&)>> pending;
    // Answers nothing by itself but stores each callback, so the test decides when a read
    // finishes. Entry n of asked and entry n of pending belong to the same request.
    model.setFilesLoader([&](const JJCommit& commit, std::function<void(const QList<ChangedFile>&)> done) {
        asked << commit.commitID;
        pending << std::move(done);
    });
    // Returns an optional: unset means no answer has arrived for that commit.
    const auto filesAt = [&](int row) {
        return model.index(row).data(CommitCardDelegate::ItemRole).value<CommitCardItem>().files;
    };
    model.setRows(cards({k1, k2}));
    EXPECT_TRUE(asked.isEmpty()) << "nothing is read while the lists are off";
    model.setShowsFiles(true);
    EXPECT_EQ(asked, QStringList({k1.commitID, k2.commitID}));
    // Asked once even while the answer is outstanding.
    model.setRows(cards({k1, k2}));
    EXPECT_EQ(asked.size(), 2);
    // Answers for k1 only. The request for k2 stays open to the end of the test and must still not
    // be repeated.
    pending[0]({{"a.txt", "A", 1, std::nullopt}});
    ASSERT_TRUE(filesAt(0));
    EXPECT_EQ(filesAt(0)->size(), 1);

    // Turning the lists off and on again shows the kept list without a new read.
    model.setShowsFiles(false);
    model.setShowsFiles(true);
    EXPECT_EQ(asked.size(), 2);
    ASSERT_TRUE(filesAt(0));

    // The same change rewritten is another commit: its list is read again, and the answer for the
    // old commit no longer lands on it.
    JJCommit rewritten = k1;
    // Only the commit ID changes; the change ID is still that of k1. A list kept by change ID
    // would wrongly be shown for the new commit.
    rewritten.commitID = QString(40, u'e');
    model.setRows(cards({rewritten, k2}));
    // Three and not four: the rewritten commit adds one request, while k2, though unanswered, is
    // not asked for again.
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.last(), rewritten.commitID);
    EXPECT_FALSE(filesAt(0));
    pending[2]({{"a.txt", "A", 1, std::nullopt}, {"b.txt", "A", 2, std::nullopt}});
    ASSERT_TRUE(filesAt(0));
    EXPECT_EQ(filesAt(0)->size(), 2);
}

// A title too long for its card is cut where a word ends when one is near, never inside "(reworded)";
// the whole title is in the tooltip.
TEST(CommitCard, ATitleIsCutAtAWordEndWithTheWholeTitleInItsTooltip)
{
    const QString title = QStringLiteral("feat-a: add helper2 and docs (reworded)");
    ColumnFrame f;
    f.model.set({itemOf(test::commit("kcut", title))});
    QStyleOptionViewItem option;
    option.initFrom(f.list->viewport());
    const QModelIndex index = f.model.index(0);
    QStringList cuts;
    // Sweeps from 120 to 340 in steps of 3, which is 74 widths, so the cut falls at many places in
    // the title.
    for (int width = 120; width <= 340; width += 3) {
        option.rect = QRect(0, 0, width, 0);
        option.rect.setHeight(f.delegate->sizeHint(option, index).height());
        test::DrawnTexts device(option.rect.size());
        QPainter painter(&device);
        f.delegate->paint(&painter, option, index);
        painter.end();
        // The device records the strings that are drawn, and the title is found by its beginning,
        // since its end may be cut off.
        const auto shown = std::find_if(device.texts.begin(), device.texts.end(),
                                        [](const QString& t) { return t.startsWith(u"feat-a"); });
        ASSERT_NE(shown, device.texts.end()) << width;
        if (*shown == title)
            continue;
        ASSERT_TRUE(shown->endsWith(QChar(0x2026))) << shown->toStdString();
        // Drops the ellipsis, which is a single character, to leave the part of the title that was
        // kept.
        const QString kept = shown->chopped(1);
        cuts << kept;
        EXPECT_TRUE(title.startsWith(kept)) << kept.toStdString();
        // A cut passes if a space follows it, or if it ends in a space, colon or hyphen. "feat-a:
        // add helper2" is 19 characters long and the title has a space at index 19, so it passes;
        // "feat-a: add hel" is followed by "p" and fails.
        const bool atWordEnd =
            title.at(kept.size()).isSpace() || kept.back().isSpace() || QStringLiteral(":-").contains(kept.back());
        EXPECT_TRUE(atWordEnd)
            << width << ": \"" << shown->toStdString() << "\" is cut inside a word";
        // The whole description where the title is drawn.
        const QString tooltip = f.delegate->tooltipAt(option, index, QPoint(12, 12));
        // Only the start is compared, since the tooltip holds the whole description, which may go
        // on after the title.
        EXPECT_TRUE(tooltip.startsWith(title)) << width << ": " << tooltip.toStdString();
    }
    // At some width the cut must fall just before "(reworded)". This also fails when no width cut
    // the title at all, in which case the loop would have checked nothing.
    EXPECT_TRUE(cuts.contains(QStringLiteral("feat-a: add helper2 and docs"))) << cuts.join(" | ").toStdString();
}
