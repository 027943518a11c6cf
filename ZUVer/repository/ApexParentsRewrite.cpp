/*
 * Turns the wanted apex parents into exact commit IDs and hands them to the client together with
 * the parents the apex has now. Each ID comes from the apex itself where it can pin the parent,
 * otherwise from a query at one operation. That operation is compared again before the write.
 */
#include "ZUVer/repository/ApexParentsRewrite.h"

#include "ZUVer/base/Revset.h"

#include <QRegularExpression>

namespace kelvo {

namespace {

const QString newEdgeRefused = QStringLiteral("New apex parent is missing or ambiguous. Select one exact commit.");

// An apex parent's revset is spliced into a query: its IDs must be IDs.
bool hasWellFormedPayload(const ApexParent& parent)
{
    // Uses \z because $ would also accept a newline at the end.
    static const QRegularExpression changeID(QStringLiteral("^[k-z]+\\z"));
    if (const auto* c = parent.as<ApexParent::CommitID>())
        return Revset::isCommitID(c->commitID);
    if (const auto* c = parent.as<ApexParent::ChangeID>())
        return changeID.match(c->changeID).hasMatch();
    return true;
}

} // namespace

void rewriteApexParents(const JJClient& client, const Apex& apex, const QList<ApexParent>& parents)
{
    if (parents.isEmpty())
        throw JJError::unsafeOperation(
            QStringLiteral("Cannot remove the last apex parent. Choose an explicit replacement base."));
    const QString pinned = client.currentOperationID();
    QStringList resolved;
    for (const ApexParent& parent : parents) {
        std::optional<QString> id = apex.pinnedCommitID(parent);
        if (!id) {
            if (!hasWellFormedPayload(parent))
                throw JJError::unsafeOperation(newEdgeRefused);
            // The intersection drops hidden commits. No result means a missing parent, and two or
            // more an ambiguous one, such as a divergent change.
            const std::vector<JJCommit> commits =
                client.log(u'(' + parent.revsetLiteral() + QStringLiteral(") & ::visible_heads()"),
                    QStringLiteral("rewriteApexParents/resolve-new-edge"), pinned);
            if (commits.size() != 1)
                throw JJError::unsafeOperation(newEdgeRefused);
            id = commits.front().commitID;
        }
        // Two parents may resolve to one commit; the first place counts, so A, B, A becomes A, B.
        if (!resolved.contains(*id))
            resolved << *id;
    }
    if (client.currentOperationID() != pinned)
        throw JJError::unsafeOperation(
            QStringLiteral("Repository changed while resolving apex parents. Refresh and try again."));
    // Taken from the caller's apex, not read anew, so the client gets the parents the caller saw.
    QStringList expected;
    for (const CompositionAttachment& attachment : apex.attachments)
        expected << attachment.commitID;
    client.rewriteCompositionParents(apex.commitID, expected, resolved);
}

} // namespace kelvo
