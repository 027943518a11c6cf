// The board's words as the window draws them, on a real session and real jj: every text reads at
// 4.5:1 or more against what it is drawn on, in light and dark and in a greyed column, measured from
// the rendered pixels; and texts that have room are shown whole.
#include "app/window/RepoWindow.h"

#include "app/board/BookmarkColumn.h"
#include "app/board/HiddenBookmarksColumn.h"
#include "app/board/HiddenRowDelegate.h"
#include "app/board/ColumnRowsModel.h"
#include "app/board/ReadableDimEffect.h"
#include "app/viewmodel/RepoViewModel.h"
#include "app/viewmodel/SelectionStore.h"
#include "app/sheets/ConflictResolveSheet.h"
#include "app/sheets/CreatePRSheet.h"
#include "app/sheets/ForcePushWarningSheet.h"
#include "app/sheets/OpLogSheet.h"
#include "app/sheets/RebaseBookmarkSheet.h"
#include "app/sheets/RepoModals.h"
#include "app/board/ColumnSelectionChrome.h"
#include "app/board/ColumnMenus.h"
#include "app/shell/ReadableChrome.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/BoardView.h"
#include "app/window/RepoChromeViews.h"

#include "ZUVer/persistence/BookmarkSettingsStore.h"

#include "support/DarkPalette.h"
#include "support/FakeGh.h"
#include "support/TestRepo.h"
#include "support/WidgetShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Trunk (pushed); "shared", pushed and then rewritten here, so that it has diverged from its
// remote; "solo", never pushed and pinned; "ahead", a commit past its pushed remote; "clash",
// rebased onto "other" with an edit of the same line, so that it holds a conflict. The working
// copy stands on trunk and includes none of them, so their columns are greyed. "stale" has no
// column: the hidden column lists it.
struct LegibilityRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    LegibilityRepo()
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("Share the ledger format", {{"ledger.txt", "one\n"}});
        repo.createBookmark("shared");
        repo.push("shared");
        repo.describe("Share the ledger format, reworded", "shared");
        repo.newChange({"main"});
        repo.commit("Solo work", {{"solo.txt", "solo\n"}});
        repo.createBookmark("solo");
        repo.newChange({"main"});
        repo.commit("A stale idea", {{"stale.txt", "stale\n"}});
        repo.createBookmark("stale");
        repo.newChange({"main"});
        repo.commit("Start the ahead work", {{"ahead.txt", "one\n"}});
        repo.createBookmark("ahead");
        repo.push("ahead");
        repo.commit("Carry the ahead work on", {{"ahead.txt", "two\n"}});
        repo.setBookmark("ahead");
        repo.newChange({"main"}, "clash edit");
        repo.writeFile("base.txt", "clash\n");
        repo.createBookmark("clash", "@");
        repo.newChange({"main"}, "other edit");
        repo.writeFile("base.txt", "other\n");
        repo.createBookmark("other", "@");
        repo.jj({"rebase", "-r", "clash", "-d", "other"});
        repo.newChange({"main"});
        BookmarkSettingsStore store(repo.root());
        for (const QString name : {"shared", "solo", "ahead", "clash"}) {
            BookmarkSettings shown;
            shown.columnVisible = true;
            shown.pinned = name == u"solo";
            store.set(shown, name);
        }
    }
};

std::unique_ptr<RepoWindow> openWindow(const QString& root)
{
    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({root, true})));
    // Room for every column and the hidden one beside them.
    window->resize(2100, 800);
    window->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); },
                                60'000));
    return window;
}

BookmarkColumn* column(RepoWindow& window, const QString& id)
{
    return qobject_cast<BookmarkColumn*>(window.board()->column(id));
}

