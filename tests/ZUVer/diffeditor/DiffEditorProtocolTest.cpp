// Preparing a diff-editor session: the files it writes, the script that jj runs and the
// arguments that make jj run it.
#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using Selection = DiffEditorProtocol::HunkSelection;

namespace {

// Uses EXPECT because a fatal assertion cannot return from a function with a result; a file that
// does not open is reported and read as empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The session directory, from the program argument of the prepared arguments.
QString sessionDirectory(const DiffEditorProtocol::PreparedSession& session)
{
    // Strips the key and the surrounding quotes but undoes no TOML escapes, so it suits only
    // temporary paths without quotes or backslashes.
    QString program = session.toolArgs.at(1).mid(QString("merge-tools.Kelvo.program=").size());
    program = program.mid(1, program.size() - 2); // the TOML quotes
    return QFileInfo(program).absolutePath();
}

// One file that keeps its first and third hunk and one that keeps none; the empty optionals leave
// out the evidence.
const Selection sample{{{"src/a.txt", {0, 2}, std::nullopt, std::nullopt, std::nullopt},
                        {"b.txt", {}, std::nullopt, std::nullopt, std::nullopt}}};

} // namespace

// Follows one session from the files on disk through the arguments and the script to its removal.
TEST(DiffEditorProtocol, PreparesAPrivateSessionWithSelectionAndScript)
{
    const auto session =
        DiffEditorProtocol::prepare({"split", "-r", "abc"}, sample, "/opt/kelvo/KelvoDiffApply");
    const QString dir = sessionDirectory(session);
    EXPECT_TRUE(QFileInfo(dir).fileName().contains(
        QRegularExpression("^Kelvo-diff-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")))
        << dir.toStdString();
    EXPECT_EQ(QFileInfo(dir).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The mask covers the owner, user, group and other bits, so equality also proves that group
    // and others have no access. Qt reports the current user's rights in separate bits, hence both
    // the owner and the user flags.
    EXPECT_EQ(QFileInfo(dir).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                         QFileDevice::WriteUser | QFileDevice::ExeUser);
    // Hidden entries are included so that a leftover dot file would be noticed as well.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"bridge.sh", "selection.json"}));

    // The two settings come before the caller's command and the tool choice after it, so the
    // caller's own arguments stay together in their order.
    EXPECT_EQ(session.toolArgs,
              (QStringList{"--config", "merge-tools.Kelvo.program=\"" + dir + "/bridge.sh\"", "--config",
                           "merge-tools.Kelvo.edit-args=[\"$left\", \"$right\"]", "split", "-r", "abc",
                           "--tool", "Kelvo"}));
    // The key with its equals sign takes 28 characters and the list 19, which pins the exact
    // spelling, with the variables unexpanded.
    EXPECT_EQ(session.toolArgs.at(3).size(), 47);

    // With exec the helper takes the shell's place, so its exit status is what the script's caller
    // sees. The selection's path comes first, then the two directories passed to the script.
    EXPECT_EQ(readAll(dir + "/bridge.sh"), "#!/bin/sh\nexec '/opt/kelvo/KelvoDiffApply' '" +
                                               (dir + "/selection.json").toUtf8() + "' \"$1\" \"$2\"");
    // Read and execute for all, write for the owner; the directory above it still admits the owner
    // alone.
    EXPECT_EQ(QFileInfo(dir + "/bridge.sh").permissions() & 0x7777, QFileDevice::Permissions(0x7755));

    // Compact JSON with the two keys a reader relies on; ours adds no evidence when none was given.
    const QByteArray json = readAll(dir + "/selection.json");
    EXPECT_FALSE(json.contains('\n'));
    // Compared as parsed objects because the order of keys carries no meaning; the second file's
    // keys are swapped here.
    EXPECT_EQ(QJsonDocument::fromJson(json).object(),
              QJsonDocument::fromJson(R"({"files":[{"keepHunkOrdinals":[0,2],"path":"src/a.txt"},
                                          {"path":"b.txt","keepHunkOrdinals":[]}]})")
                  .object());
    EXPECT_EQ(Selection::fromJson(json), sample);

    session.cleanup();
    EXPECT_FALSE(QFileInfo::exists(dir));
    // A second cleanup must be harmless, when the directory is already gone.
    session.cleanup();
}

TEST(DiffEditorProtocol, EmptyCommandAndSelectionStillMakeASession)
{
    const auto session = DiffEditorProtocol::prepare({}, Selection{}, "/x");
    // Two settings of two arguments each, plus the two that choose the tool; an empty command adds
    // nothing between them.
    EXPECT_EQ(session.toolArgs.size(), 6);
    EXPECT_EQ(session.toolArgs.mid(4), (QStringList{"--tool", "Kelvo"}));
    EXPECT_EQ(readAll(sessionDirectory(session) + "/selection.json"), R"({"files":[]})");
    session.cleanup();
}

