#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

#include "ZUVer/records/JJTemplateBuilder.h"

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

} // namespace kelvo
