#pragma once

namespace kelvo {

// The OpenGL context that the diff page's web engine shares with the widgets.
//
// Left to itself, the web engine makes and starts that context inside the application's
// constructor: loading the OpenGL driver (Mesa with LLVM under X, some hundreds of milliseconds on
// a busy machine) then stands between the start of Kelvo and its first window, though nothing
// before the diff page draws with OpenGL. Deferred, the context exists from the start (so the
// engine and the widgets still share it, as they must) but starts only when the first diff page
// is made, which a window does while its first read runs or when "Show Diff" asks for it.
class DiffPageGraphics {
public:
    // Before the application is constructed: the shared context will start with the first page.
    static void deferToFirstPage();
    // Starts the deferred context, once; nothing when none was deferred. Called on the window's
    // thread before a web view is made.
    static void startForPage();
    // Brings up the platform's OpenGL support and loads the driver ahead of startForPage(), on the
    // calling thread, by making and dropping a context of its own; nothing when no context was
    // deferred or the platform cannot make contexts off the window's thread. Safe on any thread
    // until the application ends.
    static void warmUp();
    // Whether a deferred context is still waiting for its first page.
    static bool isWaitingForPage();
};

} // namespace kelvo
