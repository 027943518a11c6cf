#include "app/diffpage/DiffPageGuard.h"

#include "ZUVer/base/StandardError.h"
#include "ZUVer/perf/PerfTrace.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace kelvo {

bool LocalOnlyRequestInterceptor::isLocal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"qrc" || scheme == u"data" || scheme == u"blob" || scheme == u"about";
}

void LocalOnlyRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (isLocal(info.requestUrl()))
        return;
    info.block(true);
    const QMutexLocker lock(&mutex_);
    refused_.append(info.requestUrl());
}

QList<QUrl> LocalOnlyRequestInterceptor::refused() const
{
    const QMutexLocker lock(&mutex_);
    return refused_;
}

namespace {

LocalOnlyRequestInterceptor* g_interceptor = nullptr;

} // namespace

QWebEngineProfile* DiffWebPage::sharedProfile()
{
    static QWebEngineProfile* profile = [] {
        // The page's view draws in software, into the window's own backing store. Drawn with
        // OpenGL, the first view to join a window makes Qt composite that whole window through
        // OpenGL from then on, which it does by destroying and making again the window's native
        // window: the window vanishes and shows black for a second or more after its board is up,
        // and the clicks and keys of that time are lost. Chromium then composites the page in
        // software too. Set before the engine makes its first view.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Off the record: no cache, cookies or storage on disk. Owned by the application so that it
        // outlives every page. The web engine itself starts with it.
        auto* p = Perf::measure(QStringLiteral("diffPage.engineStart"), PerfCategory::webview,
                                [] { return new QWebEngineProfile(QCoreApplication::instance()); });
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setSpellCheckEnabled(false);
        g_interceptor = new LocalOnlyRequestInterceptor(p);
        p->setUrlRequestInterceptor(g_interceptor);
        QWebEngineSettings* s = p->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        return p;
    }();
    return profile;
}

LocalOnlyRequestInterceptor* DiffWebPage::sharedInterceptor()
{
    sharedProfile();
    return g_interceptor;
}

DiffWebPage::DiffWebPage(QWebEngineProfile* profile, const QUrl& pageUrl, QObject* parent)
    : QWebEnginePage(profile, parent)
    , pageUrl_(pageUrl)
{
}

bool DiffWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // The page itself, and frames of its own inline content; nothing else.
    if (isMainFrame)
        return url == pageUrl_;
    return url.scheme() == u"about" || url.scheme() == u"data";
}

void DiffWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID)
{
    static const char* const names[] = {"info", "warning", "error"};
    const QString line = QStringLiteral("%1: %2 (%3:%4)")
                             .arg(QLatin1String(names[qBound(0, int(level), 2)]), message, sourceID)
                             .arg(lineNumber);
    if (console_.size() < 500)
        console_.append(line);
    if (level == ErrorMessageLevel)
        writeStandardError(QStringLiteral("[WebView] console %1\n").arg(line).toUtf8());
}

} // namespace kelvo
