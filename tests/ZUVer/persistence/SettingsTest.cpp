/*
 * Checks how bookmark settings, saved configurations, routing rules and the settings document are
 * decoded and encoded, how glob patterns match paths, and how the store reads, replaces and keeps
 * its file on disk. The value tests run JSON literals through case tables and compare the results
 * with values built by hand, and the full and empty documents are also compared byte for byte with
 * golden files. The store tests seed a temporary folder with raw bytes and often open a second
 * store on the same root, because a store answers from memory and a new one shows what reached the
 * disk. Inode numbers reveal whether a write took place. The tests of failing writes lower a
 * process-wide file size limit and put it back before they check the outcome.
 */
#include "ZUVer/base/FileWrite.h"
#include "ZUVer/persistence/BookmarkSettingsStore.h"
#include "ZUVer/persistence/JsonFile.h"
#include "ZUVer/persistence/PersistenceError.h"

#include "ZUVer/persistence/Golden.h"
#include "support/TestRepo.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace kelvo;
using kelvo::test::golden;
using kelvo::test::readBytes;

namespace {

// Puts bytes on disk without going through a store, creating the parent folders first. A failed
// ASSERT_TRUE leaves just this helper, which is why it returns void, and the calling test runs on
// with the failure recorded. QFile closes the file on return, so a store opened afterwards sees
// all the bytes.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Malformed text gives an empty object instead of an error. A literal in the tables below must
// therefore be valid JSON, or its case would test "{}" and not what its name says.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The document of settings-full.json, built from values.
BookmarkSettingsStore::Document fullDocument()
{
    BookmarkSettingsStore::Document document;
    // Every field differs from its default, so a field that is lost in encoding or decoding shows
    // up as a difference.
    BookmarkSettings feature;
    feature.updateStrategy = UpdateStrategy::mergeIn;
    feature.lastPushedCommitID = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    feature.cachedPRNumber = 42;
    feature.tags = {QStringLiteral("ui"), QStringLiteral("urgent")};
    feature.pinned = true;
    feature.columnVisible = true;
    document.bookmarks.emplace(QStringLiteral("feat/x"), feature);
    // The counterpart of the record above: a default record, which has no pushed commit and no PR
    // number, covers the absent form of both.
    document.bookmarks.emplace(QStringLiteral("local-only"), BookmarkSettings::defaultFor(BookmarkOrigin::local()));
    // One entry for each kind of base strategy and one with none. The order of the list matters,
    // because the encoded bytes are compared too.
    document.savedConfigs = {
        {QStringLiteral("Review"), {QStringLiteral("feat/x")}, SavedConfig::TrunkTip{}},
        {QStringLiteral("Here"), {}, SavedConfig::WorkingCopy{}},
        {QStringLiteral("Pinned"), {QStringLiteral("a"), QStringLiteral("b")}, SavedConfig::SpecificCommit{QStringLiteral("kxqnwzsp")}},
        {QStringLiteral("Plain"), {QStringLiteral("b")}, std::nullopt},
    };
    // One enabled and one disabled rule. The identifiers are fixed, not generated, since they have
    // to equal those in the golden file.
    document.routingRules = {
        {QUuid::fromString(QStringLiteral("6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40")), QStringLiteral("docs/**"), QStringLiteral("docs"), true},
        {QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000A")), QStringLiteral("*.md"), QStringLiteral("feat/x"), false},
    };
    document.apexChangeID = QStringLiteral("zzzzyxwvutsrqponmlkzzzzyxwvutsrq");
    document.compositionPointsByWorkspace = {{QStringLiteral("default"), QStringLiteral("kkkkllllmmmmnnnnoooopppprrrrssss")},
                                             {QStringLiteral("second"), QStringLiteral("ttttuuuuvvvvwwwwxxxxyyyyzzzzkkkk")}};
    return document;
}

} // namespace

// ---- bookmark settings -------------------------------------------------------------------------

TEST(BookmarkSettings, StrategiesHaveExactRawValuesAndDisplayNames)
{
    EXPECT_EQ(UpdateStrategies::allCases(), (QList<UpdateStrategy>{UpdateStrategy::rebase, UpdateStrategy::mergeIn}));
    EXPECT_EQ(UpdateStrategies::rawValue(UpdateStrategy::mergeIn), QStringLiteral("mergeIn"));
    EXPECT_EQ(UpdateStrategies::displayName(UpdateStrategy::rebase), QStringLiteral("Rebase"));
    EXPECT_EQ(UpdateStrategies::displayName(UpdateStrategy::mergeIn), QStringLiteral("Merge trunk in"));
    EXPECT_EQ(UpdateStrategies::fromRawValue(QStringLiteral("rebase")), UpdateStrategy::rebase);
    // The lookup is case-sensitive: "Rebase" is the display name of the strategy and "rebase" its
    // stored form, so a display name does not decode.
    EXPECT_EQ(UpdateStrategies::fromRawValue(QStringLiteral("Rebase")), std::nullopt);
}

// The strategy is the one key a record needs: without it, or with null in its place, decoding
// fails even if the other keys are there. The other keys may be missing or null and then take
// their defaults, but a value of the wrong type is an error and is not replaced by a default.
TEST(BookmarkSettings, DecodingTable)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<BookmarkSettings> expected; // none = decoding error
    };
    // A default-constructed record uses the rebase strategy, has no tags, push or PR number, and
    // has both flags off. The case with null optionals must decode to exactly this.
    BookmarkSettings rebase;
    // Positional initialisation follows the declaration order of the fields: strategy, pushed
    // commit, PR number, tags, pinned, column visible. Reordering the two flags in the type would
    // still compile here and swap their meaning.
    BookmarkSettings full{UpdateStrategy::mergeIn, QStringLiteral("abc"), 7, {QStringLiteral("t")}, true, true};
    // The PR number 1.5 must be refused, not cut down to 1, and a tag list holding a number must
    // fail as a whole instead of dropping that element.
    const Case cases[] = {
        {"only the strategy", R"({"updateStrategy": "rebase"})", rebase},
        {"capitalised strategy", R"({"updateStrategy": "Rebase"})", std::nullopt},
        {"unknown strategy", R"({"updateStrategy": "merge"})", std::nullopt},
        {"no strategy", R"({"tags": [], "pinned": true, "columnVisible": true})", std::nullopt},
        {"null strategy", R"({"updateStrategy": null})", std::nullopt},
        {"null optionals", R"({"updateStrategy": "rebase", "tags": null, "pinned": null, "columnVisible": null,
                               "lastPushedCommitID": null, "cachedPRNumber": null})", rebase},
        {"fractional PR number", R"({"updateStrategy": "rebase", "cachedPRNumber": 1.5})", std::nullopt},
        {"tags of the wrong type", R"({"updateStrategy": "rebase", "tags": [1]})", std::nullopt},
        {"every field and an unknown key", R"({"updateStrategy": "mergeIn", "lastPushedCommitID": "abc",
               "cachedPRNumber": 7, "tags": ["t"], "pinned": true, "columnVisible": true, "other": 1})", full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(BookmarkSettings::fromJson(object(c.json)), *c.expected);
        } else {
            EXPECT_THROW(BookmarkSettings::fromJson(object(c.json)), JsonDecodeFailure);
        }
    }
}

