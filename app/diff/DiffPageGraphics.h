#pragma once

namespace kelvo {

// The OpenGL context that the diff page's web engine would share with the widgets.
//
// Left to itself, the web engine makes and starts that context inside the application's
// constructor: loading the OpenGL driver (Mesa with LLVM under X, some hundreds of milliseconds on
// a busy machine) then stands between the start of Kelvo and its first window. Nothing in Kelvo
// draws with OpenGL: the diff page's view draws in software, and the engine then composites its
// pages in software too. The shared context is set before the application exists, as the engine
// needs, and never started, so the driver is never loaded.
class DiffPageGraphics {
public:
    // Before the application is constructed.
    static void deferToFirstPage();
};

} // namespace kelvo
