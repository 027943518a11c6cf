/*
 * Gives the variant cases their text names and derives values from a workspace's composition
 * without changing it. The ID getters answer for the two kinds that have a composition commit and
 * return nothing for a direct one. replacingAttachment() only works out a parent list or throws.
 */
#include "ZUVer/model/WorkspaceState.h"

namespace kelvo {

QString BookmarkInclusionRole::caseName() const
{
    // Looked up by variant index, so the names must stay in the order of the alternatives in
    // Value.
    static const char* const names[] = {"partial", "inherited", "directParent", "absent"};
    return QString::fromLatin1(names[value_.index()]);
}

QString WorkspaceComposition::Kind::caseName() const
{
    static const char* const names[] = {"materialized", "legacyShared", "direct"};
    return QString::fromLatin1(names[value_.index()]);
}

std::optional<QString> WorkspaceComposition::materializedChangeID() const
{
    if (const auto* c = kind.as<Kind::Materialized>())
        return c->changeID;
    if (const auto* c = kind.as<Kind::LegacyShared>())
        return c->changeID;
    return std::nullopt;
}

std::optional<QString> WorkspaceComposition::materializedCommitID() const
{
    if (const auto* c = kind.as<Kind::Materialized>())
        return c->commitID;
    if (const auto* c = kind.as<Kind::LegacyShared>())
        return c->commitID;
    return std::nullopt;
}

QStringList WorkspaceComposition::replacingAttachment(const std::optional<QString>& replacing,
                                                      const std::optional<QString>& with) const
{
    QStringList current;
    for (const CompositionAttachment& attachment : attachments)
        current.append(attachment.commitID);
    if (replacing && !current.contains(*replacing))
        throw JJError::unsafeOperation(QStringLiteral("The selected composition attachment is no longer present."));

    // The first occurrence of an ID keeps its place and later ones are dropped: with parents A, B,
    // C, replacing A with B gives B, C. Adding an ID already present changes nothing.
    QStringList result;
    for (const QString& id : current) {
        std::optional<QString> entry = id;
        if (replacing && id == *replacing)
            entry = with;
        if (entry && !result.contains(*entry))
            result.append(*entry);
    }
    if (!replacing && with && !result.contains(*with))
        result.append(*with);
    if (result.isEmpty())
        throw JJError::unsafeOperation(
            QStringLiteral("Cannot remove the last composition parent. Choose an explicit replacement base."));
    return result;
}

} // namespace kelvo
