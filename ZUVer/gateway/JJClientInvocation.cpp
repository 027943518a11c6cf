#include "ZUVer/gateway/JJClient.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/gateway/OwnOperations.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

namespace kelvo {

JJClient::JJClient(QString repositoryPath) : repositoryPath_(std::move(repositoryPath)) {}

const QStringList& JJClient::globalOptions()
{
    // The last one marks the operations this process makes (see ownRunMark).
    static const QStringList options{QStringLiteral("--no-pager"), QStringLiteral("--color=never"),
                                     QStringLiteral("--config=ui.log-word-wrap=false"),
                                     QStringLiteral("--config=ui.quiet=false"),
                                     QStringLiteral("--config=kelvo.run=\"") + ownRunMark() + u'"'};
    return options;
}

JJInvocation JJClient::invocation() const
{
    return JJInvocation(repositoryPath_, readsAt_);
}

std::optional<JJClient> JJClient::readingAt(const QString& opID) const
{
    if (!Revset::isOperationID(opID))
        return std::nullopt;
    JJClient pinned(*this);
    pinned.readsAt_ = opID;
    return pinned;
}

std::vector<QStringList> JJClient::commitIDsRevsetArguments(const std::set<QString>& ids)
{
    // The kernel refuses a command whose single argument exceeds 128 KiB (MAX_ARG_STRLEN), and
    // one whose arguments and environment together exceed ARG_MAX (2 MiB at the least), whatever
    // the program. jj unites the revsets of repeated "-r" options, so a long list is cut into
    // several of them, and into several runs only beyond what one command line can carry.
    constexpr qsizetype argumentBytes = 64 * 1024;
    constexpr qsizetype runBytes = 512 * 1024;
    std::vector<QStringList> runs;
    QString revset;
    qsizetype inRun = 0;
    const auto flush = [&] {
        if (revset.isEmpty())
            return;
        if (runs.empty() || inRun + revset.size() > runBytes) {
            runs.emplace_back();
            inRun = 0;
        }
        runs.back() << QStringLiteral("-r") << revset;
        inRun += revset.size();
        revset.clear();
    };
    for (const QString& id : ids) {
        const QString term = QStringLiteral("commit_id(") + Revset::quoteLiteral(id) + u')';
        if (!revset.isEmpty() && revset.size() + 3 + term.size() > argumentBytes)
            flush();
        if (!revset.isEmpty())
            revset += QStringLiteral(" | ");
        revset += term;
    }
    flush();
    return runs;
}

} // namespace kelvo
