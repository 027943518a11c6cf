// The commit links settings pane driven like a user: clicks and typing through QtTest, results
// read back from the widgets and from the stored preference.
#include "app/links/CommitLinkPlayground.h"
#include "app/links/CommitLinksSettings.h"
#include "app/links/CommitLinksSettingsModel.h"
#include "ZUVer/links/CommitLinkPreferences.h"
#include "ZUVer/persistence/Preferences.h"
#include "support/WaitUntil.h"
#include "support/DarkPalette.h"
#include "support/WidgetShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QJsonValue>
#include <QShowEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// Owns everything one test needs: a temporary preferences file, the store on top of it and a shown
// pane. The input helpers end in settle(), so a test can read the widgets right after calling
// them.
class Pane {
public:
    // Passing nothing leaves the preference absent, which is a different start from a stored list.
    // The value has to be written before show(), because showing the pane is what loads the rules.
    explicit Pane(const std::optional<QString>& stored = std::nullopt)
        : preferences(dir.path() + QStringLiteral("/preferences.json"))
    {
        if (stored)
            preferences.setValue(CommitLinkPreferences::key, *stored);
        pane = std::make_unique<CommitLinksSettings>(preferences);
        pane->show();
        settle();
    }

    // A missing widget is recorded as a failure but null is still returned, and callers use the
    // pointer at once, so the name must belong to an existing widget of type T.
    template <typename T> T* find(const char* name) const
    {
        T* w = pane->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    // Sends a real mouse event, so a disabled button ignores it just as it would for a user.
    void click(const char* name)
    {
        QTest::mouseClick(button(name), Qt::LeftButton);
        settle();
    }
    // Replaces the whole text. The characters arrive one at a time, so the pane passes through
    // each partial text, and settle() then waits for the preview of the last one.
    void type(const char* name, const QString& text)
    {
        QLineEdit* edit = find<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        settle();
    }
    // The preview is not ready at once after a change, so this waits for it. ASSERT_TRUE needs a
    // void function and on failure leaves only settle(), not the calling test.
    void settle() { ASSERT_TRUE(test::waitUntil([&] { return pane->model().previewReady(); })); }
    QStringList listNames() const
    {
        QStringList out;
        auto* list = find<QListWidget>("rules");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    int currentRow() const { return find<QListWidget>("rules")->currentRow(); }
    // An absent value reads as an empty string. That cannot be confused with a saved empty list,
    // which is stored as "[]".
    QString stored() const { return preferences.string(CommitLinkPreferences::key).value_or(QString()); }
    // The preview gives one object name to several labels, one for each match or message, so all
    // of them are collected. An empty result means that nothing of the kind is shown.
    QStringList labels(const char* name) const
    {
        QStringList out;
        for (QLabel* l : pane->findChildren<QLabel*>(QLatin1String(name)))
            out << l->text();
        return out;
    }

    // The order of these members matters: preferences takes its path from dir, and destruction
    // runs backwards, so the pane goes before the store it refers to and the directory goes last.
    QTemporaryDir dir;
    Preferences preferences;
    std::unique_ptr<CommitLinksSettings> pane;
};

} // namespace

TEST(CommitLinksSettings, OpensWithGitHubRuleAndSavesIt)
{
    Pane p;
    EXPECT_EQ(p.listNames(), QStringList{QStringLiteral("GitHub")});
    EXPECT_EQ(p.currentRow(), 0);
    EXPECT_TRUE(p.find<QGroupBox>("ruleEditor")->isVisible());
    EXPECT_EQ(p.find<QLineEdit>("name")->text(), QStringLiteral("GitHub"));
    EXPECT_TRUE(p.button("save")->isEnabled()) << "nothing stored yet, and the rule compiles";
    EXPECT_EQ(p.labels("matchTitle"), QStringList{QStringLiteral("orvane/Kelvo#128 \u00b7 GitHub")});
    EXPECT_EQ(p.labels("matchCaptures"), QStringList{QStringLiteral("number = 128, org = orvane, repo = Kelvo")});
    EXPECT_EQ(p.labels("matchWeb"), QStringList{QStringLiteral("https://github.com/orvane/Kelvo/issues/128")});

    p.click("save");
    // Comparing with the encoder's own output checks the exact stored text, not just that
    // something was written.
    EXPECT_EQ(p.stored(), CommitLinkPreferences::encode({CommitLinkRule::github()}));
    EXPECT_FALSE(p.button("save")->isEnabled());
}

TEST(CommitLinksSettings, AddRemoveAndMove)
{
    Pane p;
    p.click("addRegex");
    p.click("addRegex");
    EXPECT_EQ(p.listNames(), (QStringList{QStringLiteral("GitHub"), QStringLiteral("Custom"), QStringLiteral("Custom")}));
    // This copy keeps the order from before the moves. Both new rules are called Custom, so only
    // their ids can show which one moved.
    const QList<CommitLinkRule> rules = p.pane->model().rules();
    EXPECT_NE(rules[1].id, rules[2].id);
    EXPECT_EQ(p.currentRow(), 2);
    EXPECT_EQ(p.find<QLineEdit>("pattern")->text(), QStringLiteral(R"(\b(?<issue>ZEP-\d+)\b)"));
    EXPECT_FALSE(p.button("moveDown")->isEnabled());
    EXPECT_TRUE(p.button("moveUp")->isEnabled());

    // Move up twice: the moved rule stays selected; then it is first and Move Up is disabled.
    p.click("moveUp");
    p.click("moveUp");
    // The list went from GitHub, first Custom, second Custom to second Custom, GitHub, first
    // Custom.
    EXPECT_EQ(p.pane->model().rules()[0].id, rules[2].id);
    EXPECT_EQ(p.currentRow(), 0);
    EXPECT_FALSE(p.button("moveUp")->isEnabled());

    // Remove in the middle selects the first rule, not a neighbour.
    QTest::mouseClick(p.find<QListWidget>("rules")->viewport(), Qt::LeftButton, {},
                      p.find<QListWidget>("rules")->visualItemRect(p.find<QListWidget>("rules")->item(1)).center());
    // The click went straight to the list's viewport, past click(), so the wait has to be made
    // here. Row 1 now holds the GitHub rule.
    p.settle();
    EXPECT_EQ(p.currentRow(), 1);
    p.click("remove");
    EXPECT_EQ(p.pane->model().rules().size(), 2);
    EXPECT_EQ(p.currentRow(), 0);

    // Each removal leaves row 0 selected while rules remain, so the second click still has a rule
    // to remove.
    p.click("remove");
    p.click("remove");
    EXPECT_TRUE(p.listNames().isEmpty());
    EXPECT_FALSE(p.find<QGroupBox>("ruleEditor")->isVisible());
    for (const char* name : {"remove", "moveUp", "moveDown"})
        EXPECT_FALSE(p.button(name)->isEnabled()) << name;
    EXPECT_EQ(p.labels("noMatches"), QStringList{QStringLiteral("No matches")});
    p.click("save");
    // A saved empty list is not the same as nothing stored. Showing the pane again must keep it
    // empty and not bring back the default GitHub rule.
    EXPECT_EQ(p.stored(), QStringLiteral("[]"));
    p.pane->hide();
    p.pane->show();
    p.settle();
    EXPECT_TRUE(p.listNames().isEmpty());
}

TEST(CommitLinksSettings, PresetsFollowTheirFields)
{
    Pane p;
    EXPECT_FALSE(p.button("addLinear")->isEnabled());
    p.type("workspace", QStringLiteral("   "));
    EXPECT_FALSE(p.button("addLinear")->isEnabled()) << "blank workspace";
    p.type("workspace", QStringLiteral("acme"));
    // The workspace alone enables the button, so the prefixes field must already start with a
    // usable value.
    EXPECT_TRUE(p.button("addLinear")->isEnabled());
    p.type("prefixes", QStringLiteral(" , ,"));
    EXPECT_FALSE(p.button("addLinear")->isEnabled()) << "no prefix left after cleaning";
    p.type("prefixes", QStringLiteral("ZEP"));
    p.click("addLinear");
    EXPECT_EQ(p.listNames().last(), QStringLiteral("Linear \u2014 acme"));
    // The Linear rule was added last, but its match is listed first because ZEP-3407 comes first
    // in the sample.
    EXPECT_EQ(p.labels("matchTitle"),
              (QStringList{QStringLiteral("ZEP-3407 \u00b7 Linear \u2014 acme"), QStringLiteral("orvane/Kelvo#128 \u00b7 GitHub")}));
    // Two matches are shown but only one app link: the GitHub rule has none, so its match adds no
    // such label.
    EXPECT_EQ(p.labels("matchApp"), QStringList{QStringLiteral("linear://linear.app/acme/issue/ZEP-3407")});
    EXPECT_EQ(p.find<QLineEdit>("workspace")->text(), QStringLiteral("acme")) << "preset fields keep their text";

    EXPECT_FALSE(p.button("addRepositoryIssues")->isEnabled());
    p.type("project", QStringLiteral(" "));
    p.type("repositoryPath", QStringLiteral("/src/kelvo"));
    EXPECT_TRUE(p.button("addRepositoryIssues")->isEnabled()) << "nothing is trimmed here";
    // Slashes at both ends are dropped before "/issues/${number}" is appended. The placeholder
    // stays in the template and is filled in only for a match.
    p.type("project", QStringLiteral("/https://github.com/orvane/Kelvo//"));
    p.click("addRepositoryIssues");
    const CommitLinkRule added = p.pane->model().rules().last();
    EXPECT_EQ(added.name, QStringLiteral("Repository issues"));
    EXPECT_EQ(added.webTemplate, QStringLiteral("https://github.com/orvane/Kelvo/issues/${number}"));
    EXPECT_EQ(added.repositoryPath, QStringLiteral("/src/kelvo"));
    // A second rule on the same text loses it to the earlier one, and the playground says so.
    p.click("addRegex");
    EXPECT_EQ(p.labels("warning"),
              QStringList{QStringLiteral("Custom: overlaps an earlier rule in this sample; the earlier rule wins.")});
}

TEST(CommitLinksSettings, EditingDrivesSaveAndRevert)
{
    // Starting from a stored list makes Save begin disabled, unlike a pane with no stored value,
    // where the same rule can be saved.
    Pane p(CommitLinkPreferences::encode({CommitLinkRule::github()}));
    EXPECT_FALSE(p.button("save")->isEnabled()) << "the stored list, unchanged";

    p.type("name", QStringLiteral("Hub"));
    EXPECT_EQ(p.listNames(), QStringList{QStringLiteral("Hub")});
    EXPECT_TRUE(p.button("save")->isEnabled());
    // Save depends on comparing the current rules with the stored ones, not on whether a field was
    // touched, so typing the old name back disables it.
    p.type("name", QStringLiteral("GitHub"));
    EXPECT_FALSE(p.button("save")->isEnabled()) << "back to the stored form";

    // The group is left open, so the pattern does not compile.
    p.type("pattern", QStringLiteral("(?<org>x"));
    EXPECT_EQ(p.labels("error").size(), 1);
    // Only the rule name in front is checked, since the rest of the message describes the pattern
    // error.
    EXPECT_TRUE(p.labels("error").first().startsWith(QStringLiteral("GitHub: ")));
    EXPECT_FALSE(p.button("save")->isEnabled()) << "an enabled rule does not compile";
    p.type("ruleRepositoryPath", QStringLiteral("/elsewhere"));
    EXPECT_FALSE(p.button("save")->isEnabled()) << "whatever its repository path";
    QCheckBox* enabled = p.find<QCheckBox>("enabled");
    ASSERT_TRUE(enabled->isChecked());
    enabled->setFocus();
    // Space toggles the focused check box as a user would, so the pane's own signal handling runs.
    // The key bypasses the helpers, hence the settle() after it.
    QTest::keyClick(enabled, Qt::Key_Space);
    p.settle();
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_TRUE(p.labels("error").isEmpty());
    EXPECT_TRUE(p.button("save")->isEnabled()) << "disabled rules are not compiled";
    EXPECT_FALSE(p.pane->model().rules()[0].enabled);

    // The sample and the preset fields are not part of any rule. They are filled here to show that
    // Revert leaves them alone.
    p.find<QPlainTextEdit>("sample")->setPlainText(QStringLiteral("my sample"));
    p.type("workspace", QStringLiteral("acme"));
    p.click("revert");
    // One comparison of the whole list covers the pattern, the repository path and the enabled
    // flag, all changed above.
    EXPECT_EQ(p.pane->model().rules(), QList<CommitLinkRule>{CommitLinkRule::github()});
    EXPECT_EQ(p.currentRow(), 0);
    EXPECT_EQ(p.find<QLineEdit>("pattern")->text(), CommitLinkRule::github().pattern);
    EXPECT_EQ(p.find<QPlainTextEdit>("sample")->toPlainText(), QStringLiteral("my sample"));
    EXPECT_EQ(p.find<QLineEdit>("workspace")->text(), QStringLiteral("acme"));
}

TEST(CommitLinksSettings, ShownAgainReloadsButRestoringTheWindowKeepsEdits)
{
    Pane p(CommitLinkPreferences::encode({CommitLinkRule::github()}));
    p.type("name", QStringLiteral("Hub"));

    // What the window system sends when a minimized window comes back: not a new showing.
    QShowEvent restored;
    // An event built in code counts as sent by the application, like the one from show(). Setting
    // the spontaneous flag is what marks it as coming from the window system. The cast to QObject
    // below is needed because event() is protected in QWidget.
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // sendEvent() would clear the flag again; deliver it the way the window system does.
    static_cast<QObject*>(p.pane.get())->event(&restored);
    p.settle();
    EXPECT_EQ(p.listNames(), QStringList{QStringLiteral("Hub")});
    EXPECT_TRUE(p.button("save")->isEnabled());

    // Hiding and showing from code sends a show event that is not spontaneous, and that one
    // reloads the stored rules.
    p.pane->hide();
    p.pane->show();
    p.settle();
    EXPECT_EQ(p.listNames(), QStringList{QStringLiteral("GitHub")}) << "unsaved edits are lost on a new showing";
    EXPECT_FALSE(p.button("save")->isEnabled());
}

TEST(CommitLinksSettings, SaveKeepsUnreadableStoredRulesAside)
{
    CommitLinkRule mine = *CommitLinkRule::linear(QStringLiteral("acme"), QStringLiteral("ZEP"));
    const QString good = CommitLinkPreferences::encode({mine});
    // mid(1) drops the opening bracket of the good list, so both pieces join into one valid JSON
    // array whose first element lacks most of a rule's fields.
    const QString stored = QStringLiteral(R"([{"name":"half a rule"},)") + good.mid(1);
    Pane p(stored);
    EXPECT_EQ(p.listNames(), QStringList{mine.name}) << "the readable rule survives";
    EXPECT_TRUE(p.find<QLabel>("unreadableNote")->isVisible());

    p.click("addRegex");
    p.click("save");
    // The whole earlier text is kept, including the rule that could be read, not just the broken
    // element.
    EXPECT_EQ(p.preferences.string(CommitLinkPreferences::unreadableKey), stored);
    EXPECT_EQ(CommitLinkPreferences::decode(p.stored()).size(), 2);
    EXPECT_FALSE(p.find<QLabel>("unreadableNote")->isVisible());

    // Unreadable text that arrived after the pane loaded is kept aside just the same.
    p.preferences.setValue(CommitLinkPreferences::key, QStringLiteral("{hand edited"));
    // The pane has not reloaded, so it still works on its own two rules. Adding a third gives it a
    // change to save.
    p.click("addRegex");
    p.click("save");
    // The key holds one text only: this one replaces the text kept aside by the first save.
    EXPECT_EQ(p.preferences.string(CommitLinkPreferences::unreadableKey), QStringLiteral("{hand edited"));
    EXPECT_EQ(CommitLinkPreferences::decode(p.stored()).size(), 3);
}

// Works on the model without the pane, so load() is called by hand where the pane would do it on
// being shown.
TEST(CommitLinksSettings, StoredValueOfAnotherTypeIsKeptAsideToo)
{
    QTemporaryDir dir;
    Preferences preferences(dir.path() + QStringLiteral("/preferences.json"));
    // A number is valid JSON but not the string the rules are stored as, so reading it as a string
    // gives nothing.
    preferences.setValue(CommitLinkPreferences::key, QJsonValue(42));
    CommitLinksSettingsModel model(preferences);
    model.load();
    ASSERT_TRUE(test::waitUntil([&] { return model.previewReady(); }));
    // With no readable rules the model falls back to the same default as for an absent value.
    EXPECT_EQ(model.rules(), QList<CommitLinkRule>{CommitLinkRule::github()});
    ASSERT_TRUE(model.canSave());
    ASSERT_TRUE(model.save());
    // The number is kept as its JSON text, so the old value can still be read through string().
    EXPECT_EQ(preferences.string(CommitLinkPreferences::unreadableKey), QStringLiteral("42"));
    EXPECT_EQ(preferences.string(CommitLinkPreferences::key), CommitLinkPreferences::encode({CommitLinkRule::github()}));
}

TEST(CommitLinksSettings, KeyboardOrderAndScreenshotsInLightAndDark)
{
    Pane p;
    p.type("workspace", QStringLiteral("acme"));
    p.click("addLinear");
    p.find<QListWidget>("rules")->setFocus();
    QStringList order;
    QWidget* w = p.find<QListWidget>("rules");
    // Follows the focus chain itself rather than pressing Tab, so disabled buttons are listed too,
    // such as moveDown while the last rule is selected.
    for (int i = 0; i < 8; ++i) {
        order << w->objectName();
        w = w->nextInFocusChain();
        // The chain also holds labels and unnamed inner widgets, which are skipped. It is circular
        // and the list itself qualifies, so this loop ends.
        while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty())
            w = w->nextInFocusChain();
    }
    EXPECT_EQ(order, (QStringList{"rules", "addRegex", "remove", "moveUp", "moveDown", "workspace", "prefixes",
                                  "addLinear"}));

