#pragma once

#include "ZUVer/base/CommitMarkers.h"
#include "ZUVer/model/CompositionAttachment.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <variant>

namespace kelvo {

// One parent of the apex as the user refers to it.
class ApexParent {
public:
    struct Trunk {
        bool operator==(const Trunk&) const = default;
    };
    struct Bookmark {
        QString name;
        bool operator==(const Bookmark&) const = default;
    };
    struct ChangeID {
        QString changeID;
        bool operator==(const ChangeID&) const = default;
    };
    struct CommitID {
        QString commitID;
        bool operator==(const CommitID&) const = default;
    };
    using Value = std::variant<Trunk, Bookmark, ChangeID, CommitID>;

    ApexParent() = default;
    ApexParent(Trunk c) : value_(c) {}
    ApexParent(Bookmark c) : value_(std::move(c)) {}
    ApexParent(ChangeID c) : value_(std::move(c)) {}
    ApexParent(CommitID c) : value_(std::move(c)) {}

    static ApexParent trunk() { return Trunk{}; }
    static ApexParent bookmark(const QString& name) { return Bookmark{name}; }
    static ApexParent changeID(const QString& id) { return ChangeID{id}; }
    static ApexParent commitID(const QString& id) { return CommitID{id}; }

    const Value& value() const { return value_; }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    // "trunk", "bookmark", "changeID" or "commitID".
    QString caseName() const;
    // The payload text; empty for trunk.
    QString payload() const;

    // The parent in jj's revset language. A bookmark name goes through the one literal
    // encoder; change and commit IDs go in as they are, as they come from jj's own output.
    QString revsetLiteral() const;

    // {"bookmark": {"_0": "name"}}, {"trunk": {}}.
    QJsonObject toJson() const;
    // Throws DecodingError.
    static ApexParent fromJson(const QJsonValue& value, const QStringList& codingPath = {});

    bool operator==(const ApexParent&) const = default;

private:
    Value value_;
};

size_t qHash(const ApexParent& parent, size_t seed = 0);

// The merge commit that composes trunk and the stacks the user enabled.
struct Apex {
    static inline const QString& descriptionMarker = CommitMarkers::apexDescription;

    QString changeID;
    QString commitID;
    // One per parent of the apex commit, in parent order.
    QList<ApexParent> parents;
    // One per parent, in the same order.
    QList<CompositionAttachment> attachments;
    // Parents whose attachment role is current trunk, in parent order.
    QStringList immutableParentCommitIDs;

    bool operator==(const Apex&) const = default;

    static bool isApexDescription(const QString& description) { return CommitMarkers::isApexDescription(description); }

    // The exact commit the apex has now as the given parent; absent when it is no parent.
    // Throws JJError::unsafeOperation when the attachments do not line up or the target is
    // ambiguous.
    std::optional<QString> pinnedCommitID(const ApexParent& target) const;

    // The parents after the user changed the enabled bookmarks from previouslyEnabled to
    // enabled: removed bookmarks dropped, added ones appended in name order.
    QList<ApexParent> parentsUpdatingEnabledBookmarks(const std::set<QString>& enabled,
                                                      const std::set<QString>& previouslyEnabled) const;
};

} // namespace kelvo
