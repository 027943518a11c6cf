/*
 * Checks how jj's JSON lines become commit, changed-file, workspace and operation records, and
 * what those records derive from their fields: summaries, labels, short IDs, instants and
 * versions. The commitLine fixture serves two tests: one decodes it whole, the other edits a copy
 * by text replacement to provoke errors, so a change to the fixture must suit both. A single test
 * runs real jj, which ties the keys the templates write to the keys the decoders read. The others
 * work on values built in memory and need no repository.
 */
#include "ZUVer/records/JJRecords.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/records/JJTemplateBuilder.h"

#include "GatewayTestSupport.h"
#include "support/TestRepo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::StderrCapture;
using kelvo::test::TestRepo;

namespace {

// Text that is not a JSON object gives an empty object here rather than an error, so a typo in a
// fixture shows up later as a missing key.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// One commit with the irregular shapes a decoder has to accept: a null inside a target list, a
// target that is a string, null or absent, an empty tracking_target, and unknown "extra" keys at
// two levels. In these raw strings \n stays a JSON escape, so the whole literal is still one line.
// The failure cases search for exact pieces of it, so spacing and key order matter.
const char* commitLine =
    R"({"commit_id":"c1","change_id":"k1","parents":["p1","p2"],"description":"  Fix build\nDetails",)"
    R"("author":{"name":"A","email":"a@x","timestamp":"2024-03-01T09:00:00+01:00"},)"
    R"("committer":{"name":"C","email":"c@x","timestamp":"2024-03-01T09:00:00Z","extra":1},)"
    R"("conflict":false,"empty":true,"immutable":false,)"
    R"("local_bookmarks":[{"name":"main","target":["a",null,"b"]},{"name":"feat","target":["c1"]}],)"
    R"("remote_bookmarks":[{"name":"main","remote":"origin","target":["c1"],"tracking_target":[]},)"
    R"({"name":"main","remote":"git","target":"oops"},{"name":"feat","remote":"upstream","target":null},)"
    R"({"name":"docs","remote":"origin"}],)"
    R"("working_copy":true,"changed_files":[{"path":"f","status":"M"}],"extra":[1]})";

} // namespace

// The sizes pin the templates character for character, so even a changed space fails here.
// Thirteen line breaks and no trailing one make commitTemplate fourteen lines long.
TEST(JJRecords, TemplatesHaveTheirExactLengthsAndLines)
{
    EXPECT_EQ(JJTemplateBuilder::commitTemplate.size(), 854);
    EXPECT_EQ(JJTemplateBuilder::commitTemplate.count(u'\n'), 13);
    EXPECT_EQ(JJTemplateBuilder::changedFilesTemplate.size(), 285);
    EXPECT_EQ(JJTemplateBuilder::opTemplate.size(), 156);
    EXPECT_EQ(JJTemplateBuilder::opTemplate.count(u'\n'), 3);
    EXPECT_FALSE(JJTemplateBuilder::commitTemplate.endsWith(u'\n'));
    EXPECT_EQ(JJClient::workspaceTemplate.size(), 191);
}

TEST(JJRecords, CommitLineDecodesWithReferenceTargetRules)
{
    const JJCommit c = JJCommit::fromJson(json(commitLine));
    EXPECT_EQ(c.parents, QStringList({"p1", "p2"}));
    // 09:00 at +01:00 is 08:00 UTC; the comparison is between instants, not between the written
    // offsets.
    EXPECT_EQ(c.author.date(), QDateTime::fromString("2024-03-01T08:00:00Z", Qt::ISODate));
    EXPECT_TRUE(c.empty);
    EXPECT_TRUE(c.workingCopy);
    ASSERT_EQ(c.localBookmarks.size(), 2);
    EXPECT_TRUE(c.localBookmarks[0].isLocal());
    EXPECT_EQ(c.localBookmarks[0].target, QStringList({"a", "b"}));
    // An absent tracking_target stays nullopt, while the empty list on the next line stays an
    // empty list; code that merges the two loses the difference.
    EXPECT_EQ(c.localBookmarks[0].trackingTarget, std::nullopt);
    EXPECT_EQ(c.remoteBookmarks[0].trackingTarget, std::optional<QStringList>(QStringList()));
    // A target that is a string, null or missing decodes to an empty list instead of failing the
    // whole commit.
    EXPECT_EQ(c.remoteBookmarks[1].target, QStringList());
    EXPECT_EQ(c.remoteBookmarks[2].target, QStringList());
    EXPECT_EQ(c.remoteBookmarks[3].target, QStringList());
    EXPECT_EQ(c.changedFiles, QList<ChangedFile>({ChangedFile{"f", "M", std::nullopt, std::nullopt}}));
    EXPECT_EQ(c.summary(), "Fix build");
    // A remote bookmark gets a name@remote label only when no local bookmark has its name:
    // main@origin, main@git and feat@upstream drop out, docs@origin stays. The labels come back
    // sorted, not in the order jj listed them.
    EXPECT_EQ(c.bookmarkLabels(), QStringList({"docs@origin", "feat", "main"}));
    // Excluding main removes the local label without bringing main@origin back in its place.
    EXPECT_EQ(c.bookmarkLabels({"main"}), QStringList({"docs@origin", "feat"}));
    EXPECT_EQ(c.remoteBookmarks[0].id(), "mainorigin");
    // A stored copy decodes to the same commit.
    EXPECT_EQ(JJCommit::fromJson(c.toJson()), c);
}