TEST(BookmarkSettings, DefaultsAndEncoding)
{
    // The origin of a bookmark decides its starting strategy: one with an upstream starts with
    // mergeIn, a local one with rebase.
    EXPECT_EQ(BookmarkSettings::defaultFor(BookmarkOrigin::upstream(QStringLiteral("origin"))).updateStrategy, UpdateStrategy::mergeIn);
    const BookmarkSettings local = BookmarkSettings::defaultFor(BookmarkOrigin::local());
    EXPECT_EQ(local, BookmarkSettings{});
    // The two unset optionals are left out of the JSON, not written as null, while the empty tag
    // list and the false flags are written out.
    EXPECT_EQ(local.toJson(), object(R"({"columnVisible": false, "pinned": false, "tags": [], "updateStrategy": "rebase"})"));
    EXPECT_EQ(BookmarkSettings::fromJson(local.toJson()), local);

    // Tags form an ordered list, so the same two tags in another order make a different record.
    BookmarkSettings ab = local, ba = local;
    ab.tags = {QStringLiteral("a"), QStringLiteral("b")};
    ba.tags = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_NE(ab, ba);
}

// ---- saved configurations ----------------------------------------------------------------------

TEST(SavedConfig, BaseStrategyDecodingTable)
{
    // A case without an expected value must throw. If it also names an error, the message has to
    // match; if that is null, the type of the exception is enough.
    struct Case {
        const char* name;
        const char* json;
        std::optional<SavedConfig::BaseStrategy> expected;
        const char* error = nullptr;
    };
    const char* oneKey = "Invalid number of keys found, expected one.";
    // The key count covers just the known case names. With "workingCopy" and "other" the count is
    // one and decoding succeeds, "other" alone counts as zero, and "trunkTip" with "workingCopy"
    // counts as two; zero and two give the same message. A single known key with a bad payload
    // fails later, so no message is expected for it.
    const Case cases[] = {
        {"trunk tip", R"({"trunkTip": {}})", SavedConfig::TrunkTip{}},
        {"working copy with a stray key", R"({"workingCopy": {}, "other": 1})", SavedConfig::WorkingCopy{}},
        {"specific commit", R"({"specificCommit": {"_0": "abc"}})", SavedConfig::SpecificCommit{"abc"}},
        {"two cases", R"({"trunkTip": {}, "workingCopy": {}})", std::nullopt, oneKey},
        {"empty object", R"({})", std::nullopt, oneKey},
        {"no case key", R"({"other": {}})", std::nullopt, oneKey},
        {"payload not an object", R"({"trunkTip": true})", std::nullopt},
        {"commit without _0", R"({"specificCommit": {}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonValue value = object(c.json);
        if (c.expected) {
            EXPECT_EQ(SavedConfig::baseStrategyFromJson(value), *c.expected);
        } else {
            // EXPECT_THROW could not look at the message, hence the explicit try block.
            // ADD_FAILURE covers the case where decoding returns normally, which would otherwise
            // pass unnoticed.
            try {
                SavedConfig::baseStrategyFromJson(value);
                ADD_FAILURE() << "decoded";
            } catch (const JsonDecodeFailure& failure) {
                if (c.error) {
                    EXPECT_EQ(failure.message(), QString::fromUtf8(c.error));
                }
            }
        }
    }
}

TEST(SavedConfig, OptionalBaseAndRequiredBookmarks)
{
    const SavedConfig plain = SavedConfig::fromJson(object(R"({"name": "n", "enabledBookmarks": ["a"]})"));
    EXPECT_EQ(plain.baseStrategy, std::nullopt);
    // An absent strategy stays absent when written; it does not turn into a null member.
    EXPECT_FALSE(plain.toJson().contains(QStringLiteral("baseStrategy")));
    // The name doubles as the identifier, which fits the store tests below, where saving under an
    // existing name replaces that entry.
    EXPECT_EQ(plain.id(), QStringLiteral("n"));
    EXPECT_THROW(SavedConfig::fromJson(object(R"({"name": "n"})")), JsonDecodeFailure);
}

// ---- routing rules and glob matching ------------------------------------------------------------

TEST(GlobMatcher, MatchesLikeFnmatchWithoutFlags)
{
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    // With no flags set, fnmatch treats a slash and a leading dot like any other character, and a
    // backslash quotes the character after it. The C++ literal "\\*" is the two-character pattern
    // \*, which matches a lone star and nothing else.
    const Case cases[] = {
        {"src/*", "src/a/b.c", true},       // a star crosses slashes
        {"*.md", "docs/readme.md", true},
        {"*", ".gitignore", true},          // a leading dot needs no explicit match
        {"\\*", "*", true},                 // a backslash quotes the star
        {"\\*", "a", false},
        {"src", "src/a.c", false},          // the whole path must match
        {"*.C", "a.c", false},              // case-sensitive
        {"?", "/", true},                   // a question mark matches a slash too
        {"[ab].c", "b.c", true},
        {"docs/**", "docs/a/b.md", true},   // unchanged pattern: ** works like *
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobMatcher::matches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.path)), c.matches)
            << c.pattern << " vs " << c.path;
}

