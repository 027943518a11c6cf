#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvo::test {

// The result of one child process run by a test.
struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end with the test process's environment. Never throws.
RunResult run(const QString& program, const QStringList& args, const QString& workingDirectory = {});

// Prepares the process for tests: offscreen Qt, the private jj and git of .deps/ first on PATH,
// an isolated jj config (user name and e-mail set, no pager, no editor), an isolated git config
// and an isolated XDG_CONFIG_HOME, so that no test reads or writes the developer's own files.
void prepareEnvironment();

// The jj config file that prepareEnvironment wrote.
QString jjConfigPath();

// The project's source folder (absolute), where fixture files beside the tests are found.
QString sourceDir();

// Where build artefacts of tests (screenshots) go.
QString buildArtifactDir(const QString& subdir);

// The absolute path of the jj the tests run (the first on PATH).
QString realJJPath();

// The objects of a JSON-lines file (the invocation logs of the stand-in tools), in order; none when
// the file is missing.
std::vector<QJsonObject> readJsonLines(const QString& path);

// The strings of a JSON array of strings.
QStringList stringsOf(const QJsonValue& array);

// Prepends a directory to PATH for the lifetime of the guard.
class PathPrepend {
public:
    explicit PathPrepend(const QString& dir);
    ~PathPrepend();
    PathPrepend(const PathPrepend&) = delete;
    PathPrepend& operator=(const PathPrepend&) = delete;

private:
    QByteArray saved_;
};

} // namespace kelvo::test
