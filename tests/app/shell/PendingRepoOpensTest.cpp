/*
 * Feeds command lines and links to PendingRepoOpens and checks which folders it queues and what it
 * prints on standard error. The command line tests build a folder tree with Scratch; the table and
 * home folder tests then go through ingest, which runs a new PendingRepoOpens under a
 * StderrCapture and returns queue and error lines as an Outcome. The link test needs no folders,
 * since path() works on the URL alone.
 */
#include "app/shell/PendingRepoOpens.h"

#include "support/StderrCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kelvo;
using test::StderrCapture;

namespace {

// A folder to start from: r is a repository (r/.jj) with a subfolder, plain is a folder outside any
// repository with a file in it, and link leads into r/sub. jj itself is not needed: a repository
// root is found by its ".jj" entry alone.
struct Scratch {
    QTemporaryDir dir;
    QString root;

    // The root is made canonical because expected paths are built from it and compared as text
    // with queued paths, in which links are resolved.
    Scratch()
    {
        root = QFileInfo(dir.path()).canonicalFilePath();
        QDir(root).mkpath(QStringLiteral("r/.jj"));
        QDir(root).mkpath(QStringLiteral("r/sub"));
        QDir(root).mkpath(QStringLiteral("plain"));
        // A folder really named "--" lets the "--repo --" case end in the queue rather than in a
        // "no such directory" line.
        QDir(root).mkpath(QStringLiteral("--"));
        QFile file(root + QStringLiteral("/plain/file.txt"));
        file.open(QIODevice::WriteOnly);
        QFile::link(root + QStringLiteral("/r/sub"), root + QStringLiteral("/link"));
    }
};

struct Outcome {
    QStringList queue;
    QStringList errors;
};

// Takes the arguments without the program name, which it puts in front itself; `from` is the
// folder that relative paths start at.
Outcome ingest(const QStringList& arguments, const QString& from)
{
    PendingRepoOpens opens;
    StderrCapture capture;
    opens.ingestCommandLineArguments(QStringList{QStringLiteral("kelvo")} + arguments, from);
    // The traces of queued paths start with "[launcher] ", so this prefix keeps them out of the
    // errors.
    const QStringList errors = capture.lines(QStringLiteral("kelvo: "));
    // These checks hold for a new object whose queue nobody has taken: one path queued and one
    // refused gives generation 1, a queue of 1 and a refused count of 1. After takePaths() the
    // queue is empty while hasExternalOpen() stays true.
    EXPECT_EQ(opens.generation(), quint64(opens.paths().size()));
    EXPECT_EQ(opens.hasExternalOpen(), !opens.paths().isEmpty());
    EXPECT_EQ(opens.refusedCount(), errors.size());
    return {opens.paths(), errors};
}

} // namespace

