// The direct reader of commit lines must never disagree with the keyed decoder: every line it
// accepts decodes to the same record there, and every other line is left to the keyed decoder.
#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/gateway/internal/StateLogStream.h"
#include "ZUVer/records/JJTemplateBuilder.h"

#include "GatewayTestSupport.h"
#include "support/TestRepo.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::TestRepo;

namespace {

// The keyed decoder's record of one line, or nothing where it fails.
std::optional<JJCommit> keyedDecoding(const QByteArray& line)
{
    try {
        if (ProcessExecutor::decodeStrictUtf8(line).isEmpty())
            return std::nullopt;
        return JJCommit::fromJson(parseJsonValue(line));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// jj's own lines: a pushed and tracked bookmark, a local one, a description with a quote, a
// tab, a line feed and non-ASCII text, and a working copy with changed files.
QList<QByteArray> jjLines()
{
    TestRepo repo(TestRepo::Remote::Origin);
    repo.commit("base", {{"a.txt", "a\n"}});
    repo.createBookmark("main");
    repo.push("main");
    repo.commit("Fix \"quoted\"\tthing\n\nDétails ✓", {{"b.txt", "b\n"}});
    repo.createBookmark("feat/x");
    repo.writeFile("c.txt", "c\n");
    repo.writeFile("a.txt", "changed\n");
    repo.jj({"util", "snapshot"});
    const ProcessResult r = JJInvocation(repo.root())
                                .run({"log", "--no-graph", "--ignore-working-copy", "-T",
                                      JJTemplateBuilder::commitTemplate, "-r", "::"},
                                     "test");
    QList<QByteArray> lines = r.standardOutputData.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

TEST(JJCommitLineDecoding, JJsOwnLinesAreReadDirectlyToTheKeyedRecord)
{
    const QList<QByteArray> lines = jjLines();
    ASSERT_GE(lines.size(), 4);
    bool sawRemote = false;
    bool sawChangedFiles = false;
    for (const QByteArray& line : lines) {
        const std::optional<JJCommit> direct = JJCommit::fromJsonLine(line);
        ASSERT_TRUE(direct.has_value()) << line.toStdString();
        EXPECT_EQ(*direct, keyedDecoding(line)) << line.toStdString();
        sawRemote |= std::any_of(direct->remoteBookmarks.begin(), direct->remoteBookmarks.end(),
                                 [](const JJCommitRef& r) { return r.trackingTarget.has_value(); });
        sawChangedFiles |= !direct->changedFiles.isEmpty();
    }
    EXPECT_TRUE(sawRemote);
    EXPECT_TRUE(sawChangedFiles);
}

TEST(JJCommitLineDecoding, OtherShapesAreLeftToTheKeyedDecoder)
{
    const QByteArray good = jjLines().first();
    const auto with = [&](const char* from, const char* to) {
        QByteArray line = good;
        EXPECT_TRUE(line.contains(from)) << from;
        return line.replace(from, to);
    };
    struct Case {
        const char* name;
        QByteArray line;
    };
    const Case cases[] = {
        {"unknown key", with("{\"commit_id\"", "{\"x\":1,\"commit_id\"")},
        {"key given twice", with("{\"commit_id\"", "{\"empty\":true,\"commit_id\"")},
        {"\\u escape", with("\"description\":\"", "\"description\":\"\\u0041")},
        {"line count", with("\"changed_files\":[", "\"changed_files\":[{\"path\":\"p\",\"status\":\"M\",\"lines_added\":1}")},
        {"missing key", with("\"conflict\":false,", "")},
        {"null where required", with("\"conflict\":false", "\"conflict\":null")},
        {"leading blank", " " + good},
        {"byte order mark", "\xEF\xBB\xBF" + good},
        {"invalid UTF-8", with("\"description\":\"", "\"description\":\"\xff")},
        {"trailing garbage", good + "x"},
        {"not an object", "[" + good + "]"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(JJCommit::fromJsonLine(c.line).has_value()) << c.name;
}

TEST(JJCommitLineDecoding, NoDamagedLineReadsOtherwiseThanTheKeyedDecoderReadsIt)
{
    const QList<QByteArray> lines = jjLines();
    QRandomGenerator random(20261212);
    const QByteArray pieces[] = {"{", "}", "[", "]", "\"", ",", ":", "\\", "\\u00e9", "null", "true", "1", " ",
                                 "\xff", "\xc3\xa9", "\"x\":", "\"name\":\"n\"", "\"remote\":null", "\\n"};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray line = lines[random.bounded(lines.size())];
        for (int edits = 1 + random.bounded(2); edits > 0; --edits) {
            const qsizetype at = random.bounded(line.size());
            const QByteArray& piece = pieces[random.bounded(int(std::size(pieces)))];
            switch (random.bounded(3)) {
            case 0:
                line.remove(at, 1 + random.bounded(4));
                break;
            case 1:
                line.insert(at, piece);
                break;
            default:
                line.replace(at, 1, piece);
            }
        }
        const std::optional<JJCommit> direct = JJCommit::fromJsonLine(line);
        if (!direct)
            continue;
        ++accepted;
        EXPECT_EQ(direct, keyedDecoding(line)) << line.toStdString();
    }
    // Some damage (inside a description, say) leaves a well-formed line.
    EXPECT_GT(accepted, 100);
}

TEST(JJCommitLineDecoding, AKnownCommitsRecordIsReadOverTheEarlierRecord)
{
    // An earlier read's record, then the same commit printed as a known record at a later
    // operation: bookmarked, immutable, and the working copy with a changed file.
    const QList<QByteArray> lines = jjLines();
    const JJCommit earlierRecord = *JJCommit::fromJsonLine(lines.first());
    const QString held = earlierRecord.commitID;
    const QString other = QString(held).replace(0, 4, held.startsWith("ffff") ? "0000" : "ffff");
    const auto earlier = std::make_shared<const CommitsByID>(std::vector<std::vector<JJCommit>>{{earlierRecord}});
    const std::string_view markText = JJTemplateBuilder::knownRecordMark;
    const QByteArray mark(markText.data(), qsizetype(markText.size()));
    const auto known = [&](const QString& id, const QByteArray& fields) {
        return "{\"commit_id\":\"" + id.toUtf8() + "\"" + mark + fields + "}";
    };
    const QByteArray fields = R"(,"immutable":true,"local_bookmarks":[{"name":"x","target":[")" + held.toUtf8()
                              + R"("]}],"remote_bookmarks":[],"working_copy":true,)"
                              + R"("changed_files":[{"path":"f","status":"M"}])";