TEST(GlobMatcher, FirstMatchTable)
{
    struct Case {
        QStringList patterns;
        const char* path;
        std::optional<int> expected;
    };
    // The last case shows that the index counts the patterns that failed before it, here "x" and
    // "y", and that non-ASCII text matches on both sides.
    const Case cases[] = {
        {{}, "a", std::nullopt},
        {{"*.c", "src/*"}, "src/x.c", 0},
        {{"docs/**"}, "docs/a/b.md", 0},
        {{"docs/*"}, "docs/a/b.md", 0},
        {{"***.md"}, "a/b.md", 0},
        {{"src"}, "src/a.c", std::nullopt},
        {{"*.C"}, "a.c", std::nullopt},
        {{"\\*"}, "*", 0},
        {{"\\*"}, "a", std::nullopt},
        {{"x", "y", "ü/*"}, "ü/ß", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobMatcher::firstMatch(c.patterns, QString::fromUtf8(c.path)), c.expected)
            << c.patterns.join(',').toStdString() << " vs " << c.path;
}

TEST(FileRoutingRule, RoundTripAndRequiredKeys)
{
    const QJsonObject stored = object(
        R"({"id": "6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40", "pattern": "*.md", "bookmarkName": "docs", "enabled": true})");
    const FileRoutingRule rule = FileRoutingRule::fromJson(stored);
    // Comparing the JSON objects, and not just the rules, shows that no member is added, dropped
    // or rewritten on the way through.
    EXPECT_EQ(rule.toJson(), stored);
    EXPECT_EQ(FileRoutingRule::fromJson(rule.toJson()), rule);
    // A lower-case identifier is read, and written back in upper case.
    const FileRoutingRule lower = FileRoutingRule::fromJson(object(
        R"({"id": "6f1c2b9e-0a4d-4e8b-9c3f-2d7a1b5e8c40", "pattern": "*.md", "bookmarkName": "docs", "enabled": true})"));
    EXPECT_EQ(lower, rule);

    // Each text departs from a valid rule in one place: "enabled" is missing, the identifier is no
    // UUID, it is wrapped in braces, the pattern is null, or "enabled" is a number. The braces
    // need a check of their own, since QUuid::fromString accepts that form.
    const char* broken[] = {
        R"({"id": "6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40", "pattern": "*.md", "bookmarkName": "docs"})",
        R"({"id": "not-a-uuid", "pattern": "*.md", "bookmarkName": "docs", "enabled": true})",
        R"({"id": "{6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40}", "pattern": "*.md", "bookmarkName": "docs", "enabled": true})",
        R"({"id": "6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40", "pattern": null, "bookmarkName": "docs", "enabled": true})",
        R"({"id": "6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40", "pattern": "*.md", "bookmarkName": "docs", "enabled": 1})",
    };
    for (const char* text : broken)
        EXPECT_THROW(FileRoutingRule::fromJson(object(text)), JsonDecodeFailure) << text;

    // The identifier takes part in equality, so two rules with the same pattern and bookmark still
    // differ.
    FileRoutingRule other = rule;
    other.id = QUuid::createUuid();
    EXPECT_NE(other, rule);
}

// ---- the settings file ------------------------------------------------------------------------

TEST(SettingsFile, RoundTripsAgainstTheGoldenFile)
{
    const QByteArray bytes = golden(QStringLiteral("settings-full.json"));
    // Stops at once if the golden file yields nothing, so that the comparisons below do not report
    // a confusing difference instead.
    ASSERT_FALSE(bytes.isEmpty());
    // Both directions are checked separately. Decoding compares values, while encoding compares
    // bytes, so a change in key order or spacing fails the second check even though the values are
    // still equal.
    EXPECT_EQ(BookmarkSettingsStore::Document::fromJson(bytes), fullDocument());
    EXPECT_EQ(fullDocument().toJson(), bytes);
}

TEST(SettingsFile, DocumentDecodingRules)
{
    using Document = BookmarkSettingsStore::Document;
    // Optional members may be missing or null; unknown members are ignored.
    const Document minimal = Document::fromJson(R"({"bookmarks": {}, "savedConfigs": null, "routingRules": null,
        "apexChangeID": null, "compositionPointsByWorkspace": null, "future": [1, 2]})");
    // Of all the members, "bookmarks" alone has to be present, and it may be empty. The result
    // equals a default document, so null and missing cannot be told apart after decoding.
    EXPECT_EQ(minimal, Document{});
    EXPECT_EQ(Document{}.toJson(), golden(QStringLiteral("settings-empty.json")));

    // One bad part makes the whole document unreadable: a bookmark without a strategy, a rule
    // without "enabled", a base strategy with no case, or a composition point that is a number.
    // "bookmarks" itself may be neither missing nor null.
    const char* unreadable[] = {
        "not json",
        "[]",
        R"({"routingRules": []})",
        R"({"bookmarks": null})",
        R"({"bookmarks": {"a": {"pinned": true}}})",
        R"({"bookmarks": {}, "routingRules": [{"id": "6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40", "pattern": "x", "bookmarkName": "a"}]})",
        R"({"bookmarks": {}, "savedConfigs": [{"name": "c", "enabledBookmarks": [], "baseStrategy": {}}]})",
        R"({"bookmarks": {}, "compositionPointsByWorkspace": {"w": 1}})",
    };
    for (const char* text : unreadable)
        EXPECT_THROW(Document::fromJson(text), JsonDecodeFailure) << text;
}

