#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>

namespace kelvo {

// Where a saved window frame goes on the screens there are now: a frame saved on a monitor that is
// gone, or larger than the screen it lands on, is moved and shrunk until the whole window is on a
// screen, so that a window never opens where the user cannot reach it.
class FrameClamp {
public:
    FrameClamp() = delete;

    // Frames are window geometries in virtual-desktop coordinates; `screens` the screens' available
    // areas. Nothing when the saved frame is not a usable rectangle (a size that is not positive,
    // or a value that is not finite or beyond any screen), so that the window takes its default
    // frame. The frame goes to the screen that holds most of it, or, when it is on none, to the
    // screen nearest to its centre; it is shrunk to fit that screen (never below `minimum` unless
    // the screen itself is smaller) and then moved inside it. With no screens the frame stays.
    static std::optional<QRect> placed(const QRectF& saved, const QList<QRect>& screens, const QSize& minimum = {});
};

} // namespace kelvo
