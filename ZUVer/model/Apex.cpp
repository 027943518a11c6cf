/*
 * Converts an apex parent to text, a revset term, JSON and a hash, decodes it from JSON, and
 * answers two questions about an apex's parent list. The variant's index ties the conversions
 * together, so the name table and the JSON keys follow the order of its alternatives. Parents
 * compare by case and text, so one commit named by a bookmark and by its ID counts as two
 * different parents.
 */
#include "ZUVer/model/Apex.h"

#include "ZUVer/base/JsonDecoding.h"
#include "ZUVer/base/Revset.h"
#include "ZUVer/records/JJError.h"

#include <QJsonValue>

namespace kelvo {

QString ApexParent::caseName() const
{
    // Must keep the order of Value: a new alternative without an entry here would read past the
    // end.
    static const char* const names[] = {"trunk", "bookmark", "changeID", "commitID"};
    return QString::fromLatin1(names[value_.index()]);
}

QString ApexParent::payload() const
{
    if (const auto* c = as<Bookmark>())
        return c->name;
    if (const auto* c = as<ChangeID>())
        return c->changeID;
    if (const auto* c = as<CommitID>())
        return c->commitID;
    return {};
}

QString ApexParent::revsetLiteral() const
{
    if (as<Trunk>())
        return QStringLiteral("trunk()");
    if (const auto* c = as<Bookmark>())
        return Revset::bookmarkSetRevset(c->name);
    if (const auto* c = as<ChangeID>())
        return QStringLiteral("change_id(") + c->changeID + u')';
    return Revset::commitTerm(as<CommitID>()->commitID);
}

QJsonObject ApexParent::toJson() const
{
    QJsonObject inner;
    if (!as<Trunk>())
        inner.insert(QStringLiteral("_0"), payload());
    return QJsonObject{{caseName(), inner}};
}

ApexParent ApexParent::fromJson(const QJsonValue& value, const QStringList& codingPath)
{
    static const QString keys[] = {QStringLiteral("trunk"), QStringLiteral("bookmark"), QStringLiteral("changeID"),
                                   QStringLiteral("commitID")};
    const JsonObjectReader reader(value, codingPath);
    int found = -1;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        if (reader.object().contains(keys[i])) {
            found = i;
            ++count;
        }
    }
    // Only known keys count: an empty object gives 0 and one holding both trunk and bookmark gives
    // 2, and both are refused.
    if (count != 1) {
        DecodingError error;
        error.kind = DecodingError::Kind::dataCorrupted;
        error.codingPath = codingPath;
        error.explanation = QStringLiteral("Invalid number of keys found, expected one.");
        throw error;
    }
    const JsonObjectReader inner(reader.required(keys[found], QStringLiteral("Dictionary<String, Any>")), reader.pathTo(keys[found]));
    // Trunk returns before "_0" is read, because toJson() writes none for it.
    if (found == 0)
        return Trunk{};
    const QString text = inner.string(QStringLiteral("_0"));
    if (found == 1)
        return Bookmark{text};
    if (found == 2)
        return ChangeID{text};
    return CommitID{text};
}

size_t qHash(const ApexParent& parent, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // The index keeps a bookmark and a change ID with the same text from hashing alike.
    return combine(combine(seed, parent.value().index()), parent.payload());
}

std::optional<QString> Apex::pinnedCommitID(const ApexParent& target) const
{
    // The loop reads attachments by parent index, so the lists must have equal length.
    if (parents.size() != attachments.size())
        throw JJError::unsafeOperation(
            QStringLiteral("Apex attachment data is incomplete. Refresh before editing parents."));
    std::optional<QString> found;
    int matches = 0;
    for (qsizetype i = 0; i < parents.size(); ++i) {
        if (parents[i] == target) {
            found = attachments[i].commitID;
            ++matches;
        }
    }
    if (matches > 1)
        throw JJError::unsafeOperation(QStringLiteral("Ambiguous apex attachment. Select an exact commit instead."));
    return found;
}

QList<ApexParent> Apex::parentsUpdatingEnabledBookmarks(const std::set<QString>& enabled,
                                                        const std::set<QString>& previouslyEnabled) const
{
    QList<ApexParent> result;
    for (const ApexParent& parent : parents) {
        const auto* bookmark = parent.as<ApexParent::Bookmark>();
        // A bookmark in neither set stays. With a and b enabled before and b and c now, trunk, a,
        // b becomes trunk, b, c.
        const bool removed = bookmark && previouslyEnabled.count(bookmark->name)
            && !enabled.count(bookmark->name);
        if (!removed)
            result.append(parent);
    }
    // std::set iterates in ascending order, which is the order the added names go in.
    for (const QString& name : enabled) {
        if (previouslyEnabled.count(name))
            continue;
        const ApexParent added = ApexParent::bookmark(name);
        // A newly enabled bookmark may already be a parent; a second copy would make
        // pinnedCommitID() throw as ambiguous.
        if (!result.contains(added))
            result.append(added);
    }
    return result;
}

} // namespace kelvo
