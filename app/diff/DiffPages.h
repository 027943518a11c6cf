#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace kelvo {

class DiffPageView;

// Where diff pages come from. The web engine is most of what Kelvo would load before its first
// line runs (its library alone holds four fifths of the start's relocations): it lives in a module
// of its own, loaded on a thread of its own beside a long first read or a second after the board,
// so that neither the start nor the board waits for it. Programs that link the page in instead (the tests) name its
// maker.
class DiffPages {
public:
    using Maker = DiffPageView* (*)(QWidget* parent);
    using EngineStarter = void (*)();

    // The page is linked in: pages are made by `maker` (the engine started by `starter` when given),
    // and no module is loaded.
    static void useMaker(Maker maker, EngineStarter starter = nullptr);
    // Runs `then` on `context`'s thread once a page can be made without waiting (starting the
    // module's load when it has not started); never when `context` is gone by then.
    static void whenLoaded(QObject* context, std::function<void()> then);
    // Starts the module's load on its thread, when it has not started.
    static void startLoad();
    // A new page in `parent` (waiting for the module to finish loading when it has not yet), or
    // nothing when the module could not be loaded; loadError() then says why.
    static DiffPageView* make(QWidget* parent);
    // Starts the web engine that pages run in, without making one: the biggest single part of
    // making the first page, which a caller can then take in a turn of its own. Nothing when the
    // module is not loaded yet, could not be, or has no such step (a page is then made whole).
    static void startEngine();
    // Whether the web engine has started in this process: a page is then made in a few tens of
    // milliseconds, without the engine's start of a few hundred.
    static bool engineStarted();
    static QString loadError();
};

} // namespace kelvo
