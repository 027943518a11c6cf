/*
 * Stands in for gh through a linked executable, a fixture file and a log file, all in one
 * temporary folder whose paths are passed on in environment variables. Responses gather in memory
 * and the whole fixture is rewritten after each addition; calls are read back from the log on
 * demand.
 */
#include "support/FakeGh.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace kelvo::test {

FakeGh::FakeGh() : savedFixture_(qgetenv("KELVO_FAKE_GH_FIXTURE")), savedLog_(qgetenv("KELVO_FAKE_GH_LOG"))
{
    QFile::link(QStringLiteral(KELVO_TEST_FAKE_GH), dir_.path() + "/gh");
    qputenv("KELVO_FAKE_GH_FIXTURE", (dir_.path() + "/fixture.json").toUtf8());
    qputenv("KELVO_FAKE_GH_LOG", (dir_.path() + "/invocations.jsonl").toUtf8());
    // Leaves a valid fixture with no responses, so a call made before respond() has a file to
    // read.
    writeFixture();
    path_ = std::make_unique<PathPrepend>(dir_.path());
}

FakeGh::~FakeGh()
{
    path_.reset();
    qputenv("KELVO_FAKE_GH_FIXTURE", savedFixture_);
    qputenv("KELVO_FAKE_GH_LOG", savedLog_);
}

void FakeGh::respond(const QStringList& argsPrefix, const QByteArray& out, int exitCode, const QByteArray& err)
{
    // Order counts, as the first match wins: a response for "pr" added before one for "pr list"
    // hides the latter.
    responses_.append(QJsonObject{{"args", QJsonArray::fromStringList(argsPrefix)},
                                  {"stdout", QString::fromUtf8(out)},
                                  {"stderr", QString::fromUtf8(err)},
                                  {"exitCode", exitCode}});
    writeFixture();
}

void FakeGh::writeFixture() const
{
    // QSaveFile replaces the target only on commit, so a gh running meanwhile never reads a
    // half-written fixture.
    QSaveFile f(dir_.path() + "/fixture.json");
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(QJsonObject{{"responses", responses_}}).toJson());
    f.commit();
}

std::vector<QStringList> FakeGh::invocations() const
{
    std::vector<QStringList> result;
    for (const QJsonObject& o : readJsonLines(dir_.path() + "/invocations.jsonl"))
        result.push_back(stringsOf(o.value("args")));
    return result;
}

} // namespace kelvo::test
