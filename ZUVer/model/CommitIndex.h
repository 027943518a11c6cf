#pragma once

#include "ZUVer/records/JJError.h"
#include "ZUVer/records/JJRecords.h"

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

} // namespace kelvo
