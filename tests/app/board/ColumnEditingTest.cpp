// In-place editing in a column: renames commit on Return or a deliberate move of focus and never
// on focus taken away; routing rules report whole lists and refuse a blank pattern.
#include "app/board/InlineEdit.h"
#include "app/board/RoutingRulesEditor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo;

// Each case runs its steps against a fresh InlineEdit opened on "feat" and stores what every step
// returns. A step that reports nothing adds nullopt, so the expected list has one entry per step
// and pins down which step commits, not just that one did.
TEST(InlineEdit, CommitsOnReturnOrAMoveInsideTheWindowOnly)
{
    using Loss = InlineEdit::FocusLoss;
    using Step = std::function<std::optional<QString>(InlineEdit&)>;
    // The blanks and newline around the name make the expected "renamed" prove trimming. Focus is
    // gained first because a loss with no gain before it neither reports nor closes, as the case
    // about a field that never had focus expects.
    const Step type = [](InlineEdit& e) { e.focusGained(); e.setDraft("  renamed \n"); return std::nullopt; };
    const struct {
        const char* name;
        QList<Step> steps;
        QList<std::optional<QString>> reports;
        bool open;
        bool unsaved;
    } cases[] = {
        {"return reports the trimmed name once",
         {type, [](auto& e) { return e.submit("feat"); }, [](auto& e) { return e.focusLost(Loss::insideWindow, "feat"); }},
         {std::nullopt, "renamed", std::nullopt}, false, false},
        {"a click into another control commits",
         {type, [](auto& e) { return e.focusLost(Loss::insideWindow, "feat"); }}, {std::nullopt, "renamed"}, false,
         false},
        {"another window or a dialog keeps the draft, unsaved",
         {type, [](auto& e) { return e.focusLost(Loss::elsewhere, "feat"); }}, {std::nullopt, std::nullopt}, true,
         true},
        {"coming back and pressing return commits the kept draft",
         {type, [](auto& e) { return e.focusLost(Loss::elsewhere, "feat"); },
          [](auto& e) { e.focusGained(); return e.submit("feat"); }},
         {std::nullopt, std::nullopt, "renamed"}, false, false},
        {"escape reports nothing, nor does the focus loss after it",
         {type, [](auto& e) { e.cancel(); return std::nullopt; },
          [](auto& e) { return e.focusLost(Loss::insideWindow, "feat"); }},
         {std::nullopt, std::nullopt, std::nullopt}, false, false},
        {"focus lost before the field ever had it",
         {[](auto& e) { return e.focusLost(Loss::insideWindow, "feat"); }}, {std::nullopt}, true, false},
        {"unchanged name", {[](auto& e) { e.setDraft("feat "); return e.submit("feat"); }}, {std::nullopt}, false,
         false},
        {"blank name", {[](auto& e) { e.setDraft(" \n "); return e.submit("feat"); }}, {std::nullopt}, false, false},
        {"a change of letter case is a rename", {[](auto& e) { e.setDraft("Feat"); return e.submit("feat"); }},
         {"Feat"}, false, false},
    };
    for (const auto& c : cases) {
        // A new editor per case keeps an open draft or a recorded focus from leaking into the next
        // one.
        InlineEdit edit;
        edit.begin("feat");
        QList<std::optional<QString>> reports;
        for (const auto& step : c.steps)
            reports << step(edit);
        EXPECT_EQ(reports, c.reports) << c.name;
        EXPECT_EQ(edit.isOpen(), c.open) << c.name;
        // Unsaved is more than open: the field that never had focus stays open with nothing
        // unsaved, while a draft left for another window is both.
        EXPECT_EQ(edit.isUnsaved(), c.unsaved) << c.name;
    }
}

// The stored rules are passed into every call and stay unchanged here; the editor itself keeps
// drafts and whether it is open, and hands back complete new lists.
TEST(RoutingRulesEditor, EditsReportTheWholeList)
{
    const FileRoutingRule a{QUuid::createUuid(), "src/**", "feat", true};
    const FileRoutingRule b{QUuid::createUuid(), "docs/*", "feat", false};
    const QList<FileRoutingRule> rules{a, b};
    RoutingRulesEditor editor;

    EXPECT_FALSE(editor.isOpen({}));
    EXPECT_TRUE(editor.isOpen(rules));
    const auto added = editor.addRoute(rules, "feat");
    // The list must have its third entry before added[2] is read, so a wrong size stops the test
    // here.
    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(added[2].pattern, "");
    EXPECT_EQ(added[2].bookmarkName, "feat");
    EXPECT_FALSE(added[2].enabled);
    // Adding a route opened the editor for good: the same empty list that counted as closed above
    // now counts as open.
    EXPECT_TRUE(editor.isOpen({}));

    const auto toggled = editor.toggleRoute(rules, b.id, true);
    ASSERT_TRUE(toggled);
    EXPECT_EQ((*toggled)[1].enabled, true);
    EXPECT_EQ((*toggled)[0], a);
    // An unknown id gives no report at all rather than an unchanged copy of the list.
    EXPECT_FALSE(editor.toggleRoute(rules, QUuid::createUuid(), true));

    // Typing reports nothing; Return with the stored text drops the draft.
    editor.setDraft(a.id, "src/**");
    EXPECT_FALSE(editor.commitPattern(rules, a).report);
    EXPECT_FALSE(editor.hasDraft(a.id));

    editor.setDraft(a.id, "lib/**");
    EXPECT_EQ(editor.fieldText(a), "lib/**");
    const auto changed = editor.commitPattern(rules, a);
    ASSERT_TRUE(changed.report);
    EXPECT_EQ((*changed.report)[0].pattern, "lib/**");
    EXPECT_EQ((*changed.report)[1], b);
    // The commit dropped the draft, so the field falls back to the rule it is given. Here a still
    // holds the old pattern, as a caller's rule would until it stores the reported list.
    EXPECT_EQ(editor.fieldText(a), "src/**");

    // A blank pattern is refused with a message and stays in the field.
    for (const QString blank : {"", "   "}) {
        editor.setDraft(a.id, blank);
        const auto refused = editor.commitPattern(rules, a);
        EXPECT_FALSE(refused.report);
        EXPECT_EQ(refused.error, RoutingRulesEditor::emptyPatternMessage());
        // The refused text comes back untrimmed: three spaces typed are three spaces shown.
        EXPECT_EQ(editor.fieldText(a), blank);
    }

    // Removing a rule drops its draft; the last removal reports an empty list.
    EXPECT_EQ(editor.deleteRoute(rules, a.id), QList<FileRoutingRule>{b});
    // The draft dropped here is the one the last refused commit left behind.
    EXPECT_FALSE(editor.hasDraft(a.id));
    EXPECT_TRUE(editor.deleteRoute({b}, b.id).isEmpty());
}
