#include "ZUVer/gateway/OwnOperations.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/gateway/internal/JJInvocation.h"
#include "ZUVer/gateway/internal/OperationFiles.h"

#include "ZUVer/base/Revset.h"

#include <QUuid>

namespace kelvo {

const QString& ownRunMark()
{
    // Letters and digits only: it sits in a template literal as it is.
    static const QString mark =
        QStringLiteral("kelvo") + QUuid::createUuid().toString(QUuid::Id128);
    return mark;
}

QStringList ownOperationsSince(const QString& repositoryPath, const QString& before, qint64 limit)
{
    // The few operations since, one after another, are read from the store's files: a jj run
    // costs more than the answer. jj answers whatever they cannot tell.
    try {
        if (const std::optional<std::vector<OperationFiles::Operation>> onDisk =
                OperationFiles(JJRepoDetector::sharedRepositoryPath(repositoryPath)).since(before, limit)) {
            QStringList made;
            for (const OperationFiles::Operation& op : *onDisk) {
                if (!op.snapshot && op.attributes.contains(ownRunMark()))
                    made << op.opID;
            }
            return made;
        }
    } catch (const JJError&) {
        // Not a store jj would recognise: jj says what it is.
    }
    const QString entryTemplate = QStringLiteral(R"T(self.id() ++ " " ++ if(self.snapshot(), "s", "-") ++ )T")
                                  + QStringLiteral(R"T(if(self.attributes().contains(")T") + ownRunMark()
                                  + QStringLiteral(R"T("), "o", "-") ++ "\n")T");
    const ProcessResult r = JJInvocation(repositoryPath).run(
        {QStringLiteral("op"), QStringLiteral("log"), QStringLiteral("--no-graph"), QStringLiteral("--ignore-working-copy"),
         QStringLiteral("--limit"), QString::number(limit), QStringLiteral("-T"), entryTemplate},
        QStringLiteral("ownOperations limit=") + QString::number(limit));
    QStringList made;
    for (const QString& line : r.standardOutput.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ');
        if (fields.size() != 2 || !Revset::isOperationID(fields[0]))
            continue;
        if (fields[0] == before)
            break;
        if (fields[1] == QStringLiteral("-o"))
            made << fields[0];
    }
    return made;
}

} // namespace kelvo
