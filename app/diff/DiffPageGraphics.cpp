#include "app/diff/DiffPageGraphics.h"

#include "ZUVer/perf/PerfTrace.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <mutex>

// Exported by QtGui without a public header: the context that every context made afterwards
// shares with when Qt::AA_ShareOpenGLContexts is set. The web engine sets it too, and does not
// make its own while one is set.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kelvo {

namespace {

QOpenGLContext* deferred = nullptr;
bool started = false;

// Held while a context is warmed up off the window's thread, and by the application's end, which
// then waits for it and lets no other start.
std::mutex& warmUpMutex()
{
    static std::mutex mutex;
    return mutex;
}
bool ending = false;

void install()
{
    if (QOpenGLContext::globalShareContext())
        return;
    deferred = new QOpenGLContext;
    qt_gl_set_global_share_context(deferred);
}

void remove()
{
    {
        const std::lock_guard lock(warmUpMutex());
        ending = true;
    }
    if (!deferred)
        return;
    if (QOpenGLContext::globalShareContext() == deferred)
        qt_gl_set_global_share_context(nullptr);
    delete deferred;
    deferred = nullptr;
    started = false;
}

} // namespace

void DiffPageGraphics::deferToFirstPage()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Routines added later run earlier: this one runs inside the application's constructor before
    // the web engine's, which then finds the shared context set and leaves it be.
    qAddPreRoutine(install);
    qAddPostRoutine(remove);
}

void DiffPageGraphics::startForPage()
{
    if (!deferred || started)
        return;
    started = true;
    deferred->setFormat(QSurfaceFormat::defaultFormat());
    // Without OpenGL (no driver, or a platform without it) the context stays invalid, as the web
    // engine's own would; the engine then draws without it.
    Perf::measure(QStringLiteral("diffPage.graphicsStart"), PerfCategory::webview, [] { deferred->create(); });
}

void DiffPageGraphics::warmUp()
{
    const std::lock_guard lock(warmUpMutex());
    if (ending || !deferred)
        return;
    // The platform's OpenGL support is brought up by this first question, before the context.
    Perf::measure(QStringLiteral("diffPage.graphicsWarmUp"), PerfCategory::webview, [] {
        if (!QOpenGLContext::supportsThreadedOpenGL())
            return;
        QOpenGLContext context;
        context.setFormat(QSurfaceFormat::defaultFormat());
        context.create();
    });
}

bool DiffPageGraphics::isWaitingForPage()
{
    return deferred && !started;
}

} // namespace kelvo
