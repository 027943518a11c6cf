// Rebasing and duplicating commits the window chose, and the rewrites that planners prepared.
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/gateway/internal/JJInvocation.h"

namespace kelvo {

namespace {

// Several revisions as one revset argument. The elements are IDs or function calls, which
// need no parentheses.
QString joined(const QStringList& revs)
{
    return revs.join(u'|');
}

} // namespace

void JJClient::rebaseRevOnto(const QString& rev, const QString& destination) const
{
    requireVisibleRevisions({rev, destination}, QStringLiteral("rebaseRevOnto"));
    invocation().run({QStringLiteral("rebase"), QStringLiteral("-s"), rev, QStringLiteral("-d"), destination},
                     QStringLiteral("rebaseRevOnto rev=") + rev + QStringLiteral(" dst=") + destination);
}

void JJClient::rebaseRevsOnto(const QStringList& revs, const QString& destination) const
{
    if (revs.isEmpty())
        return;
    requireVisibleRevisions(QStringList(revs) << destination, QStringLiteral("rebaseRevsOnto"));
    invocation().run(
        {QStringLiteral("rebase"), QStringLiteral("-r"), joined(revs), QStringLiteral("-d"), destination},
        QStringLiteral("rebaseRevsOnto count=") + QString::number(revs.size()) + QStringLiteral(" dst=") +
            destination);
}

void JJClient::rebaseRevsIntoBookmark(const QStringList& revs, const QString& tipChangeID,
                                      const QString& destination, const QString& bookmark) const
{
    if (revs.isEmpty())
        return;
    rebaseRevsOnto(revs, destination);
    // The rebase rewrote the tip: only now does its change ID name the commit to move to.
    const QString tip = resolveCommitID(tipChangeID);
    moveBookmark(bookmark, tip, false);
}

void JJClient::duplicate(const QStringList& revs, const QString& destination) const
{
    if (revs.isEmpty())
        return;
    requireVisibleRevisions(QStringList(revs) << destination, QStringLiteral("duplicate"));
    QStringList args{QStringLiteral("duplicate")};
    args += revs;
    args << QStringLiteral("-d") << destination;
    invocation().run(args, QStringLiteral("duplicate count=") + QString::number(revs.size()) +
                               QStringLiteral(" dst=") + destination);
}

void JJClient::rebaseWorkingCopyOnto(const QStringList& destinations, const QString& reason) const
{
    QStringList args{QStringLiteral("rebase"), QStringLiteral("-r"), QStringLiteral("@")};
    for (const QString& destination : destinations)
        args << QStringLiteral("-d") << destination;
    invocation().run(args, reason);
}

void JJClient::runPlannedRewrite(const QStringList& arguments, const QString& reason) const
{
    // A plan names its commits as it showed them; anything but the two rewrites that plans are
    // made of would be a command nobody reviewed.
    const bool rebase = arguments.value(0) == QStringLiteral("rebase");
    const bool bookmarkMove =
        arguments.value(0) == QStringLiteral("bookmark") && arguments.value(1) == QStringLiteral("move");
    if (!rebase && !bookmarkMove)
        throw JJError::unsafeOperation(
            QStringLiteral("A planned change must be a rebase or a bookmark move; nothing was run."));
    invocation().run(arguments, reason);
}

void JJClient::rebaseSubtreesOnto(const QStringList& revs, const QString& destination) const
{
    if (revs.isEmpty())
        return;
    requireVisibleRevisions(QStringList(revs) << destination, QStringLiteral("rebaseSubtreesOnto"));
    invocation().run({QStringLiteral("rebase"), QStringLiteral("-s"),
                      QStringLiteral("roots(") + joined(revs) + u')', QStringLiteral("-d"), destination},
                     QStringLiteral("rebaseSubtreesOnto count=") + QString::number(revs.size()) +
                         QStringLiteral(" dst=") + destination);
}

} // namespace kelvo
