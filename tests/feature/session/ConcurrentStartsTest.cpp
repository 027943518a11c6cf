// Two Kelvo processes started at once on one repository, where a killed Kelvo left an Undo half
// written: both starts find its journal. The second waits for the first, which finishes it; jj
// never reports an internal error to either, and every typed file is on disk once.
#include "ZUVer/journal/CarryJournal.h"

#include "support/DiskListing.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"
#include "support/TypedWorkFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

const QString sessionCommand = QStringLiteral(KELVO_TEST_SESSION_COMMAND);

// A jj first on PATH, written as a shell script in a folder of its own: `body` runs before the
// real jj, with $d naming the folder.
class WrappedJJ {
public:
    explicit WrappedJJ(const QString& body)
    {
        QFile script(dir_.path() + "/jj");
        if (!script.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the jj wrapper");
        script.write(("#!/bin/bash\nd='" + dir_.path() + "'\n" + body).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString folder() const { return dir_.path(); }
    QString file(const QString& name) const
    {
        QFile f(dir_.path() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
};

std::unique_ptr<QProcess> startSession(const QString& root, const QStringList& command, const WrappedJJ& jj)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", jj.folder() + ":" + environment.value("PATH"));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(sessionCommand, QStringList{root} + command);
    return process;
}

} // namespace

TEST(ConcurrentStarts, TwoStartsFindingOneHalfWrittenUndoFinishItOnceWithoutJJsInternalError)
{
    const RebasedAndTyped base;
    const CopiedWorkspaces c(base);
    const QStringList beforeDefault = diskListing(c.repo.root());
    const QStringList beforeWs2 = diskListing(c.ws2);
    {
        // Killed after the first workspace's files, before the second's.
        const WrappedJJ killing(
            "case \" $* \" in\n"
            "  *'--config=kelvo.step='*)\n"
            "    n=$( (flock 9; n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$d/count\"; echo $n) 9>\"$d/lock\")\n"
            "    if [ \"$n\" -ge 2 ]; then kill -9 $PPID; exit 1; fi ;;\n"
            "esac\n"
            "exec '" + realJJPath() + "' \"$@\"\n");
        const std::unique_ptr<QProcess> undo = startSession(c.repo.root(), {"undo"}, killing);
        ASSERT_TRUE(undo->waitForFinished(180'000));
        ASSERT_EQ(undo->exitStatus(), QProcess::CrashExit) << undo->readAll().toStdString();
    }
    ASSERT_FALSE(CarryJournals(c.repo.root()).load().journals.empty()) << "no Undo was left half written";

    // Each jj run's error output is kept.
    const WrappedJJ logging("err=$(mktemp)\n'" + realJJPath() + "' \"$@\" 2>\"$err\"\nrc=$?\n"
                         "cat \"$err\" >> \"$d/errors\"; cat \"$err\" >&2; rm -f \"$err\"\nexit $rc\n");
    std::array<std::unique_ptr<QProcess>, 2> starts{startSession(c.repo.root(), {"start"}, logging),
                                                    startSession(c.repo.root(), {"start"}, logging)};
    QStringList said;
    for (const std::unique_ptr<QProcess>& start : starts) {
        ASSERT_TRUE(start->waitForFinished(180'000));
        EXPECT_EQ(start->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start->exitCode(), 0);
        said << QString::fromUtf8(start->readAllStandardOutput()).trimmed();
    }
    const QString errors = logging.file("errors");
    EXPECT_FALSE(errors.contains("Internal error")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Concurrent checkout")) << errors.toStdString();
    // One start finished the Undo; the other found nothing left to do.
    said.sort();
    EXPECT_EQ(said.join(" | ").toStdString(),
              " | Kelvo finished the Undo that was cut off: every workspace's files are up to date.");

    EXPECT_TRUE(CarryJournals(c.repo.root()).load().journals.empty());
    EXPECT_FALSE(c.stale(c.repo.root()));
    EXPECT_FALSE(c.stale(c.ws2));
    EXPECT_TRUE(c.rebaseTakenBack());
    // Taken back whole, the disks lose only side.txt, which only the rebase brought.
    const auto withoutSide = [](QStringList listing) {
        listing.erase(std::remove_if(listing.begin(), listing.end(), [](const QString& e) { return e.startsWith("side.txt"); }),
                      listing.end());
        return listing;
    };
    EXPECT_EQ(diskListing(c.repo.root()), withoutSide(beforeDefault));
    EXPECT_EQ(diskListing(c.ws2), withoutSide(beforeWs2));
    EXPECT_EQ(c.repo.log("divergent()", "change_id"), QStringList{});
}
