#pragma once

#include <QList>
#include <QMutex>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

namespace kelvo {

// Refuses every request of the diff page that would leave the machine: the page and everything it
// uses come from the application's resources, inline data or blobs it made itself.
class LocalOnlyRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool isLocal(const QUrl& url);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The URLs refused so far, oldest first.
    QList<QUrl> refused() const;

private:
    mutable QMutex mutex_;
    QList<QUrl> refused_;
};

// The page of a web diff view: it shows its one page and goes nowhere else (links in a diff, a
// dropped file or a script cannot navigate it away), and opens no windows.
class DiffWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    DiffWebPage(QWebEngineProfile* profile, const QUrl& pageUrl, QObject* parent = nullptr);

    // The page's console lines ("level: message (source:line)"), for diagnostics and tests.
    const QStringList& consoleMessages() const { return console_; }

    // The one profile of every diff page: nothing kept on disk, every request checked.
    static QWebEngineProfile* sharedProfile();
    static LocalOnlyRequestInterceptor* sharedInterceptor();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    QUrl pageUrl_;
    QStringList console_;
};

} // namespace kelvo
