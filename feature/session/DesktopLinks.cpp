/*
 * Checks the address's scheme, then runs xdg-open on a detached thread that reports through a
 * promise; the caller gets the future at once. A refused address gets a finished future holding
 * false, and no process is started.
 */
#include "feature/session/DesktopLinks.h"

#include "ZUVer/gateway/ProcessExecutor.h"

#include <QPromise>

#include <thread>

namespace kelvo::DesktopLinks {

QFuture<bool> open(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QtFuture::makeReadyFuture(false);
    QPromise<bool> promise;
    QFuture<bool> answer = promise.future();
    promise.start();
    // Detached: the process may end while the browser xdg-open started still runs, and then
    // nobody waits for the answer.
    std::thread([promise = std::move(promise), address = url.toString(QUrl::FullyEncoded),
                 shown = url.toString(QUrl::RemoveUserInfo)]() mutable {
        // Stays false when xdg-open cannot be started, so the future still finishes with an answer
        // instead of staying pending.
        bool opened = false;
        try {
            opened = ProcessExecutor::handOff({QStringLiteral("xdg-open"), address}, QStringLiteral("desktop"),
                                              QStringLiteral("xdg-open ") + shown)
                     == 0;
        } catch (const ProcessExecutor::SpawnFailure&) {
        }
        promise.addResult(opened);
        promise.finish();
    }).detach();
    return answer;
}

} // namespace kelvo::DesktopLinks
