// A tag's colour follows from its text alone: djb2 over its Unicode scalars, modulo ten.
#include "app/board/TagPill.h"

#include "app/board/BoardColors.h"

#include <QPalette>

#include <gtest/gtest.h>

using namespace kelvo;

TEST(TagPill, ColourFollowsTheHashOfTheTagsScalars)
{
    using C = TagPill::Color;
    struct Case {
        const char* name;
        QString tag;
        C color;
    };
    const Case cases[] = {
        {"empty", QString(), C::green},
        {"a", QStringLiteral("a"), C::blue},
        {"b", QStringLiteral("b"), C::green},
        {"abc", QStringLiteral("abc"), C::purple},
        {"precomposed e-acute", QString(QChar(0x00e9)), C::indigo},
        // The same text spelt with a combining accent hashes differently: no normalisation.
        {"e plus combining acute", QStringLiteral("e") + QChar(0x0301), C::green},
        // Beyond the Basic Multilingual Plane a scalar counts once, not as two UTF-16 halves.
        {"emoji", QString::fromUcs4(U"\U0001F642"), C::green},
        // 18111394293885285892 after wrapping.
        {"alphabet", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), C::orange},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagPill::color(c.tag), c.color) << c.name;
}

TEST(TagPill, ActivePillIsStrongAndInactiveIsFaint)
{
    TagPill active(QStringLiteral("abc"), true);
    TagPill faint(QStringLiteral("abc"), false);
    const QColor purple = TagPill::rgb(TagPill::Color::purple, active.palette());
    EXPECT_EQ(active.textColor(), purple);
    EXPECT_NEAR(active.fillColor().alphaF(), 0.25, 0.01);
    EXPECT_EQ(active.fillColor().rgb(), purple.rgb());
    EXPECT_EQ(faint.textColor(), boardColors::secondary(faint.palette()));
    EXPECT_NEAR(faint.fillColor().alphaF(), 0.1, 0.01);
    EXPECT_EQ(faint.fillColor().rgb(), purple.rgb());
}
