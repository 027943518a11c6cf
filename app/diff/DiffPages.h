#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace kelvo {

class DiffPageView;

// Where diff pages come from. The web engine is most of what Kelvo would load before its first
// line runs (its library alone holds four fifths of the start's relocations): it lives in a module
// of its own, loaded on a thread of its own once the first board is on screen, so that neither the
// start nor the board waits for it. Programs that link the page in instead (the tests) name its
// maker.
class DiffPages {
public:
    using Maker = DiffPageView* (*)(QWidget* parent);

    // The page is linked in: pages are made by `maker`, and no module is loaded.
    static void useMaker(Maker maker);
    // Runs `then` on `context`'s thread once a page can be made without waiting (starting the
    // module's load when it has not started); never when `context` is gone by then.
    static void whenLoaded(QObject* context, std::function<void()> then);
    // A new page in `parent` (waiting for the module to finish loading when it has not yet), or
    // nothing when the module could not be loaded; loadError() then says why.
    static DiffPageView* make(QWidget* parent);
    static QString loadError();
};

} // namespace kelvo
