// A jj user's own configuration against the real jj: whatever the user set, the session reads the
// same repository state it reads without it, and its commands do what they do without it; where
// a setting would make Kelvo read something else and jj offers no way around it, loading fails
// with an error that names the setting and its file.
#include "feature/session/RepoSession.h"

#include "WorkflowTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

// main on origin; feat, one commit on main; the working copy on main.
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

struct Case {
    const char* name;
    QByteArray toml;
    // Empty: the state and the commands are those of no configuration. Otherwise the loading
    // error names this and the file.
    QString refusalNames = {};
};

RepoSnapshotPtr read(const QString& root)
{
    RepoSession session(root);
    return session.bootstrap();
}

} // namespace

TEST(UserConfig, ReadsAndCommandsDoNotDependOnTheUsersSettings)
{
    const Case cases[] = {
        {"none", ""},
        // The settings that broke Kelvo.
        {"word-wrap", "[ui]\nlog-word-wrap = true\n"},
        {"quiet", "[ui]\nquiet = true\n"},
        {"signed-off-by", "[templates]\ncommit_trailers = '''\"Signed-off-by: \" ++ self.author() ++ \"\\n\"'''\n"},
        {"gerrit-change-id", "[templates]\ncommit_trailers = 'format_gerrit_change_id_trailer(self)'\n"},
        {"commit-summary", "[templates]\ncommit_summary = 'description'\n"},
        {"shadowed-keywords", "[template-aliases]\ndescription = '\"SHADOWED\"'\ncommit_id = '\"c\"'\n"
                              "change_id = '\"c\"'\nname = '\"n\"'\n"},
        {"shadowed-template-function", "[template-aliases]\n'json(x)' = '\"J\"'\n",
         "template-aliases.\"json(x)\""},
        {"shadowed-revset-function", "[revset-aliases]\n'bookmarks()' = 'none()'\n", "revset-aliases.\"bookmarks()\""},
        {"redefined-mutable", "[revset-aliases]\n'mutable()' = 'all()'\n", "revset-aliases.\"mutable()\""},
        // Settings that held, as a guard.
        {"colour-pager-diff-log-timestamps",
         "[ui]\ncolor = 'always'\npaginate = 'auto'\npager = 'cat'\ndiff-formatter = ':git'\ngraph.style = 'ascii'\n"
         "[templates]\nlog = 'description'\n[template-aliases]\n'format_timestamp(t)' = 't.ago()'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRepo fx;
        UserConfig config(c.toml);
        const RepoSnapshotPtr plain = read(fx.repo.root());
        const QString featChange = fx.repo.changeId("feat");

        config.on();
        RepoSession session(fx.repo.root());
        if (!c.refusalNames.isEmpty()) {
            const QString refusal = refusalOf([&] { session.bootstrap(); });
            EXPECT_TRUE(refusal.contains(c.refusalNames)) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(config.path())) << refusal.toStdString();
            continue;
        }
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
        EXPECT_TRUE(refreshedOf(session.execute(RepoCommand::RebaseBookmark{"feat", "bookmarks(exact:\"fresh\")"})));
        config.off();
        const QString rebasedParent = parentIDs(fx.repo, "feat").value(0);
        config.on();
        EXPECT_EQ(toastOf(session.execute(RepoCommand::Undo{})), CommandNotices::undidLastOperation());
        const RepoSnapshotPtr after = session.refreshSnapshot();
        config.off();

        EXPECT_EQ(fx.repo.log("feat", "description.first_line()"), QStringList{"described"});
        EXPECT_EQ(fx.repo.log("@", "json(description)"), QStringList{"\"wip: Kelvo composition default\\n\""});
        const QString fresh = fx.repo.commitId("fresh");
        EXPECT_TRUE(parentIDs(fx.repo, "@").contains(fresh));
        // The user's own commit keeps the user's trailers; Kelvo's composition above has none.
        EXPECT_EQ(fx.repo.log("fresh", "description.first_line()"), QStringList{"fresh"});
        // Nothing else was made: feat, fresh, the old working copy and the composition.
        EXPECT_EQ(fx.repo.log("mutable()", "change_id").size(), 4);
        EXPECT_EQ(rebasedParent, fresh);
        EXPECT_EQ(parentIDs(fx.repo, "feat"), QStringList{fx.repo.commitId("main")});
        EXPECT_EQ(after->repoState, read(fx.repo.root())->repoState);
    }
}

// A user's own mine() (here: two addresses) decides both which commits the read logs as the user's
// work and which of them it calls the user's, as jj's own mine() does with user.email alone.
TEST(UserConfig, TheUsersOwnMineDecidesWhatIsTheirs)
{
    ConfigRepo fx;
    fx.repo.jj({"new", "--no-edit", "main", "--message=from my other address", "--config",
                "user.email=me@elsewhere.invalid"});
    const QString other = fx.repo.log("description(exact:\"from my other address\\n\")", "change_id").value(0);
    UserConfig config("[revset-aliases]\n"
                      "'mine()' = 'author_email(exact-i:\"test@kelvo.invalid\") | "
                      "author_email(exact-i:\"me@elsewhere.invalid\")'\n");

    const RepoSnapshotPtr plain = read(fx.repo.root());
    EXPECT_FALSE(plain->repoState.mineChangeIDs.count(other));
    EXPECT_TRUE(plain->repoState.mineChangeIDs.count(fx.repo.changeId("feat")));

    config.on();
    const RepoSnapshotPtr configured = read(fx.repo.root());
    config.off();
    EXPECT_TRUE(configured->repoState.mineChangeIDs.count(other));
    EXPECT_TRUE(configured->repoState.mineChangeIDs.count(fx.repo.changeId("feat")));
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
        std::function<void(ConfigRepo&, RepoSession&)> act;
        QStringList noticeHolds;
    };
    const WarningCase cases[] = {
        {"trunk() names nothing", "[revset-aliases]\n'trunk()' = 'main@upstream'\n",
         [](ConfigRepo&, RepoSession& session) { session.refreshSnapshot(); },
         {"revset-aliases.\"trunk()\"", "root commit"}},
        {"a new file over the size limit", "[snapshot]\nmax-new-file-size = 1000\n",
         [](ConfigRepo& fx, RepoSession& session) {
             fx.repo.writeFile("big.bin", QByteArray(5000, 'x'));
             session.execute(RepoCommand::DescribeCommit{fx.repo.changeId("feat"), "described"});
         },
         {"big.bin", "snapshot.max-new-file-size"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRepo fx;
        UserConfig config(c.toml);
        config.on();
        RepoSession session(fx.repo.root());
        QSignalSpy notices(&session.notices(), &RepoSessionNotices::jjWarning);
        session.bootstrap();
        c.act(fx, session);
        session.refreshSnapshot();
        c.act(fx, session);
        config.off();
        ASSERT_EQ(notices.size(), 1);
        const QString notice = notices.first().first().toString();
        for (const QString& part : c.noticeHolds)
            EXPECT_TRUE(notice.contains(part)) << notice.toStdString();
    }
}