TEST(JJRecords, DecodingFailuresNameTheKey)
{
    struct Case {
        const char* name;
        QString from;
        QString to;
        QString detail;
    };
    const Case cases[] = {
        {"missing changed_files", R"(,"changed_files":[{"path":"f","status":"M"}])", "",
         "missing key `changed_files` at <root>"},
        {"conflict null", R"("conflict":false)", R"("conflict":null)", "value missing (expected Bool) at conflict"},
        {"author without name", R"({"name":"A",)", "{", "missing key `name` at author"},
        {"parent not a string", R"(["p1","p2"])", R"(["p1",2])",
         "type mismatch (expected String) at parents.Index 1: Expected to decode String but found a number instead."},
        {"changed file without status", R"("status":"M")", R"("x":"M")", "missing key `status` at changed_files.Index 0"},
    };
    for (const Case& c : cases) {
        QString line = QString::fromUtf8(commitLine);
        // Guards the replacement below: if the fixture no longer holds the piece, indexOf gives -1
        // and there is nothing valid to replace.
        ASSERT_TRUE(line.contains(c.from)) << c.name;
        line.replace(line.indexOf(c.from), c.from.size(), c.to);
        try {
            JJCommit::fromJson(QJsonDocument::fromJson(line.toUtf8()).object());
            // Reached only when decoding did not throw, which is itself the failure.
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& e) {
            // The text carries the path to the bad value, with list positions counted from zero:
            // turning "p2" into 2 is reported at parents.Index 1.
            EXPECT_EQ(e.describe(), c.detail) << c.name;
        }
    }
}

TEST(JJRecords, OptionalFieldsOfSmallRecords)
{
    EXPECT_EQ(ChangedFile::fromJson(json(R"({"path":"p","status":"A","lines_added":3,"lines_removed":null})")),
              (ChangedFile{"p", "A", 3, std::nullopt}));
    EXPECT_EQ(JJWorkspace::fromJson(json(R"({"name":"w","root":null,"commit_id":"c","change_id":"k"})")),
              (JJWorkspace{"w", std::nullopt, "c", "k"}));
    // Null and absent are fine for optional fields, but a changed file without its path must
    // throw.
    EXPECT_THROW(ChangedFile::fromJson(json(R"({"status":"A"})")), DecodingError);
    const JJOp op = JJOp::fromJson(json(R"({"op_id":"0123456789abcdef","description":"d","start_time":"t"})"));
    EXPECT_EQ(op.shortOpID(), "0123456789ab");
    EXPECT_EQ(JJOp::fromJson(op.toJson()), op);
    // date() takes neither fractional seconds nor a space in place of the T; both give nullopt
    // rather than a rounded or guessed time.
    EXPECT_EQ(JJSignature({"n", "e", "2024-03-01T09:00:00.5Z"}).date(), std::nullopt);
    EXPECT_EQ(JJSignature({"n", "e", "2024-03-01 09:00:00"}).date(), std::nullopt);
}

// Instants are milliseconds since the epoch in UTC, so a positive offset is subtracted and a
// negative one added. 23:59:59 at -05:30 on 29 February 2024 becomes 05:29:59 on 1 March. Zero is
// a real answer, which is why unreadable text has to give nullopt.
TEST(JJRecords, SignatureInstantReadsEachOffset)
{
    const struct {
        QString timestamp;
        std::optional<qint64> expected;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-03-01T10:30:00+02:00", QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC).toMSecsSinceEpoch()},
        {"2024-02-29T23:59:59-05:30", QDateTime(QDate(2024, 3, 1), QTime(5, 29, 59), Qt::UTC).toMSecsSinceEpoch()},
        {"1969-12-31T23:00:00-01:00", 0},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JJSignature({"n", "e", c.timestamp}).instant(), c.expected) << c.timestamp.toStdString();
}