TEST(PendingRepoOpens, CommandLineGivesTheQueueAndTheErrorLines)
{
    Scratch s;
    const QString r = s.root + "/r";
    // The slashes are encoded too, as %2F, so the whole path travels as one query value.
    const QString percentEncoded = QString::fromLatin1(QUrl::toPercentEncoding(r + "/sub"));
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList queue;  // relative to the scratch folder
        QStringList errors; // "%1" is the scratch folder
    };
    // In the capitals case r begins with "/", so the link has three slashes and an empty host, and
    // the folder is the URL's own path.
    const Case cases[] = {
        {"unknown option, subfolder, then a dash path", {"-X", "r/sub", "--", "-R"}, {"r"},
         {"kelvo: cannot open %1/-R: no such directory"}},
        {"-R without a value queues nothing", {"-R"}, {}, {}},
        {"--repo takes the next argument whatever it is", {"--repo", "--", "plain"}, {"--", "plain"}, {}},
        {"after -- every argument is a path", {"--", "-R", "plain"}, {"plain"},
         {"kelvo: cannot open %1/-R: no such directory"}},
        {"an unknown option never takes the next argument", {"-X", "plain"}, {"plain"}, {}},
        {"--repo= with a subfolder", {"--repo=r/sub"}, {"r"}, {}},
        {"--repo= with nothing is the starting folder", {"--repo="}, {""}, {}},
        {"the same repository twice stays twice", {"r", "r/sub"}, {"r", "r"}, {}},
        {"a link leads to the repository it points into", {"link"}, {"r"}, {}},
        {"dot segments are removed", {"r/sub/../sub/./"}, {"r"}, {}},
        {"a folder outside any repository is queued as it is", {"plain"}, {"plain"}, {}},
        {"a file outside any repository is refused", {"plain/file.txt"}, {},
         {"kelvo: cannot open %1/plain/file.txt: not a directory"}},
        {"a missing folder is refused", {"nowhere"}, {}, {"kelvo: cannot open %1/nowhere: no such directory"}},
        {"an absolute path", {s.root + "/r/sub"}, {"r"}, {}},
        {"a kelvo link with a path item", {"kelvo://open?path=" + percentEncoded}, {"r"}, {}},
        {"a kelvo link in capitals with its own path", {"KELVO://" + r + "/sub"}, {"r"}, {}},
        {"a file link", {QUrl::fromLocalFile(r + "/sub").toString()}, {"r"}, {}},
        {"a kelvo link that names nothing", {"kelvo://open"}, {}, {"kelvo: cannot open kelvo://open: the link names no folder"}},
        {"a kelvo link with a relative path", {"kelvo:r/sub"}, {},
         {"kelvo: cannot open kelvo:r/sub: the link's path is not absolute"}},
        {"a kelvo link to a missing folder", {"kelvo:" + s.root + "/gone"}, {},
         {"kelvo: cannot open %1/gone: no such directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = ingest(c.arguments, s.root);
        QStringList queue;
        // An empty entry means the scratch folder itself, without the trailing slash that joining
        // would leave.
        for (const QString& path : c.queue)
            queue << (path.isEmpty() ? s.root : s.root + "/" + path);
        EXPECT_EQ(outcome.queue, queue);
        QStringList errors;
        // QString::arg() warns when its text has no place marker, so lines without "%1" are taken
        // as they are.
        for (const QString& error : c.errors)
            errors << (error.contains("%1") ? error.arg(s.root) : error);
        EXPECT_EQ(outcome.errors, errors);
    }
}

TEST(PendingRepoOpens, TildeStandsForTheHomeFolder)
{
    Scratch s;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", s.root.toUtf8());
    // Starting at "/" shows that the tilde is expanded: taken as a plain name, "~/r/sub" would be
    // looked for at "/~/r/sub".
    const Outcome outcome = ingest({"~/r/sub", "~"}, QStringLiteral("/"));
    // HOME belongs to the whole process, so it is put back before the checks.
    qputenv("HOME", savedHome);
    EXPECT_EQ(outcome.queue, (QStringList{s.root + "/r", s.root}));
    EXPECT_TRUE(outcome.errors.isEmpty());
}

TEST(PendingRepoOpens, EveryQueuedPathIsTracedAndRaisesTheGeneration)
{
    Scratch s;
    PendingRepoOpens opens;
    QList<quint64> generations;
    QObject::connect(&opens, &PendingRepoOpens::generationChanged, [&](quint64 g) { generations << g; });
    StderrCapture capture;
    opens.ingestCommandLineArguments({"kelvo", "r", "plain"}, s.root);
    EXPECT_EQ(capture.lines("[launcher] "),
              (QStringList{"[launcher] PendingRepoOpens.enqueue path=" + s.root + "/r queue=1",
                           "[launcher] PendingRepoOpens.enqueue path=" + s.root + "/plain queue=2"}));
    // The signal comes once for each path, not once for each command line.
    EXPECT_EQ(generations, (QList<quint64>{1, 2}));
    EXPECT_EQ(opens.takePaths(), (QStringList{s.root + "/r", s.root + "/plain"}));
    EXPECT_TRUE(opens.paths().isEmpty());
    EXPECT_TRUE(opens.hasExternalOpen());
}

// A non-empty "path" item, spelled in lower case, wins over the URL's own path, and the first such
// item decides: "/b" before "/c", while an empty first one falls back to "/a". A relative path is
// returned unchanged; ingesting it is what refuses it.
TEST(PendingRepoOpens, PathALinkNames)
{
    struct Case {
        const char* url;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"kelvo://open?path=%2Fhome%2Fme%2Frepo", "/home/me/repo"},
        {"KELVO:///home/me/repo", "/home/me/repo"},
        {"kelvo://open", std::nullopt},
        {"kelvo:///", std::nullopt},
        {"kelvo://host?path=", std::nullopt},
        {"kelvo:/a?Path=/x", "/a"},
        {"kelvo:/a?path=/b&path=/c", "/b"},
        {"kelvo:/a?path=&path=/c", "/a"},
        {"kelvo:/a%20b", "/a b"},
        {"kelvo:relative", "relative"},
        {"file:///home/me/repo/src/main.c", "/home/me/repo/src/main.c"},
        {"https://example.com/home/me/repo", std::nullopt},
        {"/home/me/repo", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PendingRepoOpens::path(QUrl(QString::fromUtf8(c.url))), c.path);
    }
}
