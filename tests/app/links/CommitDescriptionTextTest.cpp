// The linked commit description: links only over escaped text, the tooltip, the context menu and
// where a click goes.
#include "app/links/CommitDescriptionText.h"
#include "ZUVer/links/CommitLinkPreferences.h"
#include "ZUVer/persistence/Preferences.h"
#include "support/WaitUntil.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// What the fake opener has seen and how it should answer. Tests change the two flags between
// clicks: by default no application handles app links, and opening one would succeed.
struct Opened {
    QList<QUrl> urls;
    bool appHandler = false;
    bool appOpens = true;
};

// Puts one description in a shown window, with its own preferences file and a fake opener in place
// of the desktop's. Member order matters: `preferences` takes its path from `dir`, and since
// members are destroyed in reverse, both outlive `window`, the parent given to the view.
class Description {
public:
    Description(const QString& text, const std::optional<QString>& stored = std::nullopt, const QString& repo = {})
        : preferences(dir.path() + QStringLiteral("/preferences.json"))
    {
        // Written before the view is given the preferences, so its first matches already follow
        // these rules. Without `stored` the key stays unset, which is not the same as storing an
        // empty list: GitHub references still match then.
        if (stored)
            preferences.setValue(CommitLinkPreferences::key, *stored);
        window.resize(460, 120);
        // The repository is set on the window, not on the view, and before the view exists.
        if (!repo.isEmpty())
            CommitDescriptionText::setCommitLinkRepository(&window, repo);
        view = new CommitDescriptionText(text, &window);
        view->resize(440, 100);
        view->setPreferences(&preferences);
        // The first callback opens an address and reports whether that worked; the second tells
        // whether an application handles it. An address is recorded even when the answer is a
        // failure, so `urls` lists attempts, and only `linear` addresses can fail.
        view->setOpener({[this](const QUrl& url) {
                             opened.urls << url;
                             return url.scheme() != QLatin1String("linear") || opened.appOpens;
                         },
                         [this](const QUrl&) { return opened.appHandler; }});
        window.show();
        // Matches arrive some time after the text is set, so tests may read them as soon as
        // construction ends. This is EXPECT because the ASSERT macros return from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(test::waitUntil([&] { return view->hasCurrentMatches(); }));
    }

    QTemporaryDir dir;
    Preferences preferences;
    QWidget window;
    CommitDescriptionText* view = nullptr;
    Opened opened;
};

CommitLinkRule linearPreferringApp()
{
    CommitLinkRule rule = *CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral("ZEP"));
    rule.preferApp = true;
    return rule;
}

} // namespace

TEST(CommitDescriptionText, PlainDescriptionStaysPlain)
{
    Description d(QStringLiteral("<b>not bold</b> & no references"));
    EXPECT_TRUE(d.view->matches().isEmpty());
    EXPECT_EQ(d.view->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.view->text(), QStringLiteral("<b>not bold</b> & no references"));
    EXPECT_EQ(d.view->tooltipText(), QStringLiteral("<b>not bold</b> & no references"));
    std::unique_ptr<QMenu> menu(d.view->createContextMenu(nullptr));
    EXPECT_TRUE(menu->isEmpty());
}

TEST(CommitDescriptionText, LinksAreLaidOverEscapedText)
{
    // The reference starts after the `&`, which grows from one character to five once escaped.
    // Match positions count characters of the original text, so each stretch has to be escaped
    // separately around the links.
    const QString text = QStringLiteral("<script>x</script> fixes a&b/c#1 and \"team/project#42\"");
    Description d(text);
    ASSERT_EQ(d.view->matches().size(), 2) << "b/c#1 after \"&\", and team/project#42";
    EXPECT_EQ(d.view->textFormat(), Qt::RichText);
    EXPECT_FALSE(d.view->text().contains(QStringLiteral("<script>")));
    EXPECT_TRUE(d.view->text().contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt; fixes a&amp;<a href=\"https://github.com/b/c/issues/1\"")));
    EXPECT_TRUE(d.view->text().contains(QStringLiteral("&quot;<a href=\"https://github.com/team/project/issues/42\"")));
    // `tooltipText()` is the unescaped form, the text followed by one line per match. `toolTip()`
    // is what Qt is handed, and Qt would render markup in it, so that one must be escaped.
    EXPECT_EQ(d.view->tooltipText(),
              text + QStringLiteral("\nb/c#1 \u2192 https://github.com/b/c/issues/1"
                                    "\nteam/project#42 \u2192 https://github.com/team/project/issues/42"));
    EXPECT_FALSE(d.view->toolTip().contains(QStringLiteral("<script>")));
}

TEST(CommitDescriptionText, ChangedTextDrawsNoLeftoverLinks)
{
    Description d(QStringLiteral("fixes a/b#1 today"));
    ASSERT_EQ(d.view->matches().size(), 1);

    // Until the new search answers, the old match is still listed but no longer covers its text.
    d.view->setDescription(QStringLiteral("fixes x/y#1 today"));
    // Both references are five characters long and start at offset 6, so a check of the range
    // alone would put the a/b#1 link over x/y#1. The covered text has to be compared too.
    EXPECT_EQ(d.view->matches().size(), 1);
    EXPECT_EQ(d.view->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.view->text(), QStringLiteral("fixes x/y#1 today"));

    ASSERT_TRUE(test::waitUntil([&] { return d.view->hasCurrentMatches(); }));
    ASSERT_EQ(d.view->matches().size(), 1);
    EXPECT_EQ(d.view->matches()[0].reference, QStringLiteral("x/y#1"));
    EXPECT_TRUE(d.view->text().contains(QStringLiteral("<a href=\"https://github.com/x/y/issues/1\"")));
}