// The window drawn at `scale` device pixels per pixel.
QImage render(QWidget* window, double scale)
{
    QImage image((QSizeF(window->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window->render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

QRgb mostCommon(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The contrast of the words drawn in `area` of `image`: the ground is the most common colour, the
// words' colour the one their glyphs' cores reach. Small text at one device pixel per pixel has
// stems narrower than a pixel: most of a word is antialiased edge, and its single darkest pixel
// (where a bar happens to fall on the pixel grid) says little about the colour the eye reads. The
// core is the darkest tenth of the ink; at two device pixels per pixel that is the text colour.
double drawnContrast(const QImage& image, const QRect& area)
{
    const QRect inside = area & image.rect();
    if (inside.isEmpty())
        return 0;
    const QColor ground = QColor::fromRgb(mostCommon(image, inside));
    QList<double> ink;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (const double c = ReadableDimEffect::contrast(QColor::fromRgb(image.pixel(x, y)), ground); c > 1.3)
                ink.append(c);
    if (ink.isEmpty())
        return 1;
    std::sort(ink.begin(), ink.end(), std::greater<>());
    return ink.at(qsizetype(ink.size() / 10));
}

// Whether the piece of ink in `area` is a faint mark (a rule, a dashed outline) rather than words:
// nothing of it stands out 2:1 from the ground. Such marks are drawn faint on purpose.
bool isFaintMark(const QImage& image, const QRect& area)
{
    const QRect inside = area & image.rect();
    const QColor ground = QColor::fromRgb(mostCommon(image, inside));
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (ReadableDimEffect::contrast(QColor::fromRgb(image.pixel(x, y)), ground) >= 2)
                return false;
    return true;
}

// Pieces of painted words in a card: bands of rows with ink, cut where the ink pauses for
// `gap` pixels. Each piece is measured against the ground around it.
QList<QRect> inkRuns(const QImage& image, const QRect& area, int gap)
{
    const QRect inside = area & image.rect();
    const QColor ground = QColor::fromRgb(mostCommon(image, inside));
    const auto inked = [&](int x, int y) {
        return ReadableDimEffect::contrast(QColor::fromRgb(image.pixel(x, y)), ground) > 1.5;
    };
    QList<QRect> runs;
    int y = inside.top();
    while (y <= inside.bottom()) {
        const auto rowInked = [&](int row) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (inked(x, row))
                    return true;
            return false;
        };
        if (!rowInked(y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y <= inside.bottom() && rowInked(y))
            ++y;
        const int bottom = y - 1;
        int x = inside.left();
        while (x <= inside.right()) {
            const auto columnInked = [&](int col) {
                for (int row = top; row <= bottom; ++row)
                    if (inked(col, row))
                        return true;
                return false;
            };
            if (!columnInked(x)) {
                ++x;
                continue;
            }
            const int left = x;
            int last = x;
            while (x <= inside.right() && x - last <= gap) {
                if (columnInked(x))
                    last = x;
                ++x;
            }
            // The run's own ink: a rule beside a chip spans the band's columns but one row of it.
            int inkTop = bottom, inkBottom = top;
            for (int row = top; row <= bottom; ++row)
                for (int col = left; col <= last; ++col)
                    if (inked(col, row)) {
                        inkTop = std::min(inkTop, row);
                        inkBottom = std::max(inkBottom, row);
                        break;
                    }
            runs.append(QRect(QPoint(left, inkTop), QPoint(last, inkBottom)));
        }
    }
    return runs;
}

// The pieces of words painted in `area`: ink runs on the area's ground, and inside a run painted on
// a fill of its own (a chip, a badge) the runs on that fill, so that each word is measured on what
// it is drawn on. Pieces narrower than two letters or lower than one, and faint marks, are left out.
QList<QRect> wordPieces(const QImage& image, const QRect& area, double scale, int depth = 3)
{
    QList<QRect> pieces;
    const QRgb ground = mostCommon(image, area & image.rect());
    for (const QRect& run : inkRuns(image, area, int(4 * scale))) {
        if (depth > 0 && run != area && mostCommon(image, run & image.rect()) != ground) {
            pieces += wordPieces(image, run, scale, depth - 1);
            continue;
        }
        if (run.width() >= 11 * scale && run.height() >= 5 * scale && !isFaintMark(image, run.adjusted(-2, -2, 2, 2)))
            pieces.append(run);
    }
    return pieces;
}

struct Finding {
    QString what;
    double ratio = 0;
};

// Every word the board shows, measured: the labels and text buttons of the columns' headers, and
// the words painted on the cards of their commit lists.
QList<Finding> measureBoard(RepoWindow& window, const QImage& image, double scale, QStringList* measuredTexts)
{
    QList<Finding> low;
    const auto inImage = [&](const QWidget* widget, const QRect& local) {
        const QRect inWindow(widget->mapTo(&window, local.topLeft()), local.size());
        return QRect((QPointF(inWindow.topLeft()) * scale).toPoint(), (QSizeF(inWindow.size()) * scale).toSize());
    };
    for (QWidget* widget : window.board()->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->visibleRegion().isEmpty())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
            text = label->text();
        else if (auto* button = qobject_cast<QToolButton*>(widget);
                 button && button->toolButtonStyle() == Qt::ToolButtonTextOnly)
            text = button->text();
        // A symbol alone (the warning sign beside a conflicted name) is a mark, not a word.
        if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        measuredTexts->append(text);
        const double ratio = drawnContrast(image, inImage(widget, widget->rect()));
        if (ratio < ReadableDimEffect::readable)
            low.append({widget->objectName() + " \"" + text + "\"", ratio});
    }
    for (QListView* list : window.board()->findChildren<QListView*>()) {
        if (!list->isVisible() || !list->model())
            continue;
        const QString id = list->objectName().isEmpty() ? list->parentWidget()->objectName() : list->objectName();
        const QAbstractItemModel* rows = list->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QRect rect = list->visualRect(rows->index(i, 0)) & list->viewport()->rect();
            if (rect.isEmpty())
                continue;
            const QRect area = inImage(list->viewport(), rect);
            for (const QRect& run : wordPieces(image, area, scale)) {
                const double ratio = drawnContrast(image, run.adjusted(-2, -2, 2, 2));
                if (ratio < ReadableDimEffect::readable)
                    low.append({id + " row " + QString::number(i) + " at " + QString::number(run.x() / scale) + ","
                                    + QString::number(run.y() / scale),
                                ratio});
            }
        }
    }
    return low;
}

// The rectangle `widget` (or `part` of it) covers in an image of `window` drawn at `scale`.
QRect areaOf(const QWidget& window, const QWidget* widget, double scale, QRect part = {})
{
    if (part.isEmpty())
        part = widget->rect();
    const QRect inWindow(widget->mapTo(&window, part.topLeft()), part.size());
    return {(QPointF(inWindow.topLeft()) * scale).toPoint(), (QSizeF(inWindow.size()) * scale).toSize()};
}

// The label of the activity area that shows its main line.
QLabel* activityText(RepoWindow& window)
{
    for (QLabel* label : window.activity()->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() && label->text() == window.activity()->mainText())
            return label;
    return nullptr;
}

// The quiet and small words a window shows, each found where it is drawn: the kinds of text that
// sit nearest the line, measured one by one.
struct TextKind {
    const char* what;
    std::function<QWidget*(RepoWindow&)> find;
    QString text;
    // The part of the widget the words are drawn in; all of it when empty.
    QRect part = {};
};

QLabel* headerLabel(RepoWindow& window, const QString& column, const QString& name)
{
    auto* c = qobject_cast<BookmarkColumn*>(window.board()->column(column));
    return c ? c->findChild<QLabel*>(name) : nullptr;
}

} // namespace

TEST(BoardLegibility, EveryWordReadsAtFourAndAHalfToOneInLightAndDarkAndWhenGreyed)
{
    LegibilityRepo fixture;
    auto window = openWindow(fixture.repo.root());
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, "bm:shared") && column(*window, "bm:solo"); }, 30'000));
    for (const QString id : {"bm:shared", "bm:solo", "bm:ahead"})
        ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, id); }, 30'000)) << id.toStdString();
    for (const QString id : {"bm:shared", "bm:solo", "bm:ahead"})
        ASSERT_FALSE(column(*window, id)->inputs().isFullStrength()) << id.toStdString() << " is greyed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, "bm:clash"); }, 30'000));
    // A search lists the pinned bookmark with its board status.
    auto* hidden = window->board()->findChild<HiddenBookmarksColumn*>();
    ASSERT_TRUE(hidden);
    QLineEdit* search = hidden->findChild<QLineEdit*>();
    ASSERT_TRUE(search);
    search->setText(QStringLiteral("solo"));
    QTest::qWait(300);

    const TextKind kinds[] = {
        {"working copy subtitle",
         [](RepoWindow& w) -> QWidget* {
             for (QLabel* label : w.board()->findChildren<QLabel*>(QStringLiteral("laneKind")))
                 if (label->text() == u"working copy")
                     return label;
             return nullptr;
         },
         "working copy"},
        {"diverged, greyed column", [](RepoWindow& w) { return headerLabel(w, "bm:shared", "syncState"); }, "diverged"},
        {"local only, greyed column", [](RepoWindow& w) { return headerLabel(w, "bm:solo", "syncState"); },
         "local only"},
        {"ahead, greyed column", [](RepoWindow& w) { return headerLabel(w, "bm:ahead", "syncState"); }, "1 ahead"},
        {"conflict banner", [](RepoWindow& w) { return headerLabel(w, "bm:clash", "conflictText"); },
         "conflicts with other"},
        {"status area, idle", [](RepoWindow& w) { return activityText(w); }, {}},
        // Inside the dashed outline of the card that adds a column: "+" and "bookmark".
        {"new column card", [](RepoWindow& w) { return w.board()->findChild<NewBookmarkPlaceholderColumn*>(); }, {},
         QRect(4, 4, 200, NewBookmarkPlaceholderColumn::cardHeight - 8)},
    };
    // The board status of the pinned bookmark the search lists, painted on its tint in the row.
    const auto badgeArea = [&](double scale) -> QRect {
        auto* list = hidden->findChild<QListView*>(QStringLiteral("hiddenColumnList"));
        for (int i = 0; list && i < list->model()->rowCount(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            const auto look = index.data(HiddenRowDelegate::lookRole).value<HiddenRowLook>();
            if (look.badge != u"pinned")
                continue;
            const QRect badge = HiddenRowDelegate::badgeRect(list->visualRect(index), list->font(), look);
            const QRect inWindow(list->viewport()->mapTo(window.get(), badge.topLeft()), badge.size());
            return {(QPointF(inWindow.topLeft()) * scale).toPoint(), (QSizeF(inWindow.size()) * scale).toSize()};
        }
        return {};
    };
    const auto measureKinds = [&](const QImage& image, double scale) {
        const QRect badge = badgeArea(scale);
        ASSERT_FALSE(badge.isEmpty()) << "the hidden row's \"pinned\" is shown";
        EXPECT_GE(drawnContrast(image, badge), ReadableDimEffect::readable)
            << "hidden row's \"pinned\": " << drawnContrast(image, badge) << ":1";
        for (const TextKind& kind : kinds) {
            QWidget* widget = kind.find(*window);
            ASSERT_TRUE(widget && widget->isVisible()) << kind.what << " is shown";
            if (auto* label = qobject_cast<QLabel*>(widget); label && !kind.text.isEmpty()) {
                EXPECT_EQ(label->text(), kind.text) << kind.what;
            }
            const double ratio = drawnContrast(image, areaOf(*window, widget, scale, kind.part));
            EXPECT_GE(ratio, ReadableDimEffect::readable) << kind.what << ": " << ratio << ":1";
        }
    };

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window->setPalette(dark ? darkPalette() : QApplication::palette());
        QTest::qWait(300);
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scale);
            const QImage image = render(window.get(), scale);
            measureKinds(image, scale);
            QStringList texts;
            const QList<Finding> low = measureBoard(*window, image, scale, &texts);
            for (const char* expected : {"diverged", "local only", "working copy", "Hidden Bookmarks", "1 ahead",
                                         "conflicts with other"})
                EXPECT_TRUE(texts.contains(QString(expected))) << expected << " was measured";
            QStringList report;
            for (const Finding& f : low)
                report << f.what + QStringLiteral(": %1:1").arg(f.ratio, 0, 'f', 2);
            EXPECT_TRUE(low.isEmpty()) << report.join("\n").toStdString();
            const QString name = QStringLiteral("board-legibility-%1-%2x").arg(dark ? "dark" : "light").arg(int(scale));
            const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
            QDir().mkpath(dir);
            image.save(dir + "/" + name + ".png");
        }
    }

    // The status area after a rewrite succeeded: its notice is the only word of it.
    window->activity()->setToastDuration(600'000);
    window->setPalette(QApplication::palette());
    window->viewModel()->setBookmarkIncluded(QStringLiteral("solo"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activity()->line().kind == ActivityLine::Kind::toast; }, 60'000));
    for (const bool dark : {false, true}) {
        window->setPalette(dark ? darkPalette() : QApplication::palette());
        QTest::qWait(100);
        QLabel* notice = activityText(*window);
        ASSERT_TRUE(notice);
        for (const double scale : {1.0, 2.0}) {
            const double ratio = drawnContrast(render(window.get(), scale), areaOf(*window, notice, scale));
            EXPECT_GE(ratio, ReadableDimEffect::readable)
                << (dark ? "dark" : "light") << " " << scale << "x \"" << notice->text().toStdString()
                << "\": " << ratio << ":1";
        }
    }
}

// The sheets' notes and small labels, in the placeholder tone of the palette: the sheet as the
// window opens it, rendered in light and dark.
TEST(BoardLegibility, SheetNotesAndLabelsReadAtFourAndAHalfToOne)
{
    struct Sheet {
        const char* what;
        std::function<std::unique_ptr<QDialog>()> make;
        QString note;
    };
    const Sheet sheets[] = {
        {"force push",
         [] {
             return std::make_unique<ForcePushWarningSheet>("feat", RemoteSyncState::Diverged{"origin", 1, 2}, 7, 2,
                                                            [] {});
         },
         ForcePushTexts::advice()},
        {"resolve",
         [] { return std::make_unique<ConflictResolveSheet>(QStringList{"src/a.cpp"}, [](const QString&) {}); },
         ConflictResolveSheet::explanation()},
        {"pull request",
         [] { return std::make_unique<CreatePRSheet>("feat", "Feat", "main", CreatePRSheet::OnCreate{}); },
         QStringLiteral("Body")},
    };
    // Set up as the application is before any window or sheet shows.
    readableChrome::ensure();
    for (const Sheet& sheet : sheets) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(sheet.what) + (dark ? " dark" : " light"));
            std::unique_ptr<QDialog> dialog = sheet.make();
            dialog->setPalette(dark ? darkPalette() : QApplication::palette());
            dialog->show();
            QTest::qWait(50);
            const QImage image = render(dialog.get(), 1);
            bool noteMeasured = false;
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().trimmed().isEmpty() || !label->pixmap().isNull())
                    continue;
                noteMeasured = noteMeasured || label->text() == sheet.note;
                const double ratio = drawnContrast(image, areaOf(*dialog, label, 1));
                EXPECT_GE(ratio, ReadableDimEffect::readable)
                    << "\"" << label->text().left(40).toStdString() << "\": " << ratio << ":1";
            }
            EXPECT_TRUE(noteMeasured) << sheet.note.toStdString();
            const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
            QDir().mkpath(dir);
            const QString name = QString(sheet.what).replace(' ', '-') + (dark ? "-dark" : "-light");
            image.save(dir + "/sheet-legibility-" + name + ".png");
        }
    }
}

