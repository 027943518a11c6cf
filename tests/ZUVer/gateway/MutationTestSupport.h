#pragma once

// Shared by the tests of the gateway's mutations: the runs of one call (arguments and reason
// labels together), the commit graph as jj logs it, and the error texts.

#include "ZUVer/gateway/JJClient.h"

#include "support/JJRecorder.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestRepo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo::test {

// One jj run of the gateway: its own arguments (after "-R <repository>") and its reason label.
struct JJRun {
    QStringList args;
    QString reason;

    bool operator==(const JJRun&) const = default;
};

inline void PrintTo(const JJRun& run, std::ostream* os)
{
    *os << "{" << run.reason.toStdString() << ": " << run.args.join(" | ").toStdString() << "}";
}

// Records every jj run while it lives: the recording jj gives the arguments, the system log's
// START lines give the reason labels, in the same order (the gateway runs one child at a time
// per call). `onStart` lets a test act at the moment a run with a given reason starts; the hook
// is copied for every call, so state it keeps must be shared (a shared_ptr).
class RunRecorder {
public:
    RunRecorder()
        : log_([this](const QString&, const QString& line) {
              static const QString start = QStringLiteral("[jj-exec] START ");
              if (!line.startsWith(start))
                  return;
              const QString label = line.mid(start.size());
              const QString reason = label.mid(label.indexOf(QStringLiteral(" | ")) + 3);
              std::function<void(const QString&)> hook;
              {
                  QMutexLocker lock(&mutex_);
                  reasons_ << reason;
                  hook = onStart_;
              }
              if (hook)
                  hook(reason);
          })
    {
    }

    void onStart(std::function<void(const QString& reason)> hook)
    {
        QMutexLocker lock(&mutex_);
        onStart_ = std::move(hook);
    }

    std::vector<JJRun> runs() const
    {
        std::vector<JJRun> result;
        // The test's own jj commands pass through the recording jj too; the gateway's runs are
        // the ones with its global options.
        std::vector<QStringList> lists;
        for (const QStringList& args : recorder_.argumentLists())
            if (args.value(0) == QStringLiteral("--no-pager"))
                lists.push_back(args);
        QMutexLocker lock(&mutex_);
        for (size_t i = 0; i < lists.size(); ++i) {
            QStringList args = lists[i];
            const qsizetype repo = args.indexOf(QStringLiteral("-R"));
            if (repo >= 0)
                args = args.mid(repo + 2);
            else
                args = args.mid(JJClient::globalOptions().size());
            result.push_back(JJRun{args, i < size_t(reasons_.size()) ? reasons_[qsizetype(i)] : QString()});
        }
        return result;
    }
    QStringList reasons() const
    {
        QMutexLocker lock(&mutex_);
        return reasons_;
    }
    // The run with this reason label; fails the test when there is none.
    JJRun run(const QString& reason) const
    {
        for (const JJRun& r : runs())
            if (r.reason == reason)
                return r;
        ADD_FAILURE() << "no run with the reason " << reason.toStdString();
        return {};
    }
    void clear()
    {
        recorder_.clear();
        QMutexLocker lock(&mutex_);
        reasons_.clear();
    }

private:
    JJRecorder recorder_;
    mutable QMutex mutex_;
    QStringList reasons_;
    std::function<void(const QString&)> onStart_;
    // Last, so that it takes the log only once everything it writes to exists, and gives it back first.
    LogCapture log_;
};

// One line per commit of `revset`: its description's first line, "<-" and its parents' first
// lines, then its local bookmarks in brackets; the fixtures give every commit its own text.
inline QStringList graph(const TestRepo& repo, const QString& revset)
{
    return repo.log(revset, QStringLiteral(R"(description.first_line() ++ " <- " ++ parents.map(|p| )"
                                           R"(if(p.root(), "root", p.description().first_line())).join(",") ++ " [" ++ )"
                                           R"(local_bookmarks.map(|b| b.name()).join(",") ++ "]")"));
}

// jj's templates print a bookmark name as a symbol, quoted where needed; json() gives the
// plain name.
inline QString plainName(const QString& json)
{
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
}

// The same lines in text order, where jj's log order (by time) is not the point.
inline QStringList sortedGraph(const TestRepo& repo, const QString& revset)
{
    QStringList lines = graph(repo, revset);
    lines.sort();
    return lines;
}

// The names of all local bookmarks with the first line of the commit each points at; a
// deleted bookmark whose tracked remote is still there reads "(deleted)".
inline QStringList bookmarkTargets(const TestRepo& repo)
{
    const QString out = repo.jj({"bookmark", "list", "-T",
                                 R"T(if(!remote, json(name) ++ "\t" ++ if(normal_target, normal_target.description().first_line(), if(conflict, "conflict", "(deleted)")) ++ "\n"))T"});
    QStringList lines;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        lines << plainName(line.section('\t', 0, 0)) + " -> " + line.section('\t', 1);
    lines.sort();
    return lines;
}

inline QString unsafeMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const JJError& e) {
        if (const auto* unsafe = e.as<JJError::UnsafeOperation>())
            return unsafe->message;
        return QStringLiteral("other JJError: ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

inline QString errorText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const JJError& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

} // namespace kelvo::test
