/*
 * Sets up the process-wide environment that child tools inherit, and gives the fixtures their
 * shared helpers: running a program, finding jj, reading logs and changing PATH for a while.
 * prepareEnvironment has to run before the code that reads these variables, Qt's application
 * object included. The config files it writes live in a scratch folder held until the process
 * ends.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace kelvo::test {

namespace {
// Owns the scratch folder. A function-local static keeps it until normal process exit, when
// QTemporaryDir deletes it with the configs inside.
std::unique_ptr<QTemporaryDir>& scratch()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

// Blocks without a time limit. The exit code is the child's own, 127 when it could not be started
// (err then holds Qt's reason) and -1 when it crashed.
RunResult run(const QString& program, const QStringList& args, const QString& workingDirectory)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    // A child that reads standard input gets end of file at once instead of waiting for typing.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    RunResult r;
    if (!p.waitForStarted(-1)) {
        r.exitCode = 127;
        r.err = p.errorString();
        return r;
    }
    p.waitForFinished(-1);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void prepareEnvironment()
{
    // This and the checks below only fill in variables that are unset or empty, so a value given
    // by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QtWebEngine offscreen: Chromium's sandbox needs privileges a test runner may not have, and
    // there is no GPU to render with.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Windows do not start a web engine for a diff nobody asks to see; the tests of that turn it on.
    if (qEnvironmentVariableIsEmpty("KELVO_DIFF_PAGE_AHEAD"))
        qputenv("KELVO_DIFF_PAGE_AHEAD", "0");

    const QString deps = QStringLiteral(KELVO_SOURCE_DIR "/.deps/bin");
    // Skipped when the folder is absent, leaving the system's tools in use, and when PATH already
    // lists it, so it is not added twice.
    if (QFileInfo(deps).isDir()) {
        const QByteArray path = qgetenv("PATH");
        if (!path.split(':').contains(deps.toUtf8()))
            qputenv("PATH", deps.toUtf8() + ":" + path);
    }

    scratch() = std::make_unique<QTemporaryDir>();
    const QString root = scratch()->path();

    QFile config(root + "/jj-config.toml");
    config.open(QIODevice::WriteOnly);
    // With "false" as editor, a jj command that wants a description typed fails at once instead of
    // hanging the test.
    config.write("[user]\n"
                 "name = \"Kelvo Test\"\n"
                 "email = \"test@kelvo.invalid\"\n"
                 "[ui]\n"
                 "paginate = \"never\"\n"
                 "editor = \"false\"\n"
                 "color = \"never\"\n");
    config.close();
    qputenv("JJ_CONFIG", config.fileName().toUtf8());

    QFile gitConfig(root + "/gitconfig");
    gitConfig.open(QIODevice::WriteOnly);
    gitConfig.write("[init]\n\tdefaultBranch = main\n[user]\n\tname = Kelvo Test\n\temail = test@kelvo.invalid\n");
    gitConfig.close();
    // Takes the place of the user's own git config, while the next variable switches off the
    // system-wide one.
    qputenv("GIT_CONFIG_GLOBAL", gitConfig.fileName().toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");

    QDir().mkpath(root + "/xdg-config");
    qputenv("XDG_CONFIG_HOME", (root + "/xdg-config").toUtf8());
}

QString jjConfigPath()
{
    return QString::fromLocal8Bit(qgetenv("JJ_CONFIG"));
}

QString sourceDir()
{
    return QStringLiteral(KELVO_SOURCE_DIR);
}

QString buildArtifactDir(const QString& subdir)
{
    // The folder is created with any missing parents, so callers can write into it directly.
    const QString dir = QStringLiteral(KELVO_BINARY_DIR "/") + subdir;
    QDir().mkpath(dir);
    return dir;
}

QString realJJPath()
{
    // Searches PATH anew on each call, so while a JJRecorder lives it returns the recorder's link.
    // The result is empty when no jj is found.
    return QStandardPaths::findExecutable("jj");
}

std::vector<QJsonObject> readJsonLines(const QString& path)
{
    std::vector<QJsonObject> objects;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The line end after the last record leaves an empty piece when splitting: two records
        // give three pieces.
        if (!line.isEmpty())
            objects.push_back(QJsonDocument::fromJson(line).object());
    }
    return objects;
}

QStringList stringsOf(const QJsonValue& array)
{
    QStringList strings;
    // An element that is not a string becomes an empty one, so positions are kept; a value that is
    // not an array gives an empty list.
    for (const QJsonValue& element : array.toArray())
        strings << element.toString();
    return strings;
}

// Saves the whole of PATH, not just the added part, so nested guards must end in reverse order;
// otherwise an older value overwrites a newer one.
PathPrepend::PathPrepend(const QString& dir) : saved_(qgetenv("PATH"))
{
    qputenv("PATH", dir.toUtf8() + ":" + saved_);
}

PathPrepend::~PathPrepend()
{
    qputenv("PATH", saved_);
}

} // namespace kelvo::test