// A repository with many hidden bookmarks, their names long and partly only on the remote, their
// last commits from different months and years: the hidden column at its default width, in a
// window low enough that its list scrolls.
TEST(BoardLegibility, HiddenColumnRowsFitTheColumnWithLongRemoteNamesAndDatesOfOtherYears)
{
    TestRepo repo{TestRepo::Remote::Origin};
    repo.commit("base", {{"base.txt", "base\n"}});
    repo.createBookmark("main");
    repo.push("main");
    const char* dates[] = {"2024-03-07T21:38:00+00:00", "2025-01-09T18:04:00+00:00", "2025-11-23T09:12:00+00:00",
                           "2026-06-30T23:59:00+00:00"};
    QStringList remoteOnly;
    for (int i = 0; i < 12; ++i) {
        const QString name =
            QStringLiteral("push-%1-reconcile-the-operation-log-with-colocated-git-refs").arg(i, 2, 10, QChar('0'));
        qputenv("JJ_TIMESTAMP", dates[i % 4]);
        repo.newChange({"main"}, "Reconcile the operation log with colocated git refs, part " + QString::number(i));
        qunsetenv("JJ_TIMESTAMP");
        repo.createBookmark(name, "@");
        if (i % 3 == 0) {
            repo.push(name);
            remoteOnly << name;
        }
    }
    repo.newChange({"main"});
    for (const QString& name : remoteOnly)
        repo.jj({"bookmark", "forget", name});

    std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({repo.root(), true})));
    window->resize(1200, 520);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); },
                                60'000));
    auto* hidden = window->board()->findChild<HiddenBookmarksColumn*>();
    ASSERT_TRUE(hidden);
    auto* list = hidden->findChild<QListView*>(QStringLiteral("hiddenColumnList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() >= 12; }, 30'000));
    QTest::qWait(200);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible()) << "the list scrolls";
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << "no sideways scrolling";

    const auto* delegate = static_cast<const HiddenRowDelegate*>(list->itemDelegate());
    const int edge = list->viewport()->width();
    const QFontMetrics small(HiddenRowDelegate::caption2Font(list->font()));
    int remoteRows = 0;
    QStringList times;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        const QRect row = list->visualRect(index);
        const auto look = index.data(HiddenRowDelegate::lookRole).value<HiddenRowLook>();
        SCOPED_TRACE(look.name.toStdString());
        EXPECT_LE(row.right(), edge - 1) << "the row ends inside the list";
        if (look.isCommit)
            continue;
        const QRect time = HiddenRowDelegate::timeRect(row, list->font(), look);
        EXPECT_LE(time.right(), edge - 1) << "\"" << look.time.toStdString() << "\" is whole";
        EXPECT_GE(time.width(), small.horizontalAdvance(look.time)) << look.time.toStdString();
        times << look.time;
        const QRect chip = HiddenRowDelegate::chipRect(row, list->font(), look);
        EXPECT_LE(chip.right(), edge - 1) << "the name's chip ends inside the list";
        // A name cut to fit is whole in the chip's help.
        EXPECT_TRUE(delegate->helpAt(row, list->font(), look, chip.center(), list->viewport()).contains(look.name));
        remoteRows += look.name.endsWith(u"@origin");
    }
    EXPECT_GE(remoteRows, 1) << "remote-only names are listed";
    for (const QString month : {"Mar 7", "Jan 9", "Nov 23", "Jun 30"})
        EXPECT_TRUE(std::any_of(times.begin(), times.end(), [&](const QString& t) { return t.startsWith(month); }))
            << month.toStdString();
    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    window->grab().save(dir + "/hidden-column-long-names.png");
}

