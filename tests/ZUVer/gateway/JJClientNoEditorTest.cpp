// No mutation may start an editor or a diff editor: jj would wait for a person who is not
// there, holding the repository's command gate. Every operation runs here with jj's editors
// pointing at a program that records being started.
#include "MutationTestSupport.h"

#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/journal/TypedWorkCarry.h"

#include "ZUVer/model/Apex.h"
#include "ZUVer/repository/ApexParentsRewrite.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Puts a `jj` first on PATH that runs the real one with every editor set to a trap. The
// gateway sets JJ_EDITOR itself, so the trap is set again after it, by this wrapper.
class EditorTrap {
public:
    EditorTrap()
    {
        const QString real = realJJPath();
        trap_ = dir_.path() + "/editor-trap";
        log_ = dir_.path() + "/editor-started.log";
        write(trap_, "#!/bin/sh\necho \"$0 $*\" >> '" + log_ + "'\nexit 1\n");
        write(dir_.path() + "/jj", "#!/bin/sh\nexport JJ_EDITOR='" + trap_ + "' EDITOR='" + trap_ + "' VISUAL='" + trap_
                                       + "'\nexec '" + real + "' --config 'ui.diff-editor=[\"" + trap_
                                       + "\", \"$left\", \"$right\"]' \"$@\"\n");
        path_ = std::make_unique<PathPrepend>(dir_.path());
    }
    QString started() const
    {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    static void write(const QString& path, const QString& text)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir_;
    QString trap_;
    QString log_;
    std::unique_ptr<PathPrepend> path_;
};

const QString marker = "wip: Kelvo apex commit";

// base (main, pushed) <- a (bookmark a, pushed); b (bookmark b) on base; an apex on trunk and
// a; the working copy "wip" on trunk, described, with two files jj has not recorded yet.
struct EditorRepo {
    TestRepo repo;
    JJClient client{repo.root()};

    // The repository is built once; each case gets a copy of it to change.
    static const EditorRepo& built()
    {
        static const EditorRepo original;
        return original;
    }
    struct Copy {};
    explicit EditorRepo(Copy) : repo(TestRepo::CopyOf{built().repo}) {}

private:
    EditorRepo() : repo(TestRepo::Remote::Origin)
    {
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("a", {{"a.txt", "a\n"}, {"a2.txt", "a2\n"}});
        repo.createBookmark("a");
        repo.push("a");
        repo.newChange({"main"});
        repo.commit("b", {{"b.txt", "b\n"}});
        repo.createBookmark("b");
        repo.jj({"new", "--no-edit", "--message=" + marker, "main", "a"});
        repo.newChange({"main"}, "wip");
        repo.writeFile("w1.txt", "1\n");
        repo.writeFile("w2.txt", "2\n");
    }

public:
    QString id(const QString& rev) const { return repo.commitId(rev); }
    QString change(const QString& rev) const { return repo.changeId(rev); }
    QString apexID() const { return id("description(exact:\"" + marker + "\\n\")"); }
    Apex apex() const
    {
        Apex x;
        x.commitID = apexID();
        x.changeID = change(x.commitID);
        x.parents = {ApexParent::trunk(), ApexParent::bookmark("a")};
        CompositionAttachment trunk;
        trunk.commitID = id("main");
        CompositionAttachment a;
        a.commitID = id("a");
        a.position = 1;
        x.attachments = {trunk, a};
        return x;
    }
};

} // namespace

