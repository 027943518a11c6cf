#pragma once

// Repositories in which the user typed in two workspaces after an action Kelvo took: what Undo and
// "Restore to here" take back, cut off or not. Header only: the tests that use it link the session.

#include "feature/session/RepoSession.h"

#include "support/DiskListing.h"
#include "support/TestEnvironment.h"
#include "support/TestRepo.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace kelvo::test {

// main; side on main; feat on main (feat.txt, run.sh, old.txt, gone.txt); the default workspace's
// working copy and ws2's both on feat. Kelvo rebases feat onto side with them, which moves both
// working copies and brings side.txt into both. Then the user types in both, records nothing:
// an edit, a mode change, a new file, a rename and a deletion.
struct RebasedAndTyped {
    TestRepo repo;
    QString ws2;
    // The operation before the rebase: what a restore goes back to.
    QString beforeRebase;
    // The repository's operation at the end.
    QString reviewed;

    explicit RebasedAndTyped(bool autoUpdateStale = false)
    {
        if (autoUpdateStale)
            repo.jj({"config", "set", "--repo", "snapshot.auto-update-stale", "true"});
        repo.commit("main", {{"main.txt", "main\n"}});
        repo.createBookmark("main");
        repo.newChange({"main"});
        repo.commit("side", {{"side.txt", "side\n"}});
        repo.createBookmark("side");
        repo.newChange({"main"});
        repo.commit("feat", {{"feat.txt", "feat\n"}, {"run.sh", "#!/bin/sh\n"}, {"old.txt", "old\n"}, {"gone.txt", "gone\n"}});
        repo.createBookmark("feat");
        ws2 = repo.addWorkspace("ws2", "feat");
        beforeRebase = repo.operationId();
        {
            // Dragged in the window: feat and the two working copies on it, onto side.
            RepoSession session(repo.root());
            session.bootstrap();
            session.execute(RepoCommand::RebaseCommits{
                {repo.commitId("feat"), repo.commitId("default@"), repo.commitId("ws2@")}, repo.commitId("side")});
        }
        if (repo.log("side & ::ws2@ & ::default@", "commit_id").isEmpty())
            throw std::runtime_error("the rebase did not move both working copies");
        type(repo.root(), "default");
        type(ws2, "ws2");
        reviewed = repo.jj({"--ignore-working-copy", "op", "log", "--no-graph", "-n1", "-T", "id"}).trimmed();
    }

    // One of each kind of typed change, none of them recorded.
    static void type(const QString& root, const QByteArray& who)
    {
        QFile edit(root + "/feat.txt");
        if (!edit.open(QIODevice::Append))
            throw std::runtime_error("cannot type");
        edit.write("typed in " + who + "\n");
        edit.close();
        QFile(root + "/run.sh").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile added(root + "/typed-" + QString::fromUtf8(who) + ".txt");
        if (!added.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot type");
        added.write("new in " + who + "\n");
        added.close();
        QFile::rename(root + "/old.txt", root + "/renamed.txt");
        QFile::remove(root + "/gone.txt");
    }
};

// A fresh copy of a fixture's scratch folder (repository, remote and ws2; jj names the second
// workspace's folder relative to the store), so that each cut starts from the same state cheaply.
struct CopiedWorkspaces {
    TestRepo repo;
    QString ws2;
    explicit CopiedWorkspaces(const RebasedAndTyped& base) : CopiedWorkspaces(base.repo) {}
    // Any fixture whose second workspace "ws2" lies in its scratch folder.
    explicit CopiedWorkspaces(const TestRepo& base) : repo(TestRepo::CopyOf{base}), ws2(repo.scratchDir() + "/ws2") {}
    // Whether the rebase is taken back: feat stands on main again, and no working copy on side.
    bool rebaseTakenBack() const
    {
        return !repo.log("feat & children(main)", "commit_id").isEmpty()
               && repo.log("side & (::default@ | ::ws2@)", "commit_id").isEmpty();
    }
    // What jj says of a workspace: stale or not, without letting it update itself.
    bool stale(const QString& root) const
    {
        const RunResult r = repo.tryJJ({"--config", "snapshot.auto-update-stale=false", "st"}, root);
        return r.err.contains("stale");
    }
    // jj's own hint, as its user follows it: update-stale where jj says the working copy is stale.
    void followJJsHint(const QString& root) const
    {
        if (repo.tryJJ({"st"}, root).err.contains("stale"))
            repo.tryJJ({"workspace", "update-stale"}, root);
    }
};

// A jj in front of the real one, for a command run in a process of its own: it counts the
// command's runs from its first recording of a working copy (`util snapshot`, or the operation log
// that records one) on, and kills the process that started it just before run `cut` (never when
// `cut` is 0).
class KillingJJ {
public:
    explicit KillingJJ(int cut)
    {
        QFile script(dir_.path() + "/jj");
        if (!script.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the jj wrapper");
        const QString d = dir_.path();
        script.write(("#!/bin/sh\n"
                      "d='" + d + "'\n"
                      "if [ ! -e \"$d/started\" ]; then\n"
                      "  case \" $* \" in\n"
                      "    *\" --ignore-working-copy \"*) ;;\n"
                      "    *\" util snapshot \"*|*\" op log \"*) : > \"$d/started\" ;;\n"
                      "  esac\n"
                      "fi\n"
                      "if [ -e \"$d/started\" ]; then\n"
                      "  a=$(printf '%s' \"$*\" | tr '\\n' ' ')\n"
                      "  n=$( (flock 9; n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$d/count\"; "
                      "printf '%s\\n' \"$n $a\" >> \"$d/runs\"; echo $n) 9>\"$d/lock\")\n"
                      "  if [ " + QString::number(cut) + " -gt 0 ] && [ \"$n\" -ge " + QString::number(cut) + " ]; then\n"
                      "    kill -9 $PPID; exit 1\n"
                      "  fi\n"
                      "fi\n"
                      "exec '" + realJJPath() + "' \"$@\"\n")
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The runs counted so far.
    int runs() const
    {
        QFile count(dir_.path() + "/count");
        return count.open(QIODevice::ReadOnly) ? count.readAll().trimmed().toInt() : 0;
    }
    QString folder() const { return dir_.path(); }
    // Each counted run's arguments, one line each, in the order of the count (the first is run 1).
    QStringList runArguments() const
    {
        QFile runs(dir_.path() + "/runs");
        if (!runs.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(runs.readAll()).split('\n', Qt::SkipEmptyParts);
        std::sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
            return a.section(' ', 0, 0).toInt() < b.section(' ', 0, 0).toInt();
        });
        for (QString& line : lines)
            line = line.section(' ', 1);
        return lines;
    }

private:
    QTemporaryDir dir_;
};

// Runs one session command (see kelvo-test-session-command) in `root` with `jj` first on PATH;
// true when the process ended on its own (not killed).
inline bool runSessionCommand(const QString& tool, const QString& root, const QStringList& command,
                              const KillingJJ& jj, QString* said = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", jj.folder() + ":" + environment.value("PATH"));
    process.setProcessEnvironment(environment);
    process.setProgram(tool);
    process.setArguments(QStringList{root} + command);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    process.waitForFinished(-1);
    if (said)
        *said = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
    return process.exitStatus() == QProcess::NormalExit;
}

} // namespace kelvo::test
