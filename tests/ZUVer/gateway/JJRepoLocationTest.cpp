/*
 * Checks how the gateway finds a workspace root, follows it to the shared store, reads the
 * operation a working copy was last written at, notices changes made from outside, and accepts or
 * refuses a jj version. The tests build their folders and repositories in temporary places, then
 * compare exact paths, operation IDs or message texts. The watcher tests start the watcher and
 * attach their spies before the change they expect, since a change made earlier would go unseen.
 * For the version checks a scripted jj takes the place of the real one within a scope.
 */
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/JJFileWatcher.h"
#include "ZUVer/gateway/JJRepoDetector.h"

#include "GatewayTestSupport.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;
using kelvo::test::StderrCapture;
using kelvo::test::RunResult;
using kelvo::test::TestRepo;
using kelvo::test::run;

namespace {

// Creates the parent folders first and replaces earlier content. The function must return void for
// ASSERT_TRUE to compile, and a failed assertion leaves only this helper, not the test that called
// it.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Turns the outcome into text so that a refusal and a success can be compared in the same way; "no
// error" means that a path was returned.
QString unsafeMessage(const QString& root)
{
    try {
        JJRepoDetector::sharedRepositoryPath(root);
    } catch (const JJError& e) {
        return e.message();
    }
    return "no error";
}

// Installs a stand-in `jj` that prints `output` and exits with `status`.
class FakeJJ {
public:
    // The comma expression fixes the order: write the script, make it executable, and only then
    // hand its folder to path_. The output becomes a printf format inside single quotes, so tests
    // write \\n to get a line break, and a quote or a percent sign would change the script.
    FakeJJ(const QByteArray& output, int status)
        : path_((writeText(dir_.path() + "/jj",
                           "#!/bin/sh\nprintf '" + output + "'\nexit " + QByteArray::number(status) + "\n"),
                 QFile::setPermissions(dir_.path() + "/jj", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                 dir_.path()))
    {
    }

private:
    // Must stay declared before path_: it has to exist when path_'s initializer writes into it,
    // and it is removed only after path_ has been destroyed.
    QTemporaryDir dir_;
    kelvo::test::PathPrepend path_;
};

} // namespace

TEST(JJRepoDetector, FindsTheNearestWorkspaceRootUpward)
{
    QTemporaryDir tmp;
    // Results are compared as text, so the expected root is made canonical in case the temporary
    // folder is itself reached through a link.
    const QString root = QDir(tmp.path()).canonicalPath() + "/ws";
    QDir().mkpath(root + "/.jj");
    QDir().mkpath(root + "/a/b");
    writeText(root + "/a/file.txt", "x");
    QDir().mkpath(tmp.path() + "/plainfile-root/sub");
    // An empty file named .jj marks a root just as a folder does.
    writeText(tmp.path() + "/plainfile-root/.jj", "");
    struct Case {
        QString from;
        std::optional<QString> root;
    };
    // The search may start at a file, at the root itself or at a path with dots:
    // /a/b/../../a/./b/.. comes down to /a, whose parent is the root. The last case expects
    // nothing, which holds as long as no folder above the temporary one has a .jj.
    const Case cases[] = {
        {root + "/a/b", root},
        {root, root},
        {root + "/a/b/../../a/./b/..", root},
        {root + "/a/file.txt", root},
        {QDir(tmp.path()).canonicalPath() + "/plainfile-root/sub", QDir(tmp.path()).canonicalPath() + "/plainfile-root"},
        {QDir(tmp.path()).canonicalPath(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JJRepoDetector::findRepoRoot(c.from), c.root) << c.from.toStdString();
}

TEST(JJRepoDetector, SharedStoreIsTheSameForEveryWorkspace)
{
    TestRepo repo;
    const QString second = repo.addWorkspace("second");
    const QString store = QDir(repo.root() + "/.jj/repo").canonicalPath();
    EXPECT_EQ(JJRepoDetector::sharedRepositoryPath(repo.root()), store);
    EXPECT_EQ(JJRepoDetector::sharedRepositoryPath(second), store);
    // Through a symbolic link and a path with "..": still the canonical store.
    QTemporaryDir links;
    QFile::link(second, links.path() + "/link");
    // The file system would take link/.. to the folder above the second workspace, not back to the
    // links folder, so the dots have to be resolved in the text before the link is followed.
    EXPECT_EQ(JJRepoDetector::sharedRepositoryPath(links.path() + "/link/../link"), store);
}

TEST(JJRepoDetector, RefusesStoresItCannotRecognise)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    QDir().mkpath(base + "/missing/.jj");
    writeText(base + "/empty/.jj/repo", " \n");
    // The pointer is relative to the .jj folder that holds it, so ../../elsewhere leads to the
    // elsewhere folder beside nostore.
    writeText(base + "/nostore/.jj/repo", "../../elsewhere\n");
    QDir().mkpath(base + "/elsewhere");
    writeText(base + "/nothing/.jj/repo", "../../nothing-there\n");
    EXPECT_EQ(unsafeMessage(base + "/missing"), "Cannot locate the shared jj repository store.");
    // A pointer of white space alone counts as empty, so it is trimmed before the check.
    EXPECT_EQ(unsafeMessage(base + "/empty"), "Empty jj repository pointer.");
    const QString unrecognised = "Unrecognized shared jj repository store; refusing an uncoordinated mutation.";
    EXPECT_EQ(unsafeMessage(base + "/nostore"), unrecognised);
    EXPECT_EQ(unsafeMessage(base + "/nothing"), unrecognised);
    // Adding op_heads is the only change between the refusal above and the success below; that
    // folder is what makes a store recognisable.
    QDir().mkpath(base + "/elsewhere/op_heads");
    EXPECT_EQ(unsafeMessage(base + "/nostore"), "no error");
}

TEST(JJRepoDetector, AWorkspacesOwnOperationIsTheOneJJLastWroteItsFilesAt)
{
    TestRepo repo;
    const QString second = repo.addWorkspace("second");
    // jj wrote the second workspace when it added it; a run there moves its operation on, one in
    // the first workspace does not.
    repo.jj({"describe", "-m", "here"}, second);
    // Taken before the first workspace runs anything, because the next describe moves the
    // repository's newest operation but must not move the second workspace's own.
    const QString there = repo.operationId();
    repo.jj({"describe", "-m", "main"});
    EXPECT_EQ(JJRepoDetector::workingCopyOperation(second), there);
    EXPECT_EQ(JJRepoDetector::workingCopyOperation(repo.root()), repo.operationId());

    // Anything jj would not have written there is no answer, never a wrong one.
    const QString checkout = second + "/.jj/working_copy/checkout";
    QFile file(checkout);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray jjs = file.readAll();
    file.close();
    const std::pair<const char*, QByteArray> bad[] = {
        {"empty", QByteArray()},
        {"cut short", jjs.left(20)},
        {"a length past the end", QByteArray("\x12\x7f\x01\x02", 4)},
        {"a varint that never ends", QByteArray(12, '\xff')},
        {"text", QByteArray("operation deadbeef\n")},
    };
    for (const auto& [what, bytes] : bad) {
        QFile::remove(checkout);
        writeText(checkout, bytes);
        EXPECT_EQ(JJRepoDetector::workingCopyOperation(second), std::nullopt) << what;
    }
    QFile::remove(checkout);
    writeText(second + "/elsewhere", jjs);
    // The bytes behind the link are valid, so only the link itself can be the reason for having no
    // answer.
    ASSERT_TRUE(QFile::link(second + "/elsewhere", checkout));
    EXPECT_EQ(JJRepoDetector::workingCopyOperation(second), std::nullopt) << "a link to jj's own bytes";
    QFile::remove(checkout);
    EXPECT_EQ(JJRepoDetector::workingCopyOperation(second), std::nullopt) << "missing";
    QDir().mkpath(checkout);
    EXPECT_EQ(JJRepoDetector::workingCopyOperation(second), std::nullopt) << "a folder";
}

TEST(JJFileWatcher, ReportsOperationsFromOutsideForMainAndSecondaryWorkspaces)
{
    TestRepo repo;
    const QString second = repo.addWorkspace("second");
    // The secondary workspace has no store of its own, so its watcher has to follow the pointer to
    // the shared one to see the operation.
    for (const QString& root : {repo.root(), second}) {
        JJFileWatcher watcher(root);
        ASSERT_TRUE(watcher.start()) << root.toStdString();
        QSignalSpy spy(&watcher, &JJFileWatcher::changed);
        repo.jj({"describe", "-m", "from outside " + root}, root);
        // wait() reports only signals that arrive after it is called, so one that has already been
        // counted must be accepted first.
        ASSERT_TRUE(spy.count() > 0 || spy.wait(2000)) << root.toStdString();
    }

    QTemporaryDir plain;
    JJFileWatcher none(plain.path());
    EXPECT_FALSE(none.start());
}

// git in a colocated repository: a new branch, a commit and a checkout are each reported as git
// changes (and as no operation); git's other files, and jj's own keep refs, are not.
TEST(JJFileWatcher, ReportsGitBranchesAndHeadOfAColocatedRepositoryApart)
{
    TestRepo repo;
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    // A branch folder that is there before the watch starts: only the first listing finds it.
    repo.createBookmark("early/one", "main");
    repo.jj({"new", "main"});
    JJFileWatcher watcher(repo.root());
    ASSERT_TRUE(watcher.start());
    ASSERT_EQ(watcher.gitDirectory(), repo.root() + "/.git");
    QSignalSpy git(&watcher, &JJFileWatcher::gitChanged);
    QSignalSpy operations(&watcher, &JJFileWatcher::changed);
    // A failed assertion in here ends only the lambda; the step carries on and its failure is
    // still recorded.
    const auto gitRun = [&](const QStringList& args) {
        const RunResult r = run("git", QStringList{"-C", repo.root()} + args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    };

    struct Step {
        const char* name;
        std::function<void()> act;
        bool reported;
    };
    // The order matters, since later steps use what earlier ones made. "branch in a folder"
    // creates topic after the watch began, and the commit on topic/one afterwards is noticed only
    // if the watch has taken in the new folder. The last step detaches at main, so HEAD changes
    // while no branch moves.
    const Step steps[] = {
        {"noise", [&] { writeText(repo.root() + "/.git/COMMIT_EDITMSG", "x\n"); }, false},
        {"branch in a folder", [&] { gitRun({"branch", "topic/one", "main"}); }, true},
        {"commit", [&] {
             gitRun({"checkout", "-q", "topic/one"});
             writeText(repo.path("b.txt"), "b\n");
             gitRun({"add", "b.txt"});
             gitRun({"commit", "-q", "-m", "from git"});
         }, true},
        {"commit on the new folder's branch", [&] { gitRun({"commit", "-q", "--allow-empty", "-m", "again"}); }, true},
        {"branch in a folder there before the watch", [&] { gitRun({"branch", "-f", "early/one", "topic/one"}); },
         true},
        {"checkout", [&] { gitRun({"checkout", "-q", "--detach", "main"}); }, true},
    };
    for (const Step& step : steps) {
        // Forgets the signals of earlier steps, so that each step has to bring its own.
        git.clear();
        step.act();
        if (step.reported)
            EXPECT_TRUE(git.count() > 0 || git.wait(2000)) << step.name;
        else
            EXPECT_FALSE(git.wait(300)) << step.name;
    }
    // The steps run git alone and never jj, so the operation signal must have stayed silent
    // throughout.
    EXPECT_EQ(operations.count(), 0);
}

TEST(JJClientVersion, AcceptsSupportedAndRefusesOlderOrUnreadableVersions)
{
    TestRepo repo;
    JJClient client(repo.root());
    // The same client is used for the real jj and for the scripted ones, so version() has to run
    // jj afresh each time; a remembered answer would hide the scripts.
    EXPECT_TRUE(client.version().isSupported());
    {
        FakeJJ jj("jj 0.39.0\\n", 0);
        EXPECT_EQ(client.version(), (JJVersion{0, 39, 0, "0.39.0"}));
    }
    struct Case {
        QByteArray output;
        int status;
        QString error;
    };
    // A version below 0.39.0 is named in a message of its own. Unreadable output is quoted as it
    // came, with its line break, and a non-zero exit is reported with its status before any
    // parsing.
    const Case cases[] = {
        {"jj 0.38.2\\n", 0, "jj 0.38.2 too old, need 0.39.0+"},
        {"", 0, "Parse error (version): cannot parse: "},
        {"garbage\\n", 0, "Parse error (version): cannot parse: garbage\n"},
        {"", 1, "jj version failed (1): "},
    };
    for (const Case& c : cases) {
        FakeJJ jj(c.output, c.status);
        StderrCapture capture;
        try {
            client.version();
            ADD_FAILURE() << c.error.toStdString();
        } catch (const JJError& e) {
            EXPECT_EQ(e.message(), c.error);
        }
        // Only a run that exits with an error leaves diagnostics; refusing the version of a
        // successful run writes none.
        EXPECT_EQ(capture.diagnostics().isEmpty(), c.status == 0) << c.error.toStdString();
    }
}
