#pragma once

#include "ZUVer/records/JJRecords.h"

#include <QString>
#include <QStringView>

#include <algorithm>

namespace kelvo::rootCommit {

// How jj names the root commit, the one commit every history starts from.
inline const QString name = QStringLiteral("root()");

// A git-backed repository gives the root commit an ID of zeros only.
inline bool isID(QStringView commitID)
{
    return !commitID.isEmpty() && std::all_of(commitID.begin(), commitID.end(), [](QChar c) { return c == u'0'; });
}

// The root commit has no parents, no author, no date and no content: there is nothing on it to show
// but its name.
inline bool is(const JJCommit& commit)
{
    return commit.parents.isEmpty() && isID(commit.commitID);
}

} // namespace kelvo::rootCommit