    p.pane->resize(800, 700);
    // Lets the resize and its layout take effect before the picture is taken.
    QApplication::processEvents();
    kelvo::test::saveScreenshot(p.pane.get(), QStringLiteral("commit-links-settings-top-light"));
    auto* scroll = p.pane->findChild<QScrollArea*>();
    scroll->ensureWidgetVisible(p.find<QGroupBox>("playground"));
    QApplication::processEvents();
    kelvo::test::saveScreenshot(p.pane.get(), QStringLiteral("commit-links-settings-light"));

    // Child widgets inherit the palette, so setting it on the pane darkens the whole page.
    p.pane->setPalette(kelvo::test::darkPalette());
    QApplication::processEvents();
    kelvo::test::saveScreenshot(p.pane.get(), QStringLiteral("commit-links-settings-dark"));

    // Warnings and errors in the dark palette: two more rules on the Linear key, the last broken.
    p.click("addRegex");
    p.click("addRegex");
    // The last Custom rule is selected, so the text goes to it. The first one still matches
    // ZEP-3407 after the Linear rule and gives the warning, while the broken one takes part in no
    // match and gives only the error.
    p.type("pattern", QStringLiteral("(?<issue>ZEP"));
    EXPECT_EQ(p.labels("warning"), QStringList{QStringLiteral("Custom") + CommitLinkPlayground::overlapWarning});
    EXPECT_EQ(p.labels("error").size(), 1);
    scroll->ensureWidgetVisible(p.find<QGroupBox>("playground"));
    QApplication::processEvents();
    kelvo::test::saveScreenshot(p.pane.get(), QStringLiteral("commit-links-settings-messages-dark"));
}
