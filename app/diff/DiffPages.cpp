/*
 * Loads the library that makes diff pages once, on a detached thread, and hands its entry points
 * to the public calls. Apart from useMaker() and engineStarted(), they go through startedLoad(),
 * which gives a copy of the one shared future, or nothing when a maker is linked in. startEngine()
 * and loadError() look at the future without waiting, whenLoaded() attaches to it, and make()
 * blocks until its result is there. A linked maker has to be named before the first of these
 * calls, or the module load begins anyway.
 */
#include "app/diff/DiffPages.h"

#include "app/diff/DiffPageView.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QLibrary>
#include <QPromise>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace kelvo {

namespace {

// A failed load leaves both pointers null and `error` filled; a module that has a maker but no
// starter still counts as loaded.
struct Module {
    DiffPages::Maker maker = nullptr;
    QString error;
    DiffPages::EngineStarter starter = nullptr;
};

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<bool> engineUp = false;

DiffPages::Maker linkedMaker = nullptr;
DiffPages::EngineStarter linkedStarter = nullptr;
std::optional<QFuture<Module>>& moduleLoad()
{
    static std::optional<QFuture<Module>> load;
    return load;
}

Module loadModule(const QString& path)
{
    return Perf::measure(QStringLiteral("diffPage.moduleLoad"), PerfCategory::webview, [&path] {
        // Never unloaded: the web engine keeps threads and state for the life of the process.
        QLibrary library(path);
        // Has to be set before load(), which is when the hint takes effect. The pointers resolved
        // below outlive this local QLibrary.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load())
            return Module{nullptr, library.errorString()};
        const auto maker = reinterpret_cast<DiffPages::Maker>(library.resolve("kelvoMakeDiffPageView"));
        if (!maker)
            return Module{nullptr, library.errorString()};
        return Module{maker, {}, reinterpret_cast<DiffPages::EngineStarter>(library.resolve("kelvoStartDiffPageEngine"))};
    });
}

// The module's file: where it is installed, relative to the program.
QString modulePath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" KELVO_DIFF_PAGE_MODULE));
}

// The module's load, started when it has not been; nothing when the page is linked in.
std::optional<QFuture<Module>> startedLoad()
{
    const std::lock_guard lock(stateMutex());
    if (linkedMaker)
        return std::nullopt;
    if (!moduleLoad()) {
        QPromise<Module> promise;
        // Stored while the lock is held and before the thread exists, so a second caller finds
        // this future and starts no load of its own.
        moduleLoad() = promise.future();
        promise.start();
        // A thread of its own, not the pool's: the reads must not wait behind it.
        std::thread([promise = std::move(promise), path = modulePath()]() mutable {
            Module module = loadModule(path);
            promise.addResult(std::move(module));
            promise.finish();
        }).detach();
    }
    return moduleLoad();
}

} // namespace

void DiffPages::useMaker(Maker maker, EngineStarter starter)
{
    const std::lock_guard lock(stateMutex());
    linkedMaker = maker;
    linkedStarter = starter;
}

void DiffPages::startLoad()
{
    startedLoad();
}

void DiffPages::startEngine()
{
    const std::optional<QFuture<Module>> load = startedLoad();
    if (!load) {
        if (linkedStarter) {
            linkedStarter();
            engineUp = true;
        }
        return;
    }
    // result() would block here, so an unfinished load makes this call do nothing.
    if (!load->isFinished())
        return;
    if (const DiffPages::EngineStarter starter = load->result().starter) {
        starter();
        engineUp = true;
    }
}

bool DiffPages::engineStarted()
{
    return engineUp;
}

void DiffPages::whenLoaded(QObject* context, std::function<void()> then)
{
    std::optional<QFuture<Module>> load = startedLoad();
    if (!load || load->isFinished()) {
        // Queued even when ready, so `then` runs from the event loop and not inside this call. A
        // failed load gets here too; make() then returns null.
        QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        return;
    }
    load->then(context, [then = std::move(then)](const Module&) { then(); });
}

DiffPageView* DiffPages::make(QWidget* parent)
{
    const std::optional<QFuture<Module>> load = startedLoad();
    // A page starts the engine when it has not started yet.
    if (!load) {
        DiffPageView* view = linkedMaker(parent);
        engineUp = engineUp || view;
        return view;
    }
    const Module module = load->result();
    DiffPageView* view = module.maker ? module.maker(parent) : nullptr;
    engineUp = engineUp || view;
    return view;
}

QString DiffPages::loadError()
{
    const std::optional<QFuture<Module>> load = startedLoad();
    // An empty text also stands for a load still running, so it does not prove success.
    if (!load || !load->isFinished())
        return {};
    return load->result().error;
}

} // namespace kelvo
