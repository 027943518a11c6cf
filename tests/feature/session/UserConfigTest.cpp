// A jj user's own configuration against the real jj: whatever the user set, the session reads the
// same repository state it reads without it, and its commands do what they do without it; where
// a setting would make Kelvo read something else and jj offers no way around it, loading fails
// with an error that names the setting and its file.
#include "feature/session/RepoSession.h"

#include "WorkflowTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

using namespace kelvo;
using namespace kelvo::test;

namespace {

// Puts a user configuration file after the tests' own one (jj reads JJ_CONFIG as a list) while it
// lives; the fixtures are built and checked without it.
class UserConfig {
public:
    explicit UserConfig(const QByteArray& toml) : saved_(qgetenv("JJ_CONFIG"))
    {
        path_ = dir_.path() + "/user-config.toml";
        QFile file(path_);
        file.open(QIODevice::WriteOnly);
        file.write(toml);
        file.close();
    }
    ~UserConfig() { off(); }
    UserConfig(const UserConfig&) = delete;
    UserConfig& operator=(const UserConfig&) = delete;

    void on() const { qputenv("JJ_CONFIG", saved_ + ":" + path_.toUtf8()); }
    void off() const { qputenv("JJ_CONFIG", saved_); }
    QString path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
    QByteArray saved_;
};

// main on origin; feat, one commit on main; the working copy on main. Built once: the refusals
// read it as it is, every other case works on a copy of it.
struct ConfigRepo {
    TestRepo repo{TestRepo::Remote::Origin};

    ConfigRepo()
    {
        forbidEditors();
        repo.commit("base", {{"base.txt", "base\n"}});
        repo.createBookmark("main");
        repo.push("main");
        repo.commit("feature work", {{"feat.txt", "feat\n"}});
        repo.createBookmark("feat");
        repo.newChange({"main"});
    }
};

const TestRepo& fixture()
{
    static const ConfigRepo built;
    return built.repo;
}

RepoSnapshotPtr read(const QString& root)
{
    RepoSession session(root);
    return session.bootstrap();
}

// The visible mutable commits as jj lists them, by their local bookmark, "@" for the working copy
// and "" for the one commit with neither.
struct ListedCommit {
    QString commitID;
    QString description;
    QStringList parentIDs;
};

std::map<QString, ListedCommit> mutableCommits(const TestRepo& repo)
{
    std::map<QString, ListedCommit> commits;
    const QStringList lines =
        repo.log("mutable()", R"(if(current_working_copy, "@", local_bookmarks.map(|b| b.name()).join(",")) ++ "\t" ++ )"
                              R"(commit_id ++ "\t" ++ parents.map(|c| c.commit_id()).join(",") ++ "\t" ++ json(description))");
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() != 4)
            continue;
        const QString description = QJsonDocument::fromJson("[" + fields[3].toUtf8() + "]").array().at(0).toString();
        commits[fields[0]] = {fields[1], description, fields[2].split(u',', Qt::SkipEmptyParts)};
    }
    return commits;
}

QString firstLine(const QString& text)
{
    return text.section(u'\n', 0, 0);
}

} // namespace

