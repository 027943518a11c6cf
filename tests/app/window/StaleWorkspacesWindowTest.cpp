// Workspaces that someone's jj left stale (an operation restore that took back recordings of typed
// files, a rewrite from another workspace's terminal), met by a window at its start: it names them
// and its Bring Up to Date brings them onto the commits they name with every typed file on disk,
// where jj's own update-stale would delete the files typed there.
#include "app/viewmodel/RepoViewModel.h"
#include "app/window/ActivityStatusView.h"
#include "app/window/RepoWindow.h"

#include "support/DiskListing.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"
#include "support/TypedWorkFixtures.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// A jj in front of the real one that kills the process which started it (SIGKILL) just before
// its first run whose arguments hold `marker`.
class KillingAt {
public:
    explicit KillingAt(const QString& marker)
    {
        QFile script(dir_.path() + "/jj");
        if (!script.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the jj wrapper");
        script.write(("#!/bin/sh\n"
                      "case \" $* \" in\n"
                      "  *'" + marker + "'*) kill -9 $PPID; exit 1 ;;\n"
                      "esac\n"
                      "exec '" + realJJPath() + "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// main with four files; the default workspace on a new change on it, ws2 and ws3 on main.
struct ThreeWorkspaces {
    TestRepo repo;
    QString ws2;
    QString ws3;

    ThreeWorkspaces()
    {
        repo.commit("main", {{"feat.txt", "feat\n"}, {"run.sh", "#!/bin/sh\n"}, {"old.txt", "old\n"}, {"gone.txt", "gone\n"}});
        repo.createBookmark("main");
        ws2 = repo.addWorkspace("ws2", "main");
        ws3 = repo.addWorkspace("ws3", "main");
    }

    QString root(const QString& name) const { return name == "ws2" ? ws2 : name == "ws3" ? ws3 : repo.root(); }

    // What jj says of a workspace, without letting it update itself.
    bool stale(const QString& name) const
    {
        return repo.tryJJ({"--config", "snapshot.auto-update-stale=false", "st"}, root(name)).err.contains("stale");
    }
};

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes);
}

// Ctrl+Z pressed in the window the application opens on the default workspace, in a process of
// its own, killed just before the run that would publish the Undo: every workspace is recorded by
// then, and nothing is taken back.
void undoCutAfterItsRecordings(const TestRepo& repo)
{
    const KillingAt killing("--config=kelvo.shows=");
    QProcess killed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", killing.folder() + ":" + environment.value("PATH"));
    environment.insert("KELVO_DIFF_PAGE_AHEAD", "0");
    killed.setProcessEnvironment(environment);
    killed.setStandardInputFile(QProcess::nullDevice());
    killed.start(QStringLiteral(KELVO_TEST_WINDOW_UNDO), {repo.root()});
    if (!killed.waitForFinished(180'000) || killed.exitStatus() != QProcess::CrashExit)
        throw std::runtime_error("the window's Undo was not killed: "
                                 + (killed.readAllStandardOutput() + killed.readAllStandardError()).toStdString());
}

} // namespace

TEST(StaleWorkspacesWindow, AStartNamesStaleWorkspacesAndBringsThemUpToDateKeepingEveryTypedFile)
{
    struct Case {
        const char* name;
        // Types in the workspaces and leaves them stale, as a terminal's jj does.
        std::function<void(ThreeWorkspaces&)> leaveStale;
        QStringList stale;
        QString named;
        // Files the bring-up writes beyond what was on disk, by workspace.
        std::map<QString, std::map<QString, QByteArray>> written;
    };
    const Case cases[] = {
        {"an Undo cut after its recordings, then jj op restore to before it",
         [](ThreeWorkspaces& f) {
             f.repo.describe("the action the Undo takes back");
             RebasedAndTyped::type(f.ws2, "ws2");
             RebasedAndTyped::type(f.ws3, "ws3");
             const QString before = f.repo.operationId();
             undoCutAfterItsRecordings(f.repo);
             if (f.repo.operationId() == before)
                 throw std::runtime_error("the Undo recorded nothing before it was cut");
             f.repo.jj({"op", "restore", before});
         },
         {"ws2", "ws3"},
         "Workspaces ws2 and ws3 are stale",
         {}},
        {"jj st in ws2, then jj op restore to before it",
         [](ThreeWorkspaces& f) {
             RebasedAndTyped::type(f.ws2, "ws2");
             const QString before = f.repo.operationId();
             f.repo.jj({"st"}, f.ws2);
             f.repo.jj({"op", "restore", before});
         },
         {"ws2"},
         "Workspace ws2 is stale",
         {}},
        {"a rebase of ws2's working copy from the default workspace's terminal",
         [](ThreeWorkspaces& f) {
             RebasedAndTyped::type(f.ws2, "ws2");
             f.repo.jj({"st"}, f.ws2);
             write(f.ws2 + "/saved-after-the-recording.txt", "saved\n");
             const QString elsewhere = f.repo.commit("elsewhere", {{"e.txt", "e\n"}});
             f.repo.jj({"rebase", "-r", "ws2@", "-d", elsewhere});
         },
         {"ws2"},
         "Workspace ws2 is stale",
         {{"ws2", {{"e.txt", "e\n"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeWorkspaces f;
        c.leaveStale(f);
        // What the stale workspaces' disks hold: no jj run wrote there since the typing.
        std::map<QString, QStringList> typed;
        for (const QString& name : c.stale) {
            ASSERT_TRUE(f.stale(name)) << name.toStdString() << " is not stale";
            typed[name] = diskListing(f.root(name));
        }

        std::unique_ptr<RepoWindow> window(static_cast<RepoWindow*>(RepoWindow::make({f.repo.root()})));
        window->show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->viewModel()->repoState() && !window->viewModel()->isLoading(); }, 60'000));
        QApplication::processEvents();
        ActivityStatusView* activity = window->activity();
        ASSERT_TRUE(QTest::qWaitFor([&] { return activity->staleLabel()->isVisibleTo(window.get()); }, 30'000))
            << "the stale workspaces are not named";
        EXPECT_EQ(activity->staleLabel()->text(), c.named);
        EXPECT_GE(activity->staleLabel()->width(), activity->staleLabel()->fontMetrics().horizontalAdvance(c.named))
            << "the words are cut off in the status area";
        ASSERT_TRUE(activity->bringUpButton()->isVisibleTo(window.get()));
        EXPECT_EQ(activity->bringUpButton()->text(), "Bring Up to Date");

        QTest::mouseClick(activity->bringUpButton(), Qt::LeftButton);
        bool said = false;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<QString>& toast = window->viewModel()->toastMessage();
                said = said || (toast && toast->endsWith("brought up to date: every file typed there is on disk as it was."));
                return !activity->staleLabel()->isVisibleTo(window.get()) && !window->viewModel()->isMutating();
            },
            120'000))
            << "the workspaces are still named stale";
        EXPECT_TRUE(said);
        EXPECT_FALSE(window->viewModel()->mutationError().has_value())
            << window->viewModel()->mutationError().value_or(QString()).toStdString();
        window.reset();

        for (const QString& name : c.stale) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(f.stale(name));
            // Every typed file keeps its path, bytes and mode, and jj's next run there changes none.
            const QStringList listing = diskListing(f.root(name));
            QStringList expected = typed[name];
            if (const auto extra = c.written.find(name); extra != c.written.end()) {
                for (const auto& [path, bytes] : extra->second) {
                    QFile file(f.root(name) + "/" + path);
                    EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == bytes) << path.toStdString();
                    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                                  [&](const QString& e) { return e.startsWith(path + '\t'); }),
                                   expected.end());
                }
                QStringList without = listing;
                for (const auto& [path, bytes] : extra->second)
                    without.erase(std::remove_if(without.begin(), without.end(),
                                                 [&](const QString& e) { return e.startsWith(path + '\t'); }),
                                  without.end());
                EXPECT_EQ(without, expected);
            } else {
                EXPECT_EQ(listing, expected);
            }
            f.repo.jj({"st"}, f.root(name));
            EXPECT_EQ(diskListing(f.root(name)), listing);
        }
        EXPECT_EQ(f.repo.log("divergent()", "change_id"), QStringList{});
    }
}

// A window already open when a terminal's `jj op restore` takes back a recording in ws2: the read
// that follows names ws2, without a restart or a command of the window's own.
TEST(StaleWorkspacesWindow, AnOpenWindowNamesAWorkspaceATerminalLeftStale)
{
    ThreeWorkspaces f;
    RepoWindow window(f.repo.root());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewModel()->repoState() && !window.viewModel()->isLoading(); },
                                60'000));
    QApplication::processEvents();
    ActivityStatusView* activity = window.activity();
    EXPECT_FALSE(activity->staleLabel()->isVisibleTo(&window));

    RebasedAndTyped::type(f.ws2, "ws2");
    const QString before = f.repo.operationId();
    f.repo.jj({"st"}, f.ws2);
    f.repo.jj({"op", "restore", before});
    ASSERT_TRUE(f.stale("ws2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->staleLabel()->isVisibleTo(&window); }, 60'000))
        << "ws2 is not named";
    EXPECT_EQ(activity->staleLabel()->text(), "Workspace ws2 is stale");
}
