#include "ZUVer/base/SystemLog.h"

#include <QMutex>
#include <QRegularExpression>

#include <memory>
#include <syslog.h>

namespace kelvo {

namespace {

QMutex& sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<SystemLog::Sink>& currentSink()
{
    static std::shared_ptr<SystemLog::Sink> sink;
    return sink;
}

} // namespace

QString SystemLog::redactCredentials(const QString& text)
{
    // A remote URL of jj or git may carry a token or a password in its user part, and jj echoes
    // remote URLs in its progress and error lines.
    static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/@\s]+@)"));
    if (!text.contains(QLatin1String("://")))
        return text;
    QString result = text;
    result.replace(userInfo, QStringLiteral("\\1"));
    return result;
}

void SystemLog::write(const QString& tag, const QString& line)
{
    const QString clean = redactCredentials(line);
    std::shared_ptr<Sink> sink;
    {
        QMutexLocker lock(&sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        (*sink)(tag, clean);
        return;
    }
    syslog(LOG_INFO, "%s", clean.toUtf8().constData());
}

void SystemLog::setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    currentSink() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

} // namespace kelvo