TEST(UserConfig, ReadsAndCommandsDoNotDependOnTheUsersSettings)
{
    const std::pair<const char*, QByteArray> cases[] = {
        {"none", ""},
        // The settings that broke Kelvo, one file per kind of fault: what jj prints (wrapped
        // lines, warnings silenced), what jj adds to a new commit and says about it (trailers,
        // the summary line), and aliases that shadow the keywords Kelvo's templates use.
        {"word-wrap-quiet", "[ui]\nlog-word-wrap = true\nquiet = true\n"},
        {"signed-off-by-commit-summary",
         "[templates]\ncommit_trailers = '''\"Signed-off-by: \" ++ self.author() ++ \"\\n\"'''\n"
         "commit_summary = 'description'\n"},
        {"gerrit-change-id", "[templates]\ncommit_trailers = 'format_gerrit_change_id_trailer(self)'\n"},
        {"shadowed-keywords", "[template-aliases]\ndescription = '\"SHADOWED\"'\ncommit_id = '\"c\"'\n"
                              "change_id = '\"c\"'\nname = '\"n\"'\n"},
        // Aliases named like the parameters one writes in a template's lambdas.
        {"lambda-parameter-names", "[template-aliases]\np = '\"P\"'\nf = '\"F\"'\nb = '\"B\"'\nc = '\"C\"'\n"},
        // Settings that held, as a guard.
        {"colour-pager-diff-log-timestamps",
         "[ui]\ncolor = 'always'\npaginate = 'auto'\npager = 'cat'\ndiff-formatter = ':git'\ngraph.style = 'ascii'\n"
         "[templates]\nlog = 'description'\n[template-aliases]\n'format_timestamp(t)' = 't.ago()'\n"},
    };
    const QString featChange = fixture().changeId("feat");
    const QString mainCommit = fixture().commitId("main");
    for (const auto& [name, toml] : cases) {
        SCOPED_TRACE(name);
        const TestRepo repo{TestRepo::CopyOf{fixture()}};
        UserConfig config(toml);
        const RepoSnapshotPtr plain = read(repo.root());

        config.on();
        RepoSession session(repo.root());
        RepoSnapshotPtr configured;
        ASSERT_NO_THROW(configured = session.bootstrap());
        EXPECT_EQ(configured->repoState, plain->repoState);
        EXPECT_EQ(configured->trunkCommitID, plain->trunkCommitID);

        // Describe.
        EXPECT_TRUE(refreshedOf(session.execute(RepoCommand::DescribeCommit{featChange, "described"})));
        // Create a bookmark on trunk and include it in the workspace: an empty commit named after
        // it, then a composition of the working copy and it.
        const RepoCommandResult created = session.execute(
            RepoCommand::CreateBookmark{{"fresh", std::nullopt, BookmarkStartingPoint::TipOfParent{}, true, false}});
        EXPECT_EQ(toastOf(created), "Included fresh in default");
        // Rebase feat onto fresh, and undo that.
        EXPECT_TRUE(refreshedOf(session.execute(RepoCommand::RebaseBookmark{"feat", "fresh"})));
        config.off();
        const QStringList rebasedParents = parentIDs(repo, "feat");
        config.on();
        EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), CommandNotices::undidLastOperation());
        const RepoSnapshotPtr after = session.refreshSnapshot();
        config.off();

        // Nothing else was made: feat, fresh, the old working copy and the composition.
        const std::map<QString, ListedCommit> commits = mutableCommits(repo);
        ASSERT_EQ(commits.size(), 4u);
        ASSERT_TRUE(commits.count("feat") && commits.count("fresh") && commits.count("@") && commits.count(""));
        EXPECT_EQ(firstLine(commits.at("feat").description), "described");
        EXPECT_EQ(commits.at("@").description, "wip: Kelvo composition default\n");
        const QString fresh = commits.at("fresh").commitID;
        EXPECT_TRUE(commits.at("@").parentIDs.contains(fresh));
        // The user's own commit keeps the user's trailers; Kelvo's composition above has none.
        EXPECT_EQ(firstLine(commits.at("fresh").description), "fresh");
        EXPECT_EQ(rebasedParents, QStringList{fresh});
        EXPECT_EQ(commits.at("feat").parentIDs, QStringList{mainCommit});
        EXPECT_EQ(after->repoState, read(repo.root())->repoState);
    }
}

// Where jj offers no form that an alias cannot reach, an alias that replaces a function Kelvo's
// reads need stops loading with an error that names the alias and its file.
TEST(UserConfig, AnAliasOfAFunctionKelvoNeedsStopsTheLoadByName)
{
    const std::tuple<const char*, QByteArray, QString> cases[] = {
        {"shadowed-template-function", "[template-aliases]\n'json(x)' = '\"J\"'\n", "template-aliases.\"json(x)\""},
        {"shadowed-revset-function", "[revset-aliases]\n'bookmarks()' = 'none()'\n", "revset-aliases.\"bookmarks()\""},
        {"redefined-mutable", "[revset-aliases]\n'mutable()' = 'all()'\n", "revset-aliases.\"mutable()\""},
        // jj itself parses its own summaries with these on every run, whatever -T says.
        {"aliased-self", "[template-aliases]\nself = '\"S\"'\n", "template-aliases.self"},
        {"redefined-separate", "[template-aliases]\n'separate(s, x)' = 'x'\n", "template-aliases.\"separate(s, x)\""},
    };
    for (const auto& [name, toml, names] : cases) {
        SCOPED_TRACE(name);
        UserConfig config(toml);
        config.on();
        RepoSession session(fixture().root());
        const QString refusal = refusalOf([&] { session.bootstrap(); });
        config.off();
        EXPECT_TRUE(refusal.contains(names)) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(config.path())) << refusal.toStdString();
    }
}

