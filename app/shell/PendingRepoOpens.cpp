/*
 * Requests from the command line, links and direct calls pass through one path: a link or argument
 * is reduced to a path, RepoPathResolver turns it into a target, and append() queues that target
 * and announces a new generation. Refusals are logged and counted once, at the step that detects
 * them. Whoever listens to the signal is expected to empty the queue with takePaths().
 */
#include "app/shell/PendingRepoOpens.h"

#include "app/shell/RepoPathResolver.h"
#include "app/shell/ShellLog.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace kelvo {

PendingRepoOpens::PendingRepoOpens(QObject* parent)
    : QObject(parent)
{
}

QStringList PendingRepoOpens::takePaths()
{
    // The queue is already empty when the caller starts on the returned paths, so anything queued
    // meanwhile waits for the next call.
    return std::exchange(paths_, {});
}

void PendingRepoOpens::append(const QString& path)
{
    paths_.append(path);
    hasExternalOpen_ = true;
    ++generation_;
    ShellLog::launcher(QStringLiteral("PendingRepoOpens.enqueue path=%1 queue=%2").arg(path).arg(paths_.size()));
    // Emitted last, so a directly connected slot can call takePaths() and find the new path there.
    emit generationChanged(generation_);
}

bool PendingRepoOpens::enqueue(const QString& path, const QString& baseDirectory)
{
    QString error;
    const std::optional<RepoOpenTarget> target = RepoPathResolver::resolve(path, baseDirectory, &error);
    if (!target) {
        ++refused_;
        ShellLog::error(error);
        return false;
    }
    append(target->path);
    return true;
}

bool PendingRepoOpens::enqueue(const QUrl& url)
{
    const QString shown = url.toString();
    const std::optional<QString> named = path(url);
    if (!named) {
        ++refused_;
        ShellLog::error(QStringLiteral("cannot open %1: the link names no folder").arg(shown));
        return false;
    }
    // A link comes from outside (a web page, another program): it must name its folder in full,
    // never relative to wherever Kelvo happened to be started.
    if (!named->startsWith(u'/')) {
        ++refused_;
        ShellLog::error(QStringLiteral("cannot open %1: the link's path is not absolute").arg(shown));
        return false;
    }
    // The path is absolute by now, so the base directory has no relative part to complete.
    return enqueue(*named, QStringLiteral("/"));
}

void PendingRepoOpens::ingestCommandLineArguments(const QStringList& arguments, const QString& baseDirectory)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--repo") || argument == QLatin1String("-R")) {
            // A trailing "-R" with no value queues nothing and isn't counted as refused.
            if (i + 1 < arguments.size())
                enqueue(arguments[++i], baseDirectory);
        } else if (argument.startsWith(QLatin1String("--repo="))) {
            // "--repo=" is seven characters long, so "--repo=/a" yields "/a".
            enqueue(argument.mid(7), baseDirectory);
        } else if (argument == QLatin1String("--")) {
            // Advancing the shared index uses up the remaining arguments, which also ends the
            // outer loop.
            for (++i; i < arguments.size(); ++i)
                enqueue(arguments[i], baseDirectory);
        } else if (argument.startsWith(u'-')) {
            continue;
        } else if (looksLikeLink(argument)) {
            enqueue(QUrl(argument));
        } else {
            enqueue(argument, baseDirectory);
        }
    }
}

std::optional<QString> PendingRepoOpens::path(const QUrl& from)
{
    if (from.isLocalFile())
        return from.toLocalFile();
    if (from.scheme().isEmpty() || from.scheme().compare(QLatin1String("kelvo"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QUrlQuery query(from);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != QLatin1String("path"))
            continue;
        if (!value.isEmpty())
            return value;
        // An empty first "path" item ends the search: "kelvo:/a?path=&path=/b" falls back to "/a".
        break;
    }
    const QString own = from.path(QUrl::FullyDecoded);
    if (own.isEmpty() || own == QLatin1String("/"))
        return std::nullopt;
    return own;
}

bool PendingRepoOpens::looksLikeLink(const QString& argument)
{
    static const QRegularExpression scheme(QStringLiteral("^(file|kelvo):"), QRegularExpression::CaseInsensitiveOption);
    return scheme.match(argument).hasMatch();
}

} // namespace kelvo