// ---- the settings store -----------------------------------------------------------------------

namespace {

// Tells a replaced file from an untouched one even when the content is identical. A failed stat
// gives 0, so two calls on a missing file would compare as equal; callers make sure the file
// exists first.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Makes records that differ from the default in a single tag, so a test can tell which write a
// value came from.
BookmarkSettings tagged(const char* tag)
{
    BookmarkSettings settings;
    settings.tags = {QString::fromUtf8(tag)};
    return settings;
}

// A workspace root with a ".jj/repo" folder, as jj leaves in the main workspace.
QString mainWorkspaceRoot(const QTemporaryDir& dir)
{
    // The "repo" folder decides where the store keeps its file: with it the file lies in .jj/repo,
    // without it in .jj itself, as the first store test shows.
    const QString root = dir.filePath(QStringLiteral("ws"));
    QDir().mkpath(root + QStringLiteral("/.jj/repo"));
    return root;
}

} // namespace

TEST(BookmarkSettingsStore, AFreshRepositoryReadsEmptyAndTheFirstSetterCreatesTheFile)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("plain")); // no .jj at all
    BookmarkSettingsStore store(root);
    EXPECT_EQ(store.filePath(), root + QStringLiteral("/.jj/Kelvo-settings.json"));
    EXPECT_TRUE(store.all().empty());
    EXPECT_TRUE(store.savedConfigs().isEmpty());
    EXPECT_TRUE(store.routingRules().isEmpty());
    EXPECT_EQ(store.apexChangeID(), std::nullopt);
    EXPECT_TRUE(store.compositionPointsByWorkspace().empty());
    EXPECT_FALSE(QFileInfo::exists(root)); // reading creates nothing

    // Neither the root nor its .jj folder exists yet, so the first write has to create the folders
    // as well as the file.
    store.set(tagged("t"), QStringLiteral("feat/x"));
    EXPECT_EQ(BookmarkSettingsStore(root).settings(QStringLiteral("feat/x")), tagged("t"));
}