namespace {

// A text with too little contrast: where it is and what it reads at.
struct LowText {
    QString what;
    double ratio = 0;
};

// Every text `top` draws in `image` (a rendering of `top` at `scale`), measured where it is drawn:
// labels, the texts of buttons, menu items and menu bar titles, line edits' text or placeholder,
// and the painted words in the rows of list views (cards, hidden rows, their badges). Disabled
// controls are left out: their labels may be fainter. `measured` gets each text with its figure.
QList<LowText> walkTexts(QWidget* top, const QImage& image, double scale, QStringList* measured)
{
    QList<LowText> low;
    const auto inImage = [&](const QWidget* widget, const QRect& local) {
        const QRect inTop(widget == top ? local.topLeft() : widget->mapTo(top, local.topLeft()), local.size());
        return QRect((QPointF(inTop.topLeft()) * scale).toPoint(), (QSizeF(inTop.size()) * scale).toSize());
    };
    const auto hasWords = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    };
    const auto measure = [&](const QString& what, const QRect& area) {
        const double ratio = drawnContrast(image, area);
        measured->append(QStringLiteral("%1: %2").arg(what).arg(ratio, 0, 'f', 2));
        if (ratio < ReadableDimEffect::readable)
            low.append({what, ratio});
    };
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || (widget != top && widget->visibleRegion().isEmpty()) || !widget->isEnabled())
            continue;
        // Controls other than line edits keep their frames and bevels a few pixels in from the edge.
        const QRect inner = widget->rect().adjusted(3, 3, -3, -3);
        const QString name = widget->objectName().isEmpty() ? QString(widget->metaObject()->className())
                                                              : widget->objectName();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->pixmap().isNull() && hasWords(label->text()))
                measure(name + " \"" + label->text().left(40) + "\"", inImage(label, label->contentsRect()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            auto* tool = qobject_cast<QToolButton*>(button);
            if (!hasWords(button->text()) || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()))
                continue;
            QRect area = inner;
            // The words only, not an icon beside them.
            if (!button->icon().isNull() && (!tool || tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon))
                area.setLeft(area.left() + button->iconSize().width() + 2);
            measure(name + " \"" + button->text().left(40) + "\"" + (button->isDown() ? " (held down)" : ""),
                    inImage(button, area));
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
            if (hasWords(text))
                measure(name + " \"" + text + "\"" + (edit->text().isEmpty() ? " (placeholder)" : ""),
                        inImage(edit, edit->rect().adjusted(4, 3, -4, -3)));
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            for (QAction* action : menu->actions())
                if (action->isVisible() && !action->isSeparator() && action->isEnabled() && hasWords(action->text()))
                    measure("menu item \"" + action->text() + "\"" + (menu->activeAction() == action ? " (highlighted)" : ""),
                            inImage(menu, menu->actionGeometry(action).adjusted(2, 1, -2, -1)));
        } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : bar->actions())
                if (action->isVisible() && hasWords(action->text()))
                    measure("menu bar \"" + action->text() + "\"", inImage(bar, bar->actionGeometry(action)));
        } else if (auto* list = qobject_cast<QListView*>(widget); list && list->model()) {
            const QAbstractItemModel* rows = list->model();
            for (int i = 0; i < rows->rowCount(); ++i) {
                const QRect rect = list->visualRect(rows->index(i, 0)) & list->viewport()->rect();
                if (rect.isEmpty())
                    continue;
                for (const QRect& run : wordPieces(image, inImage(list->viewport(), rect), scale)) {
                    measure(name + " row " + QString::number(i) + " at " + QString::number(int(run.x() / scale)) + ","
                                + QString::number(int(run.y() / scale)),
                            run.adjusted(-2, -2, 2, 2));
                }
            }
        }
    }
    return low;
}