TEST(JJRecords, SummaryAndShortIDs)
{
    struct Case {
        QString description;
        QString summary;
    };
    // The summary is cut at the first line feed and trimmed afterwards: trimming first would turn
    // "\nlater" into "later" instead of an empty summary. A carriage return with its line feed
    // does not count as the end of the line, so the cut in the last case comes at the second
    // break.
    const Case cases[] = {
        {"  Fix build\nDetails", "Fix build"},
        {"\nlater", ""},
        {"\tone line\t", "one line"},
        {"first\r\nstill first\nsecond", "first\r\nstill first"},
    };
    for (const Case& c : cases) {
        JJCommit commit;
        commit.description = c.description;
        EXPECT_EQ(commit.summary(), c.summary) << c.description.toStdString();
    }
    JJCommit commit;
    commit.changeID = QString(32, 'k');
    commit.commitID = "abcde";
    EXPECT_EQ(commit.shortChangeID().size(), 12);
    // An ID shorter than twelve characters comes back whole, without padding.
    EXPECT_EQ(commit.shortCommitID(), "abcde");
}

TEST(JJRecords, VersionParsingAndSupport)
{
    struct Case {
        QString output;
        std::optional<JJVersion> version;
    };
    // An optional leading "jj " and surrounding white space are dropped, and what remains is kept
    // as the version's text. A missing patch number counts as 0, a suffix such as -dev does not
    // disturb the numbers, and an empty part is skipped, so "0..39.1" reads as 0, 39, 1. Other
    // words before the number, or no dot at all, give nullopt.
    const Case cases[] = {
        {"jj 0.39.0\n", JJVersion{0, 39, 0, "0.39.0"}},
        {"jj 0.40.0-dev", JJVersion{0, 40, 0, "0.40.0-dev"}},
        {"1.2", JJVersion{1, 2, 0, "1.2"}},
        {"jj 0.39", JJVersion{0, 39, 0, "0.39"}},
        {"0..39.1", JJVersion{0, 39, 1, "0..39.1"}},
        {"jj version 0.39.0", std::nullopt},
        {"nodot", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JJVersion::parsing(c.output), c.version) << c.output.toStdString();
    EXPECT_FALSE((JJVersion{0, 38, 9, "0.38.9"}).isSupported());
    EXPECT_TRUE((JJVersion{0, 39, 0, "0.39.0"}).isSupported());
    EXPECT_TRUE((JJVersion{1, 0, 0, "1.0.0"}).isSupported());
    const JJVersion a{0, 40, 0, "0.40.0"};
    const JJVersion b{0, 40, 0, "0.40.0-dev"};
    // Equality includes the text, ordering looks at the numbers alone. Two versions can therefore
    // be unequal with neither less than the other, so test the order, not equality, to compare
    // releases.
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
}

TEST(JJRecords, RealJJOutputDecodesUnderTheTemplates)
{
    TestRepo repo;
    repo.commit("first\n\nbody", {{"a.txt", "1\n"}});
    repo.writeFile("b.txt", "2\n");
    const JJInvocation jj(repo.root());
    const ProcessResult r =
        jj.run({"log", "--no-graph", "-T", JJTemplateBuilder::commitTemplate, "-r", "@ | @-"}, "t");
    const auto commits = JJInvocation::parseNDJSON<JJCommit>(r.standardOutputData, "log");
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_TRUE(commits[0].workingCopy);
    // b.txt was never committed by the test; it appears because jj snapshots the working copy when
    // the log command runs. The line counts stay nullopt.
    EXPECT_EQ(commits[0].changedFiles, QList<ChangedFile>({ChangedFile{"b.txt", "A", std::nullopt, std::nullopt}}));
    EXPECT_EQ(commits[1].description, "first\n\nbody\n");
    EXPECT_EQ(commits[1].author.name, "Kelvo Test");
    EXPECT_TRUE(commits[1].author.date().has_value());
    EXPECT_EQ(commits[0].parents, QStringList({commits[1].commitID}));

    const ProcessResult ops =
        jj.run({"op", "log", "--no-graph", "--limit", "2", "-T", JJTemplateBuilder::opTemplate}, "t");
    EXPECT_EQ(JJInvocation::parseNDJSON<JJOp>(ops.standardOutputData, "op log").size(), 2u);
}

TEST(JJRecords, MissingParentRevsetNamesOnlyParentsOutsideTheList)
{
    JJCommit a;
    a.commitID = "A";
    a.parents = {"B"};
    JJCommit b;
    b.commitID = "B";
    b.parents = {"C"};
    // B is a parent of A but is in the list itself, so only C is asked for.
    EXPECT_EQ(JJClient::missingParentRevset({a, b}), std::optional<QString>("commit_id(\"C\")"));
    b.parents = {};
    EXPECT_EQ(JJClient::missingParentRevset({a, b}), std::nullopt);
    a.parents = {"Z", "D", "Z"};
    // Repeated parents are named once and in sorted order, so Z, D, Z gives D and then Z, and the
    // revset text does not depend on the order of the parents.
    EXPECT_EQ(JJClient::missingParentRevset({a, b}), std::optional<QString>("commit_id(\"D\") | commit_id(\"Z\")"));
}
