/*
 * Builds throwaway jj repositories in a temporary directory by running the real jj, git and cp as
 * child processes. Both constructors finish by pointing root_ at the "repo" folder inside the
 * scratch directory, and the helpers resolve files and run jj from there. Repository operations
 * pass through jj(), which turns a non-zero exit into an exception, so the helpers built on it
 * need no checks of their own. Ids are not cached but asked of jj each time, since a rewrite
 * changes them.
 */
#include "support/TestRepo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvo::test {

namespace {
// Makes a double-quoted string literal for arguments that jj parses as an expression: a"b becomes
// "a\"b". Backslashes are escaped too, or one at the end of the text would swallow the closing
// quote.
QString quoted(const QString& text)
{
    QString out = "\"";
    for (QChar c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
} // namespace

TestRepo::TestRepo(Remote remote)
{
    if (!dir_.isValid())
        throw JJCommandFailed("cannot create a temporary directory");
    // Resolves symlinks in the temporary path, so that root_ equals the canonical path other code
    // may report for the same folder.
    const QString scratch = QFileInfo(dir_.path()).canonicalFilePath();
    RunResult r = kelvo::test::run(realJJPath(), {"git", "init", "--colocate", "repo"}, scratch);
    if (r.exitCode != 0)
        throw JJCommandFailed(("jj git init failed: " + r.err).toStdString());
    // Must be set before addRemote(), whose jj call runs in root_.
    root_ = scratch + "/repo";
    if (remote == Remote::Origin)
        addRemote();
    // For comparing what two builds read from the same fixtures: the repositories stay, and
    // their roots are listed in the file that the variable names.
    const QString keep = qEnvironmentVariable("KELVO_KEEP_TEST_REPOS");
    if (!keep.isEmpty()) {
        dir_.setAutoRemove(false);
        QFile list(keep);
        if (list.open(QIODevice::Append))
            list.write(root_.toUtf8() + '\n');
    }
}

TestRepo::TestRepo(CopyOf copy)
{
    if (!dir_.isValid())
        throw JJCommandFailed("cannot create a temporary directory");
    const QString scratch = QFileInfo(dir_.path()).canonicalFilePath();
    // The trailing "/." copies the folder's contents, hidden files included, into the existing
    // scratch directory instead of nesting the folder in it; -a keeps modes, times and symlinks.
    const RunResult copied = kelvo::test::run("cp", {"-a", copy.source.scratchDir() + "/.", scratch});
    if (copied.exitCode != 0)
        throw JJCommandFailed(("copying a scratch repository failed: " + copied.err).toStdString());
    root_ = scratch + "/repo";
    // The copied configuration still names the source's origin by absolute path. Without the new
    // URL, a push from the copy would land in the source's remote.
    if (QFileInfo::exists(remotePath())) {
        const RunResult r = kelvo::test::run("git", {"-C", root_, "remote", "set-url", "origin", remotePath()});
        if (r.exitCode != 0)
            throw JJCommandFailed(("git remote set-url failed: " + r.err).toStdString());
    }
}

QString TestRepo::remotePath() const
{
    return QFileInfo(dir_.path()).canonicalFilePath() + "/origin.git";
}

// The exit code is left to the caller, which lets a test look at a command that is expected to
// fail.
RunResult TestRepo::tryJJ(const QStringList& args, const QString& workingDirectory) const
{
    return kelvo::test::run(realJJPath(), args, workingDirectory.isEmpty() ? root_ : workingDirectory);
}

QString TestRepo::jj(const QStringList& args, const QString& workingDirectory) const
{
    const RunResult r = tryJJ(args, workingDirectory);
    if (r.exitCode != 0)
        throw JJCommandFailed(
            QString("jj %1 failed (exit %2): %3").arg(args.join(' ')).arg(r.exitCode).arg(r.err).toStdString());
    return r.out;
}

void TestRepo::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString full = path(relative);
    // Creates missing parent folders, so "a/b.txt" works in an empty repository. A folder that
    // cannot be made shows up as a failed open below.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw JJCommandFailed(("cannot write " + full).toStdString());
}

QByteArray TestRepo::readFile(const QString& relative) const
{
    QFile f(path(relative));
    if (!f.open(QIODevice::ReadOnly))
        throw JJCommandFailed(("cannot read " + f.fileName()).toStdString());
    return f.readAll();
}

void TestRepo::removeFile(const QString& relative) const
{
    QFile::remove(path(relative));
}

// The files are added to whatever the working copy already holds, and jj commits all of it. jj
// then starts a new change on top, which is why the result is read from @- and not @.
QString TestRepo::commit(const QString& message, const QMap<QString, QByteArray>& files) const
{
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(it.key(), it.value());
    jj({"commit", "--message=" + message});
    return changeId("@-");
}

void TestRepo::describe(const QString& message, const QString& revision) const
{
    jj({"describe", "-r", revision, "--message=" + message});
}

QString TestRepo::newChange(const QStringList& parents, const QString& message) const
{
    QStringList args{"new"};
    args += parents;
    if (!message.isEmpty())
        args << "--message=" + message;
    jj(args);
    return changeId("@");
}

void TestRepo::edit(const QString& revision) const
{
    jj({"edit", revision});
}

void TestRepo::createBookmark(const QString& name, const QString& revision) const
{
    jj({"bookmark", "create", quoted(name), "-r", revision});
}

void TestRepo::setBookmark(const QString& name, const QString& revision) const
{
    // jj refuses to move a bookmark to anything but a descendant unless backward moves are
    // allowed.
    jj({"bookmark", "set", quoted(name), "-r", revision, "--allow-backwards"});
}

void TestRepo::trackBookmark(const QString& name, const QString& remote) const
{
    // The exact: prefix makes jj take the name literally, so a character such as * in it does not
    // match other bookmarks.
    jj({"bookmark", "track", "exact:" + quoted(name), "--remote=" + remote});
}

void TestRepo::addRemote()
{
    const QString bare = remotePath();
    if (!QFileInfo::exists(bare)) {
        const RunResult r = kelvo::test::run("git", {"init", "--quiet", "--bare", bare});
        if (r.exitCode != 0)
            throw JJCommandFailed(("git init --bare failed: " + r.err).toStdString());
    }
    jj({"git", "remote", "add", "origin", bare});
}

void TestRepo::push(const QString& bookmark) const
{
    jj({"git", "push", "--bookmark", "exact:" + quoted(bookmark)});
}

void TestRepo::fetch() const
{
    jj({"git", "fetch"});
}

QString TestRepo::addWorkspace(const QString& name, const QString& revision) const
{
    // Lies beside "repo" in the scratch directory, so it is deleted with it and comes along when
    // the repository is copied.
    const QString where = QFileInfo(root_).absolutePath() + "/" + name;
    QStringList args{"workspace", "add", "--name", name, where};
    if (!revision.isEmpty())
        args << "-r" << revision;
    jj(args);
    return where;
}

QString TestRepo::changeId(const QString& revision) const
{
    return jj({"log", "--no-graph", "-r", revision, "-T", "change_id"}).trimmed();
}

QString TestRepo::commitId(const QString& revision) const
{
    return jj({"log", "--no-graph", "-r", revision, "-T", "commit_id"}).trimmed();
}

QString TestRepo::operationId() const
{
    // Without --ignore-working-copy, jj would first record pending file edits as a new operation,
    // and asking for the id would change it.
    return jj({"op", "log", "--ignore-working-copy", "--no-graph", "-n", "1", "-T", "id"}).trimmed();
}

QStringList TestRepo::log(const QString& revset, const QString& tmpl) const
{
    // Each commit ends in a newline and only the last one is dropped, so "a\nb\n" gives two
    // entries. Empty output is handled apart because splitting an empty string yields one empty
    // entry.
    QString out = jj({"log", "--no-graph", "-r", revset, "-T", tmpl + " ++ \"\\n\""});
    if (out.endsWith('\n'))
        out.chop(1);
    return out.isEmpty() ? QStringList{} : out.split('\n');
}

} // namespace kelvo::test