// `widget` (a window, a sheet or a menu) drawn at `scale`, its texts walked; what reads under
// 4.5:1 is a failure that names it. Each rendering is saved, and every figure listed beside it.
void expectEveryTextReadable(QWidget* widget, const QString& shot)
{
    for (const double scale : {1.0, 2.0}) {
        const QImage image = render(widget, scale);
        QStringList measured;
        const QList<LowText> low = walkTexts(widget, image, scale, &measured);
        QStringList report;
        for (const LowText& text : low)
            report << text.what + QStringLiteral(": %1:1").arg(text.ratio, 0, 'f', 2);
        const QString name = QStringLiteral("%1-%2x").arg(shot).arg(int(scale));
        EXPECT_FALSE(measured.isEmpty()) << name.toStdString() << " has texts";
        EXPECT_TRUE(low.isEmpty()) << name.toStdString() << " under 4.5:1:\n" << report.join("\n").toStdString();
        const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
        QDir().mkpath(dir);
        image.save(dir + "/text-contrast-" + name + ".png");
        QFile list(dir + "/text-contrast-" + name + ".txt");
        if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            list.write(measured.join("\n").toUtf8() + "\n");
    }
}

} // namespace

// Every text the window, its sheets and its menus draw, in the states they take: the board's
// headers (up to date, ahead, diverged, local only, the working copy), hidden rows and badges,
// the pull-request badge, the status area, placeholders, a pressed diff button and one held
// down, a menu with its first item highlighted, the operation log, and the Rebase Onto preview
// with its refusal.
// Each is measured from the rendered pixels at one and two device pixels per pixel, in the light
// and the dark scheme.
TEST(BoardLegibility, EveryTextOfTheWindowItsSheetsAndMenusReadsAtFourAndAHalfToOneInEveryState)
{
    LegibilityRepo fixture;
    TestRepo& repo = fixture.repo;

    // "synced", pushed as it is: up to date; its pull request is open.
    repo.newChange({"main"});
    repo.commit("Synced work", {{"synced.txt", "synced\n"}});
    repo.createBookmark("synced");
    repo.push("synced");
    repo.newChange({"main"});
    BookmarkSettings shown;
    shown.columnVisible = true;
    BookmarkSettingsStore(repo.root()).set(shown, "synced");
    FakeGh gh;
    gh.respond({"--version"}, "gh version 2.0.0\n");
    gh.respond({"pr", "list", "--head", "synced"},
               R"([{"number":12,"url":"https://github.com/o/r/pull/12","state":"OPEN","isDraft":false,)"
               R"("title":"Synced work","reviewDecision":"","comments":[]}])");
    gh.respond({"pr", "list"}, "[]");

    const QPalette light = QApplication::palette();
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{light};
    auto window = openWindow(repo.root());
    // Room for the diff column too, so that every column and the hidden one are in view.
    window->resize(2900, 800);
    for (const QString id : {"bm:shared", "bm:solo", "bm:ahead", "bm:clash", "bm:synced"})
        ASSERT_TRUE(QTest::qWaitFor([&] { return column(*window, id); }, 30'000)) << id.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->viewModel()->prStatuses().count("synced") > 0; }, 60'000));

    // The diff shown beside "solo": its button says "Hide Diff" in the accent.
    ColumnDiffButton* diff = column(*window, "bm:solo")->findChild<ColumnDiffButton*>();
    ASSERT_TRUE(diff);
    QTest::mouseClick(diff, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return diff->text().endsWith(u"Hide Diff"); }, 10'000));

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString scheme = dark ? "dark" : "light";
        // As the system's scheme reaches Kelvo: the application's palette, which its sheets and
        // menus take as well as the window.
        QApplication::setPalette(dark ? darkPalette() : light);
        QTest::qWait(300);
        expectEveryTextReadable(window.get(), "window-" + scheme);

        // "Show Diff" of another column, held down by the pointer.
        ColumnDiffButton* held = column(*window, "bm:synced")->findChild<ColumnDiffButton*>();
        ASSERT_TRUE(held);
        held->setDown(true);
        expectEveryTextReadable(window.get(), "window-held-" + scheme);
        held->setDown(false);

        // A card's menu opened by keys: its first item is highlighted.
        BookmarkColumn* synced = column(*window, "bm:synced");
        synced->commitList()->setFocus();
        if (window->selection()->selectedCommitIDs().isEmpty())
            QTest::keyClick(synced->commitList(), Qt::Key_Down);
        bool menuMeasured = false;
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor([&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->activeAction();
            }, 5000);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            expectEveryTextReadable(menu, "card-menu-" + scheme);
            menuMeasured = true;
            menu->close();
        });
        QTest::keyClick(synced->commitList(), Qt::Key_F10, Qt::ShiftModifier);
        EXPECT_TRUE(menuMeasured) << "the card's menu opened";

        // The operation log, its newest operation "latest loaded".
        QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
        QDialog* log = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            log = window->modals()->dialog(RepoModals::Slot::operationLog);
            return log && log->isVisible() && !qobject_cast<OpLogSheet*>(log)->operationTrailers().isEmpty();
        }, 30'000));
        QTest::qWait(200);
        expectEveryTextReadable(log, "operation-log-" + scheme);
        log->reject();

        // Rebase Onto for "clash", which stands on "other", trunk chosen: the preview's lines and
        // the rebase's refusal in red.
        for (const ColumnMenuEntry& entry : column(*window, "bm:clash")->laneMenuEntries())
            if (entry.title == QString::fromUtf8("Rebase Onto\u2026"))
                entry.run();
        auto* rebase = qobject_cast<RebaseBookmarkSheet*>(window->modals()->dialog(RepoModals::Slot::rebaseBookmark));
        ASSERT_TRUE(rebase);
        rebase->targetRow("trunk()")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rebase->refusalText().isEmpty(); }, 30'000));
        QTest::qWait(100);
        expectEveryTextReadable(rebase, "rebase-onto-" + scheme);
        rebase->reject();
        QTest::qWait(100);
    }
}