    bool unknown = true;
    const std::optional<JJCommit> read = JJCommit::fromKnownJsonLine(known(held, fields), *earlier, unknown);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(unknown);
    JJCommit expected = earlierRecord;
    expected.immutable = true;
    expected.localBookmarks = {JJCommitRef{"x", std::nullopt, {held}, std::nullopt}};
    expected.remoteBookmarks = {};
    expected.workingCopy = true;
    expected.changedFiles = {ChangedFile{"f", "M", std::nullopt, std::nullopt}};
    EXPECT_EQ(*read, expected);
    // A field of the operation left out has its usual value: here, every one of them.
    JJCommit usual = earlierRecord;
    usual.immutable = false;
    usual.localBookmarks = {};
    usual.remoteBookmarks = {};
    usual.workingCopy = false;
    usual.changedFiles = {};
    EXPECT_EQ(JJCommit::fromKnownJsonLine(known(held, {}), *earlier, unknown), usual);

    // A commit the earlier records do not hold, and lines of other shapes.
    EXPECT_FALSE(JJCommit::fromKnownJsonLine(known(other, fields), *earlier, unknown).has_value());
    EXPECT_TRUE(unknown);
    struct Case {
        const char* name;
        QByteArray line;
    };
    const Case cases[] = {
        {"a whole record", lines.first()},
        {"not known", known(held, fields).replace("\"known\":true", "\"known\":false")},
        {"a field given twice", known(held, fields + ",\"working_copy\":true")},
        {"a field of the commit", known(held, fields + ",\"description\":\"d\"")},
        {"trailing garbage", known(held, fields) + "x"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(JJCommit::fromKnownJsonLine(c.line, *earlier, unknown).has_value()) << c.name;
        EXPECT_FALSE(unknown) << c.name;
    }
    EXPECT_FALSE(JJCommit::isKnownJsonLine(lines.first()));

    // In a state log: a known record of a commit the earlier records lack leaves the log
    // incomplete, and says so.
    for (const QString& id : {held, other}) {
        StateLogStream stream({}, JJTemplateBuilder::stateRecordEnd, QtFuture::makeReadyFuture(earlier));
        stream.take(known(id, fields) + JJTemplateBuilder::stateRecordEnd + lines.last()
                    + JJTemplateBuilder::stateRecordEnd);
        const StateLogStream::Log log = stream.finish();
        EXPECT_EQ(log.namedUnknownCommit, id == other);
        if (id == held) {
            EXPECT_EQ(std::vector<JJCommit>(log.commits.begin(), log.commits.end()),
                      std::vector<JJCommit>({expected, *JJCommit::fromJsonLine(lines.last())}));
        }
    }
}
