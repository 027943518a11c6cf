#pragma once

#include "ZUVer/gateway/JJError.h"
#include "ZUVer/gateway/JJRecords.h"

#include <QHash>
#include <QString>

#include <map>

namespace kelvo {

// Commit ID to commit, as one read loaded them. Ordered so that every walk over it, and every
// listing made from it, comes out the same on every run.
using CommitIndex = std::map<QString, JJCommit>;

// Looks a commit up; null when the read did not load it.
inline const JJCommit* findCommit(const CommitIndex& index, const QString& commitID)
{
    const auto it = index.find(commitID);
    return it == index.end() ? nullptr : &it->second;
}

// A hashed view of a CommitIndex for the builder's walks, which look up every commit they pass:
// ordered lookups of 40-character IDs cost more than the walks themselves on large logs. Valid
// while the index it was made from lives and is not changed.
class CommitLookup {
public:
    explicit CommitLookup(const CommitIndex& index) : index_(index)
    {
        byID_.reserve(qsizetype(index.size()));
        for (const auto& [id, commit] : index)
            byID_.insert(id, &commit);
    }

    const CommitIndex& index() const { return index_; }
    const JJCommit* find(const QString& commitID) const { return byID_.value(commitID, nullptr); }

private:
    const CommitIndex& index_;
    QHash<QString, const JJCommit*> byID_;
};

} // namespace kelvo