TEST(NoEditor, NoMutationStartsAnEditor)
{
    struct Case {
        const char* name;
        std::function<void(EditorRepo&)> call;
    };
    const Case cases[] = {
        {"abandonStrayApexCommits", [](EditorRepo& f) { f.client.abandonStrayApexCommits("none"); }},
        {"createApexCommit", [](EditorRepo& f) { f.client.createApexCommit(); }},
        {"createCompositionPoint", [](EditorRepo& f) { f.client.createCompositionPoint("default", "a"); }},
        {"rewriteCompositionParents",
         [](EditorRepo& f) {
             f.client.rewriteCompositionParents(f.apexID(), {f.id("main"), f.id("a")}, {f.id("a"), f.id("b")});
         }},
        {"includeTrunkInComposition",
         [](EditorRepo& f) {
             f.repo.jj({"new", "--no-edit", "--message=merge", "a", "b"});
             f.client.includeTrunkInComposition(f.id("description(exact:\"merge\\n\")"), f.id("main"));
         }},
        {"createEmptyCommit", [](EditorRepo& f) { f.client.createEmptyCommit("a", "empty"); }},
        {"createWorkingCopyCommit", [](EditorRepo& f) { f.client.createWorkingCopyCommit("a"); }},
        {"rewriteApexParents",
         [](EditorRepo& f) {
             rewriteApexParents(f.client, f.apex(), {ApexParent::trunk(), ApexParent::bookmark("a"), ApexParent::bookmark("b")});
         }},
        {"rebaseRevOnto", [](EditorRepo& f) { f.client.rebaseRevOnto(f.change("b"), f.change("a")); }},
        {"rebaseRevsOnto", [](EditorRepo& f) { f.client.rebaseRevsOnto({f.change("b")}, f.change("a")); }},
        {"rebaseRevsIntoBookmark",
         [](EditorRepo& f) { f.client.rebaseRevsIntoBookmark({f.change("b")}, f.change("b"), "a", "a"); }},
        {"duplicate", [](EditorRepo& f) { f.client.duplicate({f.change("b")}, f.change("a")); }},
        {"rebaseSubtreesOnto", [](EditorRepo& f) { f.client.rebaseSubtreesOnto({f.change("b")}, f.change("a")); }},
        {"newWorkingCopy", [](EditorRepo& f) { f.client.newWorkingCopy({"a", "b"}); }},
        {"createBookmark", [](EditorRepo& f) { f.client.createBookmark("new", "a"); }},
        {"renameBookmark", [](EditorRepo& f) { f.client.renameBookmark("b", "c"); }},
        {"deleteBookmark", [](EditorRepo& f) { f.client.deleteBookmark("b"); }},
        {"trackBookmark", [](EditorRepo& f) { f.client.trackBookmark("b", "origin"); }},
        {"abandonBookmarkCommit", [](EditorRepo& f) { f.client.abandonBookmarkCommit("b"); }},
        {"abandonBookmark", [](EditorRepo& f) { f.client.abandonBookmark("b"); }},
        {"rebaseBookmark", [](EditorRepo& f) { f.client.rebaseBookmark("b", "a"); }},
        {"fastForwardBookmarkToRemote", [](EditorRepo& f) { f.client.fastForwardBookmarkToRemote("a", "origin"); }},
        {"moveBookmark", [](EditorRepo& f) { f.client.moveBookmark("b", f.id("main"), true); }},
        {"syncBookmarkRebase", [](EditorRepo& f) { f.client.syncBookmarkRebase("b"); }},
        {"syncBookmarkMerge", [](EditorRepo& f) { f.client.syncBookmarkMerge("b"); }},
        {"describe", [](EditorRepo& f) { f.client.describe("a", "-described again", true); }},
        {"squashBookmarkToSingle", [](EditorRepo& f) { f.client.squashBookmarkToSingle("a"); }},
        // All of a described commit's files into another described commit: jj would ask how to
        // combine the two descriptions.
        {"moveFiles", [](EditorRepo& f) { f.client.moveFiles({"w1.txt", "w2.txt"}, "b"); }},
        {"pullFiles", [](EditorRepo& f) { f.client.pullFiles({"b.txt"}, "b"); }},
        {"splitByFiles", [](EditorRepo& f) { f.client.splitByFiles("@", {"w1.txt"}, false); }},
        {"undoLastOp", [](EditorRepo& f) { f.client.undoLastOp(); }},
        {"opRestore",
         [](EditorRepo& f) {
             f.repo.jj({"util", "snapshot"});
             const QString now = f.repo.operationId();
             TypedWorkCarry(f.client).opRestore(f.repo.jj({"op", "log", "--no-graph", "-T", "id ++ \"\\n\""}).split('\n').at(2), now);
         }},
        {"gitFetch", [](EditorRepo& f) { f.client.gitFetch(std::nullopt); }},
        {"gitPush", [](EditorRepo& f) { f.client.gitPush("b", std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRepo f{EditorRepo::Copy{}};
        EditorTrap trap;
        EXPECT_EQ(errorText([&] { c.call(f); }), "no error");
        EXPECT_EQ(trap.started(), "");
    }
}

TEST(NoEditor, TheTrapCatchesJJAskingForADescription)
{
    // The same trap, with a command that does ask, run through the gateway's own invocation:
    // proof that the table above would notice.
    EditorRepo f{EditorRepo::Copy{}};
    EditorTrap trap;
    EXPECT_NE(errorText([&] {
                  JJInvocation(f.client.repositoryPath()).run({"describe", "-r", "a"}, "probe");
              }),
              "no error");
    EXPECT_NE(trap.started(), "");
}
