#include "ZUVer/gateway/OwnOperations.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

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
