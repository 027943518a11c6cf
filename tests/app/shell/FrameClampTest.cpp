/*
 * Checks how a saved window frame is fitted to the screens at hand: moved just far enough to lie
 * inside one of them, shrunk where it is larger than that screen, and turned into nullopt where
 * its numbers cannot make a window. The table calls the function without a minimum size; the
 * second test passes one and shows that the screen's size wins over it.
 */
#include "app/shell/FrameClamp.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvo;

TEST(FrameClamp, SavedFramesLandWhollyOnACurrentScreen)
{
    const QRect left(0, 0, 1920, 1040);      // below it a 40-pixel panel
    const QRect right(1920, 0, 1280, 1024);  // a second monitor to the right
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QRectF saved;
        QList<QRect> screens;
        std::optional<QRect> placed;
    };
    // Expected places follow from the edges: 1500 + 900 passes 1920, so x becomes 1920 - 900 =
    // 1020; 800 + 600 passes 1040, so y becomes 440. Across two screens, x 1700 to 2600 puts 220
    // columns on the left one and 680 on the right, so the right one takes it.
    const Case cases[] = {
        {"inside a screen: unchanged", {100, 80, 900, 600}, {left}, QRect(100, 80, 900, 600)},
        {"past the right edge: moved back", {1500, 100, 900, 600}, {left}, QRect(1020, 100, 900, 600)},
        {"above and left of the screen: moved in", {-300, -50, 900, 600}, {left}, QRect(0, 0, 900, 600)},
        {"under the panel: moved up", {100, 800, 900, 600}, {left}, QRect(100, 440, 900, 600)},
        {"on a monitor that is gone: onto the nearest one", {2400, 200, 900, 600}, {left}, QRect(1020, 200, 900, 600)},
        {"far below every screen: onto the nearest one", {300, 5000, 900, 600}, {left, right}, QRect(300, 440, 900, 600)},
        {"across two screens: the one holding more", {1700, 100, 900, 600}, {left, right}, QRect(1920, 100, 900, 600)},
        {"on the second monitor: unchanged", {2000, 100, 900, 600}, {left, right}, QRect(2000, 100, 900, 600)},
        {"larger than the screen: shrunk to fit", {-10, -10, 2500, 1400}, {left}, QRect(0, 0, 1920, 1040)},
        {"fractions round", {10.4, 20.6, 900.2, 600.7}, {left}, QRect(10, 21, 900, 601)},
        {"no screens known: unchanged", {5000, 5000, 900, 600}, {}, QRect(5000, 5000, 900, 600)},
        {"zero width: unusable", {100, 100, 0, 600}, {left}, std::nullopt},
        {"negative height: unusable", {100, 100, 900, -5}, {left}, std::nullopt},
        {"not a number: unusable", {nan, 100, 900, 600}, {left}, std::nullopt},
        {"beyond any desktop: unusable", {1e12, 0, 900, 600}, {left}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrameClamp::placed(c.saved, c.screens), c.placed);
    }
}

TEST(FrameClamp, TinyFramesGrowToTheWindowsMinimumButNotBeyondTheScreen)
{
    EXPECT_EQ(FrameClamp::placed(QRectF(50, 50, 20, 10), {QRect(0, 0, 1920, 1040)}, QSize(440, 320)),
              QRect(50, 50, 440, 320));
    // The minimum of 440 x 320 exceeds this 400 x 300 screen, so the frame stops at the screen's
    // size.
    EXPECT_EQ(FrameClamp::placed(QRectF(0, 0, 20, 10), {QRect(0, 0, 400, 300)}, QSize(440, 320)),
              QRect(0, 0, 400, 300));
}
