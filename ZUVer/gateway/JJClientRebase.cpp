// Rebasing and duplicating commits the window chose.
#include "ZUVer/gateway/JJClient.h"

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
    run({QStringLiteral("rebase"), QStringLiteral("-s"), rev, QStringLiteral("-d"), destination},
        QStringLiteral("rebaseRevOnto rev=") + rev + QStringLiteral(" dst=") + destination);
}

void JJClient::rebaseRevsOnto(const QStringList& revs, const QString& destination) const
{
    if (revs.isEmpty())
        return;
    requireVisibleRevisions(QStringList(revs) << destination, QStringLiteral("rebaseRevsOnto"));
    run({QStringLiteral("rebase"), QStringLiteral("-r"), joined(revs), QStringLiteral("-d"), destination},
        QStringLiteral("rebaseRevsOnto count=") + QString::number(revs.size()) + QStringLiteral(" dst=")
            + destination);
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
    run(args, QStringLiteral("duplicate count=") + QString::number(revs.size()) + QStringLiteral(" dst=") + destination);
}

void JJClient::rebaseSubtreesOnto(const QStringList& revs, const QString& destination) const
{
    if (revs.isEmpty())
        return;
    requireVisibleRevisions(QStringList(revs) << destination, QStringLiteral("rebaseSubtreesOnto"));
    run({QStringLiteral("rebase"), QStringLiteral("-s"), QStringLiteral("roots(") + joined(revs) + u')',
         QStringLiteral("-d"), destination},
        QStringLiteral("rebaseSubtreesOnto count=") + QString::number(revs.size()) + QStringLiteral(" dst=")
            + destination);
}

} // namespace kelvo
