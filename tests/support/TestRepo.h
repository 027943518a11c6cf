#pragma once

#include "support/TestEnvironment.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

namespace kelvo::test {

// A jj command run by a test failed.
struct JJCommandFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A scratch jj repository built with the real jj: a colocated repository in <tmp>/repo and,
// on request, a bare git remote `origin` in <tmp>/origin.git. Every helper runs jj with the
// test environment (see prepareEnvironment) and throws JJCommandFailed when jj fails, so a
// fixture that cannot be built fails the test with jj's own message.
class TestRepo {
public:
    enum class Remote { None, Origin };

    explicit TestRepo(Remote remote = Remote::None);
    // A copy of another scratch repository (and its remote, which the copy's origin then names):
    // a fixture built once serves the tests that each change it.
    struct CopyOf {
        const TestRepo& source;
    };
    explicit TestRepo(CopyOf copy);

    // The default workspace's root (canonical path).
    QString root() const { return root_; }
    // The scratch directory that holds the repository, its remote and its workspaces.
    QString scratchDir() const { return dir_.path(); }
    QString remotePath() const;
    QString path(const QString& relative) const { return root_ + "/" + relative; }

    // Runs jj in the default workspace (or in `workingDirectory`); returns standard output.
    QString jj(const QStringList& args, const QString& workingDirectory = {}) const;
    // Runs jj without throwing.
    RunResult tryJJ(const QStringList& args, const QString& workingDirectory = {}) const;

    void writeFile(const QString& relative, const QByteArray& content) const;
    QByteArray readFile(const QString& relative) const;
    void removeFile(const QString& relative) const;

    // Writes the files into the working copy and commits them with `message`; returns the full
    // change id of the new commit, which is then @-.
    QString commit(const QString& message, const QMap<QString, QByteArray>& files = {}) const;
    void describe(const QString& message, const QString& revision = "@") const;
    // `jj new` on the given parents; returns the new working-copy change id.
    QString newChange(const QStringList& parents = {"@"}, const QString& message = {}) const;
    void edit(const QString& revision) const;

    void createBookmark(const QString& name, const QString& revision = "@-") const;
    void setBookmark(const QString& name, const QString& revision = "@-") const;
    void trackBookmark(const QString& name, const QString& remote = "origin") const;

    // Creates the bare remote `origin` (if missing) and registers it.
    void addRemote();
    void push(const QString& bookmark) const;
    void fetch() const;

    // Adds a secondary workspace beside the repository; returns its root.
    QString addWorkspace(const QString& name, const QString& revision = {}) const;

    QString changeId(const QString& revision) const;
    QString commitId(const QString& revision) const;
    // The current operation id.
    QString operationId() const;
    // One line per commit of `revset`, rendered with `tmpl` (no graph).
    QStringList log(const QString& revset, const QString& tmpl) const;

private:
    QTemporaryDir dir_;
    QString root_;
};

} // namespace kelvo::test