// The legacy file serves as the starting content for as long as the new file is missing. The first
// write then puts the complete merged document into the new file and leaves the old one alone.
TEST(BookmarkSettingsStore, TheLegacyFileIsReadAndLeftByteIdentical)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    const QString legacy = root + QStringLiteral("/.jj/Kelvo-settings.json");
    const QByteArray legacyBytes = golden(QStringLiteral("settings-full.json"));
    writeRaw(legacy, legacyBytes);

    BookmarkSettingsStore store(root);
    EXPECT_EQ(store.filePath(), root + QStringLiteral("/.jj/repo/Kelvo-settings.json"));
    EXPECT_EQ(store.savedConfigs(), fullDocument().savedConfigs);
    // Clearing one value is enough to trigger the move: everything else from the legacy file has
    // to arrive in the new file with it, or it would vanish once the legacy file is no longer
    // consulted.
    store.setApexChangeID(std::nullopt);

    BookmarkSettingsStore::Document expected = fullDocument();
    expected.apexChangeID.reset();
    EXPECT_EQ(readBytes(store.filePath()), expected.toJson());
    EXPECT_EQ(readBytes(legacy), legacyBytes);
    // A cleared value is left out of the file; it is not stored as null.
    EXPECT_FALSE(QJsonDocument::fromJson(readBytes(store.filePath())).object().contains(QStringLiteral("apexChangeID")));

    // Once the new file exists, the legacy file is no longer read.
    writeRaw(legacy, R"({"bookmarks": {"legacy-only": {"updateStrategy": "rebase"}}})");
    // A new store is needed here, since the first one would answer from what it already holds in
    // memory.
    EXPECT_EQ(BookmarkSettingsStore(root).settings(QStringLiteral("legacy-only")), std::nullopt);
}

