#include "app/diff/DiffPageGraphics.h"

#include <QCoreApplication>
#include <QOpenGLContext>

// Exported by QtGui without a public header: the context that every context made afterwards
// shares with when Qt::AA_ShareOpenGLContexts is set. The web engine sets it too, and does not
// make its own while one is set.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kelvo {

namespace {

QOpenGLContext* deferred = nullptr;

void install()
{
    if (QOpenGLContext::globalShareContext())
        return;
    deferred = new QOpenGLContext;
    qt_gl_set_global_share_context(deferred);
}

void remove()
{
    if (!deferred)
        return;
    if (QOpenGLContext::globalShareContext() == deferred)
        qt_gl_set_global_share_context(nullptr);
    delete deferred;
    deferred = nullptr;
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

} // namespace kelvo
