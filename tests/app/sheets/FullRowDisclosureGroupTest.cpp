// A disclosure group: the full-row header toggles from anywhere in its padded row, the content
// never does; a collapsed group takes no space; assistive technologies read its state and hint.
#include "app/sheets/FullRowDisclosureGroup.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kelvo;

TEST(FullRowDisclosureGroup, TheWholeRowTogglesAndTheContentDoesNot)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* content = new QLabel("commit one\ncommit two");
    auto* group = new FullRowDisclosureGroup(new QLabel("feature"), content, FullRowDisclosureGroup::Style::fullRow);
    layout->addWidget(group);
    layout->addStretch(1);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const int collapsedHeight = group->sizeHint().height();
    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(content->isVisibleTo(&window));
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(group->header());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(QAccessible::Value), "Collapsed");
    EXPECT_EQ(header->text(QAccessible::Description), "Show or hide stack commits");
    EXPECT_TRUE(header->state().collapsed);

    // The blank space at the far end of the row is part of the button.
    QWidget* row = group->header();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 3, row->height() / 2));
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(content->isVisibleTo(&window));
    EXPECT_GT(group->sizeHint().height(), collapsedHeight);
    EXPECT_EQ(header->text(QAccessible::Value), "Expanded");
    EXPECT_TRUE(header->state().expanded);

    QTest::mouseClick(content, Qt::LeftButton);
    EXPECT_TRUE(group->isExpanded()) << "a click in the content does not toggle";

    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    EXPECT_FALSE(group->isExpanded());
    EXPECT_EQ(group->sizeHint().height(), collapsedHeight) << "collapsed content takes no space";
}
