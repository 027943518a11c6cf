#pragma once

// Small synthetic commits for the model's table tests: a commit is named by a short ID, its
// change ID is "k" + that ID unless set, and it is mutable unless marked immutable.
#include "ZUVer/model/CommitIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvo::test {

class Commit {
public:
    explicit Commit(const QString& id, const QStringList& parents = {})
    {
        c_.commitID = id;
        c_.changeID = "k" + id;
        c_.parents = parents;
        c_.description = "work " + id + "\n";
        c_.author = c_.committer = JJSignature{"Kelvo Test", "test@kelvo.invalid", "2026-01-01T10:00:00Z"};
    }
    Commit& immutable() { c_.immutable = true; return *this; }
    Commit& conflict() { c_.conflict = true; return *this; }
    Commit& workingCopy() { c_.workingCopy = true; return *this; }
    Commit& change(const QString& changeID) { c_.changeID = changeID; return *this; }
    Commit& describe(const QString& text) { c_.description = text; return *this; }
    Commit& at(const QString& timestamp) { c_.committer.timestamp = timestamp; return *this; }
    Commit& authored(const QString& timestamp) { c_.author.timestamp = timestamp; return *this; }
    Commit& bookmark(const QString& name)
    {
        c_.localBookmarks.append(JJCommitRef{name, std::nullopt, {c_.commitID}, std::nullopt});
        return *this;
    }
    // A remote bookmark; tracked ones carry a tracking target (where the local one points).
    Commit& remote(const QString& name, const std::optional<QString>& remote, bool tracked = true)
    {
        c_.remoteBookmarks.append(JJCommitRef{name, remote, {c_.commitID},
                                              tracked ? std::optional<QStringList>(QStringList{}) : std::nullopt});
        return *this;
    }
    operator JJCommit() const { return c_; }

private:
    JJCommit c_;
};

inline CommitIndex indexOf(const std::vector<JJCommit>& commits)
{
    CommitIndex index;
    for (const JJCommit& c : commits)
        index.emplace(c.commitID, c);
    return index;
}

} // namespace kelvo::test