TEST(CommitDescriptionText, RulesComeFromTheStoreAndTheWindowsRepository)
{
    CommitLinkRule scoped = linearPreferringApp();
    scoped.repositoryPath = QStringLiteral("/r/one");
    const QString stored = CommitLinkPreferences::encode({scoped});
    EXPECT_EQ(Description(QStringLiteral("ZEP-1"), stored, QStringLiteral("/r/one")).view->matches().size(), 1);
    EXPECT_TRUE(Description(QStringLiteral("ZEP-1"), stored, QStringLiteral("/r/two")).view->matches().isEmpty());
    // A stored empty list turns off even the GitHub rule that applies when nothing is stored.
    EXPECT_TRUE(Description(QStringLiteral("a/b#1"), QStringLiteral("[]")).view->matches().isEmpty());

    // A save elsewhere reaches a description that is already on screen.
    Description live(QStringLiteral("ZEP-1 a/b#1"));
    EXPECT_EQ(live.view->matches().size(), 1);
    // Starts from one match, a/b#1, as no Linear rule is stored; the saved list keeps GitHub and
    // adds ZEP-1, giving two.
    live.preferences.setValue(CommitLinkPreferences::key,
                              CommitLinkPreferences::encode({CommitLinkRule::github(), linearPreferringApp()}));
    QTRY_COMPARE_WITH_TIMEOUT(live.view->matches().size(), 2, 5000);
}

TEST(CommitDescriptionText, ClicksAndMenuOpenTheRightDestination)
{
    const QString stored = CommitLinkPreferences::encode({CommitLinkRule::github(), linearPreferringApp()});
    Description d(QStringLiteral("ZEP-7 & a/b#2"), stored);
    ASSERT_EQ(d.view->matches().size(), 2);
    const QUrl web(QStringLiteral("https://linear.app/acme/issue/ZEP-7"));
    const QUrl app(QStringLiteral("linear://linear.app/acme/issue/ZEP-7"));

    // Preferring the app without a handler falls back to the browser; with one, the app opens.
    emit d.view->linkActivated(web.toString());
    d.opened.appHandler = true;
    emit d.view->linkActivated(web.toString());
    d.opened.appOpens = false;
    emit d.view->linkActivated(web.toString());
    // Three clicks give four attempts: the first goes to the web for lack of a handler, the second
    // to the app, and the third tries the app, is told it failed and then goes to the web.
    EXPECT_EQ(d.opened.urls, (QList<QUrl>{web, app, app, web}));
    d.opened.urls.clear();

    emit d.view->linkActivated(QStringLiteral("https://evil.test/x"));
    emit d.view->linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_TRUE(d.opened.urls.isEmpty()) << "only the links of current matches open";

    std::unique_ptr<QMenu> menu(d.view->createContextMenu(nullptr));
    const QList<QAction*> subs = menu->actions();
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0]->text(), QStringLiteral("ZEP-7"));
    EXPECT_EQ(subs[1]->text(), QStringLiteral("a/b#2"));
    QStringList linearItems;
    for (QAction* a : subs[0]->menu()->actions())
        linearItems << a->text();
    EXPECT_EQ(linearItems, (QStringList{QStringLiteral("Open in Browser"), QStringLiteral("Open in Linear"),
                                        QStringLiteral("Copy Link"), QStringLiteral("Copy Reference")}));
    EXPECT_EQ(subs[1]->menu()->actions().size(), 3) << "no Open in Linear without an app link";

    // The handler is still present and the app still fails, so following `preferApp` here would
    // have recorded the app address first.
    subs[0]->menu()->actions()[0]->trigger();
    EXPECT_EQ(d.opened.urls, QList<QUrl>{web}) << "Open in Browser ignores preferApp";
    subs[0]->menu()->actions()[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), web.toString());
    // Index 2 is Copy Reference in this submenu, not Copy Link as above, because without Open in
    // Linear the later items move up by one.
    subs[1]->menu()->actions()[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a/b#2"));
}

TEST(CommitDescriptionText, ScreenshotWithTooltip)
{
    const QString stored = CommitLinkPreferences::encode({CommitLinkRule::github(), linearPreferringApp()});
    Description d(QStringLiteral("ZEP-3407 Improve conflict resolution\n\nFixes orvane/Kelvo#128 <b>and</b> "
                                 "keeps the text as written."),
                  stored);
    ASSERT_EQ(d.view->matches().size(), 2);
    kelvo::test::saveScreenshot(&d.window, QStringLiteral("commit-description-linked"));

    // A dark system palette: the text and the links take its colours.
    d.window.setPalette(kelvo::test::darkPalette());
    QApplication::processEvents();
    // The link colour is written into the label's HTML, so a palette change has to rebuild the
    // text, not just repaint it.
    EXPECT_TRUE(d.view->text().contains(QStringLiteral("#6cb4ff"))) << d.view->text().toStdString();
    kelvo::test::saveScreenshot(&d.window, QStringLiteral("commit-description-linked-dark"));
    // An empty palette removes the window's dark override before the tooltip is captured.
    d.window.setPalette(QPalette());
    QApplication::processEvents();

    QToolTip::showText(d.view->mapToGlobal(QPoint(20, 20)), d.view->toolTip(), d.view);
    QWidget* tip = nullptr;
    // Qt's tooltip widget is a private class, so it is found by class name among the top-level
    // windows. The lambda runs again on each retry until a visible one turns up.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible())
                    tip = w;
            }
            return tip != nullptr;
        }(),
        3000);
    kelvo::test::saveScreenshot(tip, QStringLiteral("commit-description-tooltip"));
    QToolTip::hideText();
}
