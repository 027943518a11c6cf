#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvo {

// The repositories that were asked for (on the command line, by a "kelvo:" or file link, or by a
// second start handed over to this process) and are waiting to be opened. Each request is resolved
// when it arrives to the canonical folder it leads to; a request that leads nowhere is refused with
// a "kelvo: " line and never queued. The process-wide router drains the queue whenever
// generationChanged() fires.
class PendingRepoOpens : public QObject {
    Q_OBJECT

public:
    explicit PendingRepoOpens(QObject* parent = nullptr);

    // Raised by one for every queued path; only grows.
    quint64 generation() const { return generation_; }
    // True from the first queued path on, for the life of the queue.
    bool hasExternalOpen() const { return hasExternalOpen_; }
    // How many requests led nowhere and were refused.
    int refusedCount() const { return refused_; }
    // The paths waiting, in arrival order; duplicates stay.
    const QStringList& paths() const { return paths_; }
    // Empties the queue and returns what it held.
    QStringList takePaths();

    // Queues the folder that `path` leads to (see RepoPathResolver::resolve, relative paths taken
    // from `baseDirectory`). Returns false, after the "kelvo: " line, when it leads nowhere.
    bool enqueue(const QString& path, const QString& baseDirectory);
    // Queues the folder that a file or "kelvo:" link names (see path()); only absolute paths count.
    bool enqueue(const QUrl& url);

    // The process's arguments, the program's own name first:
    //   -R <path>, --repo <path>, --repo=<path>   a path, whatever it looks like
    //   --                                         every later argument is a path
    //   any other argument starting with "-"       ignored, without taking the next one
    //   file:... or kelvo:... (any case)          a link, as enqueue(QUrl)
    //   anything else                              a path
    // Relative paths are taken from `baseDirectory`.
    void ingestCommandLineArguments(const QStringList& arguments, const QString& baseDirectory);

    // The path a link names, or nothing: a file URL's path; for the "kelvo" scheme (any case) the
    // value of the first query item named exactly "path" when it is not empty, else the URL's own
    // path unless that is empty or "/". Other schemes name nothing. Percent-encoding is decoded.
    static std::optional<QString> path(const QUrl& from);

    // True when the argument is a link that enqueue(QUrl) takes: its scheme is "file" or "kelvo".
    static bool looksLikeLink(const QString& argument);

signals:
    void generationChanged(quint64 generation);

private:
    void append(const QString& path);

    quint64 generation_ = 0;
    QStringList paths_;
    bool hasExternalOpen_ = false;
    int refused_ = 0;
};

} // namespace kelvo
