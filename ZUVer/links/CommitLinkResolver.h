#pragma once

#include "ZUVer/links/CommitLinkEngine.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace kelvo {

// One for the whole process, shared by every window: the compiled engine of the current stored
// rules and repository, and the links of up to 512 texts. Thread-safe; searches run outside the
// lock so that one slow description does not hold up the other windows.
class CommitLinkResolver {
public:
    static constexpr qsizetype cacheLimit = 512;

    static CommitLinkResolver& shared();

    // The links of a text under the stored rules text and repository path. A new configuration or
    // repository rebuilds the engine and empties the cache. A search cut short by the time budget is
    // returned but not kept, so the next request searches again.
    QList<CommitLinkMatch> matches(const QString& text, const QString& configuration, const QString& repository);

    qsizetype cachedCount() const;
    bool isCached(const QString& text) const;

private:
    mutable QMutex mutex_;
    std::optional<QString> configuration_;
    std::optional<QString> repository_;
    CommitLinkEngine engine_;
    quint64 generation_ = 0; // the engine a result was computed with
    QHash<QString, QList<CommitLinkMatch>> cache_;
};

} // namespace kelvo
