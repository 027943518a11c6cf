#pragma once

// Shared by the real-jj tests of the planners and their executions: the runs of a call in a
// compact form, the journal files of a plan type, and the texts of refusals.

#include "ZUVer/gateway/MutationTestSupport.h"
#include "ZUVer/journal/JournaledExecution.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvo::test {

// One line per jj run: the reason, then for a log its revset and whether it was pinned to an
// operation ("@op"), for anything else its arguments (the rebase's exactly).
inline QStringList compactRuns(const std::vector<JJRun>& runs)
{
    QStringList lines;
    for (const JJRun& run : runs) {
        QString line = run.reason + ": ";
        const qsizetype at = run.args.indexOf("--at-operation");
        if (run.args.value(0) == "log") {
            line += "log " + run.args.value(run.args.indexOf("-r") + 1);
        } else if (run.args.value(0) == "op" || run.args.value(0) == "workspace") {
            line += run.args.mid(0, 2).join(' ');
        } else {
            line += run.args.join(" | ");
        }
        if (at >= 0)
            line += " @op";
        lines << line;
    }
    return lines;
}

// The record files of one journal folder, by name.
inline QStringList journalFiles(const TestRepo& repo, const QString& folder)
{
    return QDir(repo.root() + "/.jj/repo/" + folder).entryList(QDir::Files, QDir::Name);
}

inline QJsonObject readJsonFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

template <typename Plan> QString refusalOf(const std::function<Plan()>& call)
{
    try {
        call();
    } catch (const JJError& e) {
        return e.message();
    }
    return "no refusal";
}

} // namespace kelvo::test
