/*
 * Slips a linked recorder in front of the real jj and steers it through environment variables,
 * which a child process receives when it starts. The log, the link and the gate file share one
 * temporary folder, and the destructor undoes the redirection before that folder is deleted.
 */
#include "support/JJRecorder.h"

#include <QFile>

namespace kelvo::test {

JJRecorder::JJRecorder()
    : savedLog_(qgetenv("KELVO_JJ_RECORD_LOG")), savedReal_(qgetenv("KELVO_REAL_JJ")),
      savedDelay_(qgetenv("KELVO_JJ_DELAY")), savedHold_(qgetenv("KELVO_JJ_HOLD"))
{
    // Looked up before PATH changes; afterwards the search would find the recorder's own link,
    // which would then run itself.
    const QString real = realJJPath();
    QFile::link(QStringLiteral(KELVO_TEST_JJ_RECORDER), dir_.path() + "/jj");
    qputenv("KELVO_REAL_JJ", real.toUtf8());
    qputenv("KELVO_JJ_RECORD_LOG", (dir_.path() + "/invocations.jsonl").toUtf8());
    path_ = std::make_unique<PathPrepend>(dir_.path());
}

JJRecorder::~JJRecorder()
{
    // First of all, so that a run still held can go on.
    release();
    path_.reset();
    qputenv("KELVO_JJ_RECORD_LOG", savedLog_);
    qputenv("KELVO_REAL_JJ", savedReal_);
    qputenv("KELVO_JJ_DELAY", savedDelay_);
    qputenv("KELVO_JJ_HOLD", savedHold_);
}

void JJRecorder::delay(const QString& subcommand, int milliseconds)
{
    // The variable holds one pair, such as "log=500", so a second call replaces the first delay.
    qputenv("KELVO_JJ_DELAY", (subcommand + "=" + QString::number(milliseconds)).toUtf8());
}

void JJRecorder::hold(const QString& subcommand)
{
    // The gate file exists before the variable names it, so no run can find the gate already open.
    const QString gate = dir_.path() + "/hold";
    QFile file(gate);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    qputenv("KELVO_JJ_HOLD", (subcommand + "=" + gate).toUtf8());
}

void JJRecorder::release()
{
    // KELVO_JJ_HOLD stays set; it is the missing file that lets runs through. Calling this with
    // nothing held does no harm.
    QFile::remove(dir_.path() + "/hold");
}

std::vector<JJRecorder::Invocation> JJRecorder::invocations() const
{
    std::vector<Invocation> result;
    for (const QJsonObject& o : readJsonLines(dir_.path() + "/invocations.jsonl"))
        result.push_back({stringsOf(o.value("args")), o.value("cwd").toString()});
    return result;
}

std::vector<QStringList> JJRecorder::argumentLists() const
{
    std::vector<QStringList> lists;
    for (const Invocation& inv : invocations())
        lists.push_back(inv.args);
    return lists;
}

void JJRecorder::clear() const
{
    // Later reads give an empty list until a new run is logged, since a missing log counts as no
    // lines.
    QFile::remove(dir_.path() + "/invocations.jsonl");
}

} // namespace kelvo::test