TEST(BookmarkSettingsStore, SettersWriteOnlyWhenTheirRuleSaysSo)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    BookmarkSettingsStore store(root);
    store.saveConfig({QStringLiteral("a"), {QStringLiteral("1")}, std::nullopt});
    store.saveConfig({QStringLiteral("b"), {}, std::nullopt});
    store.saveConfig({QStringLiteral("a"), {QStringLiteral("2")}, std::nullopt}); // replaces in place
    EXPECT_EQ(store.savedConfigs(), (QList<SavedConfig>{{QStringLiteral("a"), {QStringLiteral("2")}, std::nullopt},
                                                         {QStringLiteral("b"), {}, std::nullopt}}));

    // Taken after the saves above, so the file exists and has a real inode number to compare with.
    const QString path = store.filePath();
    const QByteArray before = readBytes(path);
    const ino_t inodeBefore = inodeOf(path);
    store.removeConfig(QStringLiteral("none"));
    store.remove(QStringLiteral("no-such-bookmark"));
    EXPECT_EQ(inodeOf(path), inodeBefore); // every write replaces the file, so no write happened
    EXPECT_EQ(readBytes(path), before);

    // Removing an absent composition point still rewrites the file (a new file takes its place),
    // with the same content.
    store.setCompositionPoint(std::nullopt, QStringLiteral("nobody"));
    EXPECT_NE(inodeOf(path), inodeBefore);
    EXPECT_EQ(readBytes(path), before);

    store.setCompositionPoint(QStringLiteral("kkkk"), QStringLiteral("default"));
    EXPECT_EQ(BookmarkSettingsStore(root).compositionPointsByWorkspace(),
              (std::map<QString, QString>{{QStringLiteral("default"), QStringLiteral("kkkk")}}));
    // Passing no value removes the workspace's key, so the map ends up empty and keeps no entry
    // with an empty value.
    store.setCompositionPoint(std::nullopt, QStringLiteral("default"));
    EXPECT_TRUE(BookmarkSettingsStore(root).compositionPointsByWorkspace().empty());
}

// A rename moves the record to the new name and redirects the rules that point to the old one. The
// pushed commit and the PR number describe the branch under its old name, so they are dropped.
TEST(BookmarkSettingsStore, ARenameCarriesTheRecordAndTheRulesButNotTheOldBranchsPush)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    BookmarkSettingsStore store(root);
    BookmarkSettings pinned;
    pinned.pinned = true;
    pinned.columnVisible = true;
    pinned.tags = {QStringLiteral("review")};
    pinned.updateStrategy = UpdateStrategy::mergeIn;
    pinned.lastPushedCommitID = QStringLiteral("0123456789012345678901234567890123456789");
    pinned.cachedPRNumber = 7;
    store.set(pinned, QStringLiteral("old"));
    // One rule names the renamed bookmark and one names another, so the test also catches a rename
    // that redirects too much.
    const FileRoutingRule toOld{QUuid::createUuid(), QStringLiteral("*.md"), QStringLiteral("old"), true};
    const FileRoutingRule toOther{QUuid::createUuid(), QStringLiteral("*.c"), QStringLiteral("other"), true};
    store.setRoutingRules({toOld, toOther});

    store.rename(QStringLiteral("old"), QStringLiteral("new"));
    BookmarkSettingsStore reread(root);
    EXPECT_FALSE(reread.settings(QStringLiteral("old")).has_value());
    // The expected record is the original minus the two push fields. The strategy, the tags and
    // both flags have to survive.
    BookmarkSettings carried = pinned;
    carried.lastPushedCommitID.reset();
    carried.cachedPRNumber.reset();
    EXPECT_EQ(reread.settings(QStringLiteral("new")), carried);
    // The redirected rule keeps its identifier, pattern, state and place in the list; just the
    // bookmark name changes.
    FileRoutingRule toNew = toOld;
    toNew.bookmarkName = QStringLiteral("new");
    EXPECT_EQ(reread.routingRules(), (QList<FileRoutingRule>{toNew, toOther}));

    // A bookmark without a record or rules: nothing is written.
    const ino_t inodeBefore = inodeOf(store.filePath());
    store.rename(QStringLiteral("bare"), QStringLiteral("bare2"));
    EXPECT_EQ(inodeOf(store.filePath()), inodeBefore);
}