TEST(DiffEditorProtocol, ScriptPassesAwkwardPathsAsSingleArguments)
{
    // A stand-in helper that prints each argument on its own line.
    QTemporaryDir dir;
    // A single quote, double quotes, blanks and a dollar sign in one name: the script must pass it
    // on literally, without splitting it or expanding the variable.
    const QString helper = dir.filePath("it's a \"helper\" $HOME");
    QFile file(helper);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One line per argument, so an argument that was split or joined on the way changes the
    // output.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    file.close();
    // A file created through QFile is not executable, and the script could not exec the helper
    // without this.
    QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const auto session = DiffEditorProtocol::prepare({}, Selection{}, helper);
    const QString script = sessionDirectory(session) + "/bridge.sh";
    const RunResult r = run(script, {"/tmp/left dir", "/tmp/it's right"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, sessionDirectory(session) + "/selection.json\n/tmp/left dir\n/tmp/it's right\n");
    session.cleanup();
}

TEST(DiffEditorProtocol, QuotingForShellAndToml)
{
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the quoting reopened: 'a' then \' then 'b c'.
    EXPECT_EQ(DiffEditorProtocol::shellQuoted("a'b c"), "'a'\\''b c'");
    // Quotes and backslashes gain a backslash, and the line break becomes the two characters \n,
    // which keeps the value on one line.
    EXPECT_EQ(DiffEditorProtocol::tomlQuoted("/t/a \"b\"\\c\n"), "\"/t/a \\\"b\\\"\\\\c\\n\"");
}

// Fills the optional evidence that the sample leaves empty. The hunk is consistent: its context
// line and removed line make two old lines, the context line alone one new line.
TEST(DiffEditorProtocol, SelectionWithEvidenceRoundTrips)
{
    Selection selection{{{"f",
                          {1},
                          std::vector<Selection::Hunk>{{3, 2, 3, 1, "@@ -3,2 +3,1 @@ fn", {" a", "-b"}}},
                          QString("M"),
                          false}}};
    EXPECT_EQ(Selection::fromJson(selection.toJson()), selection);
    // The ordinals are required, unlike the evidence: a missing list is an error and is not read
    // as keeping nothing.
    EXPECT_THROW(Selection::fromJson(R"({"files":[{"path":"f"}]})"), DiffEditorProtocol::Error);
    EXPECT_THROW(Selection::fromJson(R"({"files":[{"path":"f","keepHunkOrdinals":[0.5]}]})"),
                 DiffEditorProtocol::Error);
    EXPECT_THROW(Selection::fromJson(R"([])"), DiffEditorProtocol::Error);
}

TEST(DiffEditorProtocol, MalformedSelectionSaysWhatIsWrongAndWhere)
{
    // Well formed except for newCount, which is the text "1" and not a number; the reader must
    // refuse it without converting it.
    const QByteArray hunk = R"("hunks":[{"oldStart":1,"oldCount":1,"newStart":1,"newCount":"1","header":"@@","lines":[]}])";
    struct Case {
        const char* name;
        QByteArray json;
        QString message; // the start of the error's text
    };
    // Messages give the path to the offending value with indexes from zero: in [0,0.5] the second
    // ordinal is wrong, so the path ends in keepHunkOrdinals[1].
    const Case cases[] = {
        {"not JSON", "{\"files\": [", "not JSON ("},
        {"array at the top", "[]", "expected an object, found an array."},
        {"no files", "{}", "key \"files\" is missing."},
        {"no ordinals", R"({"files":[{"path":"f"}]})", "key \"files[0].keepHunkOrdinals\" is missing."},
        {"fractional ordinal", R"({"files":[{"path":"f","keepHunkOrdinals":[0,0.5]}]})",
         "key \"files[0].keepHunkOrdinals[1]\": expected an integer, found the number 0.5."},
        {"hunk count as text", R"({"files":[{"path":"f","keepHunkOrdinals":[],)" + hunk + "}]}",
         "key \"files[0].hunks[0].newCount\": expected an integer, found a string."},
        {"line not text", R"({"files":[{"path":"f","keepHunkOrdinals":[],"hunks":[{"oldStart":1,"oldCount":1,)"
                          R"("newStart":1,"newCount":1,"header":"@@","lines":[" a",3]}]}]})",
         "key \"files[0].hunks[0].lines[1]\": expected a string, found the number 3."},
        {"binary flag as text", R"({"files":[{"path":"f","keepHunkOrdinals":[],"isBinary":"no"}]})",
         "key \"files[0].isBinary\": expected a boolean, found a string."},
    };
    const QString prefix = "The hunk selection is malformed: ";
    for (const Case& c : cases) {
        try {
            Selection::fromJson(c.json);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const DiffEditorProtocol::Error& error) {
            // Only the start is compared, because the text after "not JSON (" is not fixed by the
            // table.
            EXPECT_TRUE(error.message().startsWith(prefix + c.message)) << c.name << ": " << error.message().toStdString();
        }
    }
}
