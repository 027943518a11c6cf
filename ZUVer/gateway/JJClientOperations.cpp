/*
 * Reads jj's operation log: the ID of the newest operation, full records, or short entries with
 * their parents and a snapshot mark. Each read runs jj op log through invocation(), and the two
 * list reads pass the raw bytes to JJInvocation::parseNDJSON, which takes one JSON value per line.
 * The reads ignore the working copy, so that looking adds no operation of its own;
 * operationHistory can be told otherwise.
 */
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/records/JJTemplateBuilder.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kelvo {

QString JJClient::currentOperationID() const
{
    const ProcessResult r = invocation().run(
        {QStringLiteral("op"), QStringLiteral("log"), QStringLiteral("--ignore-working-copy"),
         QStringLiteral("--no-graph"), QStringLiteral("--limit"), QStringLiteral("1"), QStringLiteral("-T"),
         QStringLiteral("self.id()")},
        QStringLiteral("currentOperationID"));
    return r.standardOutput.trimmed();
}

std::vector<JJOp> JJClient::opLog(qint64 limit) const
{
    const ProcessResult r =
        invocation().run({QStringLiteral("op"), QStringLiteral("log"), QStringLiteral("--no-graph"),
                          QStringLiteral("--ignore-working-copy"), QStringLiteral("--limit"),
                          QString::number(limit), QStringLiteral("-T"), JJTemplateBuilder::opTemplate},
                         QStringLiteral("opLog limit=") + QString::number(limit));
    return JJInvocation::parseNDJSON<JJOp>(r.standardOutputData, QStringLiteral("op log"));
}

// The template writes each entry by hand as one line of JSON, with json() escaping the texts; an
// operation without parents prints an empty array. When the working copy is recorded first, the
// snapshot made by this very call can be the first entry.
std::vector<JJClient::OperationEntry> JJClient::operationHistory(qint64 limit, bool recordingWorkingCopy) const
{
    // `self.` forms: a user's template alias cannot shadow them.
    static const QString entryTemplate = QStringLiteral(
        R"T("{\"id\":" ++ json(self.id()) ++ ",\"parents\":[" ++ self.parents().map(|kelvo_parent| json(kelvo_parent.id())).join(",") ++ "])T"
        R"T(,\"snapshot\":" ++ json(self.snapshot()) ++ ",\"description\":" ++ json(self.description()) ++ "}\n")T");
    QStringList args{QStringLiteral("op"), QStringLiteral("log"), QStringLiteral("--no-graph"),
                     QStringLiteral("--limit"), QString::number(limit), QStringLiteral("-T"), entryTemplate};
    // Without the flag jj records the working copy before it lists, as every command does.
    if (!recordingWorkingCopy)
        args << QStringLiteral("--ignore-working-copy");
    const ProcessResult r = invocation().run(args, QStringLiteral("operationHistory limit=") + QString::number(limit));
    return JJInvocation::parseNDJSON<OperationEntry>(r.standardOutputData, QStringLiteral("op log"));
}

JJClient::OperationEntry JJClient::OperationEntry::fromJson(const QJsonValue& value)
{
    const JsonObjectReader r(value);
    OperationEntry entry{r.string(QStringLiteral("id")), r.stringList(QStringLiteral("parents")),
                         r.boolean(QStringLiteral("snapshot")), r.string(QStringLiteral("description"))};
    // A text that is present but is no operation ID fails as a decoding error that points at the
    // id field, so no entry with a malformed ID is returned.
    if (!Revset::isOperationID(entry.opID))
        {
        DecodingError error;
        error.codingPath = r.pathTo(QStringLiteral("id"));
        error.explanation = QStringLiteral("not an operation ID");
        throw error;
    }
    return entry;
}

} // namespace kelvo