TEST(BookmarkSettingsStore, SavingAConfigNamedTwiceReplacesOnlyTheFirst)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    // The file is written by hand because saving replaces an entry of the same name, so the store
    // would not produce two entries called "x" itself.
    writeRaw(root + QStringLiteral("/.jj/repo/Kelvo-settings.json"), R"({"bookmarks": {}, "savedConfigs": [
        {"name": "x", "enabledBookmarks": ["1"]}, {"name": "y", "enabledBookmarks": []},
        {"name": "x", "enabledBookmarks": ["3"]}], "unknownKey": true})");
    BookmarkSettingsStore store(root);
    store.saveConfig({QStringLiteral("x"), {QStringLiteral("new")}, SavedConfig::WorkingCopy{}});
    const QList<SavedConfig> configs = BookmarkSettingsStore(root).savedConfigs();
    // An assertion, not an expectation, because the lines below index into the list and would go
    // out of range if it were shorter.
    ASSERT_EQ(configs.size(), 3);
    EXPECT_EQ(configs[0].enabledBookmarks, QStringList{"new"});
    EXPECT_EQ(configs[1].name, QStringLiteral("y"));
    EXPECT_EQ(configs[2].enabledBookmarks, QStringList{"3"});
    // A name that is not in the list yet is appended at the end.
    store.saveConfig({QStringLiteral("z"), {}, std::nullopt});
    EXPECT_EQ(store.savedConfigs().last().name, QStringLiteral("z"));
    // Unknown members are not written back.
    EXPECT_FALSE(readBytes(store.filePath()).contains("unknownKey"));
}

TEST(BookmarkSettingsStore, AFileWithoutBookmarksReadsEntirelyEmpty)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    // The rule itself is valid, but the required "bookmarks" key is missing. Decoding fails for
    // the document as a whole, so the store shows nothing instead of the rule it could have read.
    writeRaw(root + QStringLiteral("/.jj/repo/Kelvo-settings.json"), R"({"routingRules": [
        {"id": "6F1C2B9E-0A4D-4E8B-9C3F-2D7A1B5E8C40", "pattern": "x", "bookmarkName": "a", "enabled": true}]})");
    BookmarkSettingsStore store(root);
    EXPECT_TRUE(store.routingRules().isEmpty());
    EXPECT_TRUE(store.all().empty());
}

TEST(BookmarkSettingsStore, AnUndecodableFileIsMovedAsideBeforeTheFirstWrite)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    const QString path = root + QStringLiteral("/.jj/repo/Kelvo-settings.json");
    // "squash" is no known strategy, which makes the document unreadable. The valid apexChangeID
    // beside it can then survive only in the copy that is moved aside.
    const QByteArray broken = R"({"bookmarks": {"feat": {"updateStrategy": "squash"}}, "apexChangeID": "keep-me"})";
    writeRaw(path, broken);

    BookmarkSettingsStore store(root);
    EXPECT_TRUE(store.all().empty());
    EXPECT_EQ(readBytes(path), broken); // reading leaves it alone

    // The notice about the moved file goes to stderr. The capture has to be ended by
    // GetCapturedStderr before another one starts, since GoogleTest allows one stderr capture at a
    // time.
    testing::internal::CaptureStderr();
    store.set(tagged("new"), QStringLiteral("other"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Kelvo-settings.json"), std::string::npos) << err;
    EXPECT_NE(err.find("moved aside"), std::string::npos) << err;

    const QStringList aside = QDir(root + QStringLiteral("/.jj/repo")).entryList({"Kelvo-settings.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    // The suffix is a UTC-style time stamp: eight digits, a T, six digits and a Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kelvo-settings\\.json\\.unreadable-\\d{8}T\\d{6}Z$")).match(aside.first()).hasMatch())
        << aside.first().toStdString();
    EXPECT_EQ(readBytes(root + QStringLiteral("/.jj/repo/") + aside.first()), broken);
    // The new file starts from an empty document: it holds the new record alone, and nothing of
    // "feat" is carried over.
    EXPECT_EQ(BookmarkSettingsStore(root).all(), (std::map<QString, BookmarkSettings>{{QStringLiteral("other"), tagged("new")}}));
}

TEST(BookmarkSettingsStore, AWriteKeepsChangesAnotherWriterMadeMeanwhile)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    BookmarkSettingsStore first(root);
    BookmarkSettingsStore second(root); // another window or another Kelvo on the same repository
    // Both stores load the still empty file before either of them writes. Without these reads, a
    // store that loads on first use would pass even if it never looked at the file again before
    // writing.
    EXPECT_TRUE(first.all().empty());
    EXPECT_TRUE(second.all().empty());

    // Each write has to start from the file and not from the writer's memory. The second store
    // picks up "one" when it sets the apex, and the first picks up the apex when it adds "three";
    // writing from memory would lose one of them.
    first.set(tagged("1"), QStringLiteral("one"));
    second.setApexChangeID(QStringLiteral("apex"));
    first.set(tagged("3"), QStringLiteral("three"));

    BookmarkSettingsStore reader(root);
    EXPECT_EQ(reader.apexChangeID(), QStringLiteral("apex"));
    EXPECT_EQ(reader.all().size(), 2u);
    // The second store last looked at the file during its own write, when "one" was the only
    // bookmark, so it still counts one while the disk holds two.
    EXPECT_EQ(second.all().size(), 1u); // reads are served from memory until the next write
}