// A user's own mine() (here: two addresses) decides both which commits the read logs as the user's
// work and which of them it calls the user's, as jj's own mine() does with user.email alone.
TEST(UserConfig, TheUsersOwnMineDecidesWhatIsTheirs)
{
    const TestRepo repo{TestRepo::CopyOf{fixture()}};
    repo.jj({"new", "--no-edit", "main", "--message=from my other address", "--config",
             "user.email=me@elsewhere.invalid"});
    const QString other = repo.log("description(exact:\"from my other address\\n\")", "change_id").value(0);
    UserConfig config("[revset-aliases]\n"
                      "'mine()' = 'author_email(exact-i:\"test@kelvo.invalid\") | "
                      "author_email(exact-i:\"me@elsewhere.invalid\")'\n");

    const RepoSnapshotPtr plain = read(repo.root());
    EXPECT_FALSE(plain->repoState.mineChangeIDs.count(other));
    EXPECT_TRUE(plain->repoState.mineChangeIDs.count(repo.changeId("feat")));

    config.on();
    const RepoSnapshotPtr configured = read(repo.root());
    config.off();
    EXPECT_TRUE(configured->repoState.mineChangeIDs.count(other));
    EXPECT_TRUE(configured->repoState.mineChangeIDs.count(repo.changeId("feat")));
    const auto orphan = std::find_if(configured->repoState.orphanWIPs.begin(), configured->repoState.orphanWIPs.end(),
                                     [&](const OrphanWIP& o) { return o.changeID == other; });
    ASSERT_NE(orphan, configured->repoState.orphanWIPs.end());
    EXPECT_TRUE(orphan->isMine);
}

// jj's warnings that change what the board means reach the window once each, in plain words that
// name the setting.
TEST(UserConfig, WarningsThatChangeWhatTheBoardMeansBecomeNotices)
{
    struct WarningCase {
        const char* name;
        QByteArray toml;
        std::function<void(const TestRepo&, RepoSession&)> act;
        QStringList noticeHolds;
    };
    const WarningCase cases[] = {
        {"trunk() names nothing", "[revset-aliases]\n'trunk()' = 'main@upstream'\n",
         [](const TestRepo&, RepoSession& session) { session.refreshSnapshot(); },
         {"revset-aliases.\"trunk()\"", "root commit"}},
        {"a new file over the size limit", "[snapshot]\nmax-new-file-size = 1000\n",
         [](const TestRepo& repo, RepoSession& session) {
             repo.writeFile("big.bin", QByteArray(5000, 'x'));
             session.execute(RepoCommand::DescribeCommit{repo.changeId("feat"), "described"});
         },
         {"big.bin", "snapshot.max-new-file-size"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestRepo repo{TestRepo::CopyOf{fixture()}};
        UserConfig config(c.toml);
        config.on();
        RepoSession session(repo.root());
        QSignalSpy notices(&session.notices(), &RepoSessionNotices::jjWarning);
        session.bootstrap();
        c.act(repo, session);
        session.refreshSnapshot();
        c.act(repo, session);
        config.off();
        ASSERT_EQ(notices.size(), 1);
        const QString notice = notices.first().first().toString();
        for (const QString& part : c.noticeHolds)
            EXPECT_TRUE(notice.contains(part)) << notice.toStdString();
        // A window that subscribes later finds it there.
        EXPECT_EQ(session.jjWarnings(), QStringList{notice});
    }
}
