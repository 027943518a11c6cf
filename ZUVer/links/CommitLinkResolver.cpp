#include "ZUVer/links/CommitLinkResolver.h"

#include "ZUVer/links/CommitLinkPreferences.h"

namespace kelvo {

CommitLinkResolver& CommitLinkResolver::shared()
{
    // Never destroyed: a description's search may still run on a pool thread while the process
    // exits, and it must not find its resolver gone.
    static CommitLinkResolver* const resolver = new CommitLinkResolver;
    return *resolver;
}

QList<CommitLinkMatch> CommitLinkResolver::matches(const QString& text, const QString& configuration,
                                                   const QString& repository)
{
    CommitLinkEngine engine;
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        if (configuration_ != configuration || repository_ != repository) {
            configuration_ = configuration;
            repository_ = repository;
            engine_ = CommitLinkEngine(CommitLinkPreferences::decode(configuration), repository);
            cache_.clear();
            ++generation_;
        }
        const auto cached = cache_.constFind(text);
        if (cached != cache_.cend())
            return *cached;
        engine = engine_;
        generation = generation_;
    }

    const CommitLinkSearch found = engine.search(text);

    QMutexLocker lock(&mutex_);
    // Another window may have switched the rules meanwhile: the result is still right for its own
    // request, but it belongs to no cache of the current engine.
    if (found.complete && generation == generation_) {
        if (cache_.size() >= cacheLimit)
            cache_.clear();
        cache_.insert(text, found.matches);
    }
    return found.matches;
}

qsizetype CommitLinkResolver::cachedCount() const
{
    QMutexLocker lock(&mutex_);
    return cache_.size();
}

bool CommitLinkResolver::isCached(const QString& text) const
{
    QMutexLocker lock(&mutex_);
    return cache_.contains(text);
}

} // namespace kelvo