TEST(BookmarkSettingsStore, AFailedWriteKeepsThePreviousValue)
{
    QTemporaryDir dir;
    const QString root = mainWorkspaceRoot(dir);
    BookmarkSettingsStore store(root);
    store.set(tagged("old"), QStringLiteral("b"));
    const QByteArray before = readBytes(store.filePath());

    // A file size limit makes the write itself fail, as a full disk would (root included).
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write call fails with EFBIG instead and the store can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Sixteen bytes are fewer than the document needs. Only the soft limit is lowered, so it can
    // be raised again afterwards without special rights.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    EXPECT_THROW(store.set(tagged("new"), QStringLiteral("b")), PersistenceError);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // The value in memory must not run ahead of the disk: after the exception the store still
    // answers with the old record.
    EXPECT_EQ(store.settings(QStringLiteral("b")), tagged("old"));
    EXPECT_EQ(readBytes(store.filePath()), before);
    // No leftover temporary file may stay beside the settings. Without QDir::Hidden, the listing
    // skips names that start with a dot.
    EXPECT_EQ(QDir(root + QStringLiteral("/.jj/repo")).entryList(QDir::Files), QStringList{"Kelvo-settings.json"});
}

TEST(JsonFile, AWriteRefusedByTheFileSizeLimitSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limited.json"));
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // 100 bytes against a limit of 16, so the write cannot complete.
    const QString error = writeFileAtomically(path, QByteArray(100, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // The text after the colon is the system's description of EFBIG, so the message names the
    // cause as well as the path.
    EXPECT_EQ(error, QStringLiteral("Cannot write %1: File too large").arg(path));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(BookmarkSettingsStore, ASecondaryWorkspaceSharesTheMainWorkspaceFile)
{
    kelvo::test::TestRepo repo;
    const QString secondary = repo.addWorkspace(QStringLiteral("second"));
    // A secondary workspace's .jj/repo is a file naming the shared store.
    ASSERT_TRUE(QFileInfo(secondary + QStringLiteral("/.jj/repo")).isFile());
    // The canonical path resolves symbolic links, for instance in the temporary folder, so that it
    // can be compared with the path the store reports.
    const QString shared = QFileInfo(repo.root() + QStringLiteral("/.jj/repo")).canonicalFilePath();

    // Before anything is shared, the secondary workspace still reads its own legacy file.
    writeRaw(secondary + QStringLiteral("/.jj/Kelvo-settings.json"), R"({"bookmarks": {"old": {"updateStrategy": "mergeIn"}}})");
    BookmarkSettingsStore secondaryStore(secondary);
    EXPECT_EQ(secondaryStore.filePath(), shared + QStringLiteral("/Kelvo-settings.json"));
    // The legacy record holds nothing but the mergeIn strategy, which is the same value as the
    // default for a bookmark with an upstream.
    const auto upstreamDefault = BookmarkSettings::defaultFor(BookmarkOrigin::upstream(QStringLiteral("origin")));
    EXPECT_EQ(secondaryStore.settings(QStringLiteral("old")), upstreamDefault);

    // The first write from the secondary workspace carries its legacy record along into the shared
    // file. That is why the main workspace finds "old" below, although it never had that file.
    secondaryStore.setCompositionPoint(QStringLiteral("cp"), QStringLiteral("second"));
    BookmarkSettingsStore mainStore(repo.root());
    EXPECT_EQ(mainStore.filePath(), secondaryStore.filePath());
    EXPECT_EQ(mainStore.compositionPointsByWorkspace().at(QStringLiteral("second")), QStringLiteral("cp"));
    EXPECT_EQ(mainStore.settings(QStringLiteral("old")), upstreamDefault);

    mainStore.set(tagged("m"), QStringLiteral("from-main"));
    EXPECT_EQ(BookmarkSettingsStore(secondary).settings(QStringLiteral("from-main")), tagged("m"));
    // With the folder passed as second argument, the store settles on the same file as when it
    // works out the shared folder from the workspace itself.
    EXPECT_EQ(BookmarkSettingsStore(secondary, shared).filePath(), mainStore.filePath());
}
