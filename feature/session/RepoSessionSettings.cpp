/*
 * Edits the stored bookmark settings and routing rules, and keeps the known pull requests of
 * bookmarks up to date. Edits are callbacks that settingsStore_ runs on the stored value, so they
 * change what is there rather than a copy read earlier. A pull-request refresh starts from cached
 * answers, looks up stale ones in parallel on readPool_, then merges them on the calling thread
 * into the result, the cache and the settings. The command form reads a snapshot first and
 * publishes a changed copy afterwards.
 */
#include "feature/session/RepoSession.h"

#include "ZUVer/perf/PerfTrace.h"
#include "ZUVer/persistence/ReferenceDate.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kelvo {

namespace {

// Composes the text, so that "e" followed by U+0301 and the single character U+00E9 give the same
// string.
QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool sameText(const QString& a, const QString& b)
{
    // Identical strings skip the normalization; letter case still counts.
    return a == b || canonical(a) == canonical(b);
}

} // namespace

// --- Settings-only commands ------------------------------------------------------------------------

RepoCommandResult RepoSession::updateBookmarkSettings(const QString& bookmarkName,
                                                      const std::function<void(BookmarkSettings&)>& change)
{
    const BookmarkOrigin origin = currentOrigin(bookmarkName);
    // Read, changed and written under the settings file's lock: two quick toggles of one bookmark,
    // or a toggle and the pull-request refresh, each apply on top of the other.
    settingsStore_->update(bookmarkName, BookmarkSettings::defaultFor(origin), [&](BookmarkSettings& settings) {
        change(settings);
        // True reports a change whatever the callback did; the pull-request writers below return
        // false when the number already matches.
        return true;
    });
    return cachedStateTail();
}

// Removes the first tag with the same text, or adds the tag and sorts: toggling "a" on [b] gives
// [a, b], and toggling it again gives [b].
void RepoSession::toggleTag(QStringList& tags, const QString& tag)
{
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (sameText(tags[i], tag)) {
            tags.removeAt(i);
            return;
        }
    }
    tags.append(tag);
    // Compared as UCS-4 because QString orders by UTF-16 units: U+1F600 starts with the surrogate
    // D83D and would sort before U+FF01, though its code point is higher.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const QString& a, const QString& b) { return canonical(a).toUcs4() < canonical(b).toUcs4(); });
}

// An empty optional means the tag is already there in some canonically equal spelling; otherwise
// the caller gets a sorted copy and its own list stays as it was.
std::optional<QStringList> RepoSession::tagsAfterAdding(const QStringList& tags, const QString& tag)
{
    for (const QString& existing : tags)
        if (sameText(existing, tag))
            return std::nullopt;
    QStringList added = tags;
    added.append(tag);
    std::stable_sort(added.begin(), added.end(),
                     [](const QString& a, const QString& b) { return canonical(a).toUcs4() < canonical(b).toUcs4(); });
    return added;
}

RepoCommandResult RepoSession::performSetRoutingRulesForBookmark(const QString& name,
                                                                 const QList<FileRoutingRule>& rules)
{
    // Other bookmarks' rules keep their order and the new ones go last: [A1, B1, A2] with A set to
    // [A3] becomes [B1, A3]. Order matters because routing takes the first pattern that matches a
    // file. An empty list removes the bookmark's rules.
    settingsStore_->updateRoutingRules([&](QList<FileRoutingRule>& stored) {
        QList<FileRoutingRule> next;
        for (const FileRoutingRule& rule : stored) {
            if (!sameText(rule.bookmarkName, name))
                next << rule;
        }
        for (FileRoutingRule rule : rules) {
            rule.bookmarkName = name;
            next << rule;
        }
        stored = next;
    });
    return cachedStateTail();
}

// --- Pull-request statuses -------------------------------------------------------------------------

std::map<QString, GitHubPR> RepoSession::refreshPullRequestStatuses(
    const RepoState& state, bool force, const std::set<QString>& forceBranches, const std::set<QString>& limitTo,
    const std::function<void(const std::map<QString, GitHubPR>&)>& cachedBlock)
{
    // These point into state.bookmarks, so state must stay unchanged until the function returns.
    std::vector<const Bookmark*> considered;
    for (const auto& [name, bookmark] : state.bookmarks) {
        if (bookmark.remoteSyncState.as<RemoteSyncState::Untracked>())
            continue;
        // An empty limitTo means no limit, and a forced branch is considered even outside the
        // limit, but an untracked one was already dropped above.
        if (limitTo.empty() || limitTo.contains(name) || forceBranches.contains(name))
            considered.push_back(&bookmark);
    }

    std::map<QString, GitHubPR> result;
    std::map<QString, PRCacheStore::Entry> cached;
    PRCacheStore* cache = prCacheStore();
    if (cache) {
        try {
            cached = cache->all();
        } catch (const std::exception&) {
            // An unreadable cache is an empty one: every bookmark is asked again.
        }
        // An entry without a pull request adds nothing here, yet it still counts as an answer when
        // deciding whom to ask.
        for (const Bookmark* bookmark : considered) {
            const auto it = cached.find(bookmark->name);
            if (it != cached.end() && it->second.pr)
                result[bookmark->name] = *it->second.pr;
        }
        if (cachedBlock)
            cachedBlock(result);
    }

    // The failed flag keeps a lookup that threw apart from one that found no pull request; pr is
    // empty in both.
    struct Lookup {
        QString name;
        QString tip;
        std::optional<GitHubPR> pr;
        bool failed = false;
    };
    std::vector<QFuture<Lookup>> lookups;
    GitHubClient& github = *githubClient_;
    for (const Bookmark* bookmark : considered) {
        const QString tip = bookmark->commitIDs.isEmpty() ? QString() : bookmark->commitIDs.first();
        const auto entry = cached.find(bookmark->name);
        // An answer holds while the tip stands still: cached for a1 and still at a1 is not asked,
        // moved to b2 is. Without a commit there is no tip to compare, so the bookmark is asked
        // each time.
        const bool ask = force || forceBranches.contains(bookmark->name) || bookmark->commitIDs.isEmpty()
                         || entry == cached.end() || entry->second.tipCommitID != tip;
        if (!ask)
            continue;
        // Name and tip are copied into the task; the client is only referenced and must outlive
        // it.
        lookups.push_back(QtConcurrent::run(&readPool_, [&github, name = bookmark->name, tip] {
            Lookup lookup{name, tip, std::nullopt, false};
            try {
                lookup.pr = github.prForBranch(name);
            } catch (...) {
                lookup.failed = true;
            }
            return lookup;
        }));
    }

    const ReferenceDate now = ReferenceDate::now();
    std::set<QString> failed;
    std::vector<std::pair<QString, PRCacheStore::Entry>> noted;
    for (QFuture<Lookup>& future : lookups) {
        // Waits for this lookup to finish, so the merging below runs on one thread and needs no
        // lock.
        Lookup lookup = future.result();
        if (lookup.failed) {
            // Not knowing is not "no pull request": the answer known before stays, in the result,
            // in the cache (so the next refresh asks again) and in the bookmark's settings.
            failed.insert(lookup.name);
            continue;
        }
        // A definite "none" has to erase the cached pull request the result was seeded with.
        if (lookup.pr)
            result[lookup.name] = *lookup.pr;
        else
            result.erase(lookup.name);
        noted.push_back({lookup.name, PRCacheStore::Entry{lookup.tip, lookup.pr, now}});
    }
    if (cache) {
        // Each write has its own try, so one failure does not cost the remaining entries.
        for (const auto& [name, entry] : noted) {
            try {
                cache->set(entry, name);
            } catch (const std::exception&) {
            }
        }
    }

    // Bookmarks answered from the cache are included, which brings a differing stored number back
    // in line.
    for (const Bookmark* bookmark : considered) {
        if (failed.contains(bookmark->name))
            continue;
        const auto pr = result.find(bookmark->name);
        const std::optional<qint64> number =
            pr == result.end() ? std::nullopt : std::optional<qint64>(pr->second.number);
        try {
            // Only this field is written, on top of whatever the file holds now: a toggle made
            // while gh was asked survives.
            settingsStore_->update(bookmark->name, BookmarkSettings::defaultFor(bookmark->origin),
                                   [&](BookmarkSettings& settings) {
                                       if (settings.cachedPRNumber == number)
                                           return false;
                                       settings.cachedPRNumber = number;
                                       return true;
                                   });
        } catch (const std::exception&) {
        }
    }
    return result;
}

void RepoSession::notePullRequest(const Bookmark& bookmark, const GitHubPR& pr)
{
    // The tip the pull request was made from: a later refresh asks gh again once the tip moves.
    const QString tip = bookmark.commitIDs.isEmpty() ? QString() : bookmark.commitIDs.first();
    try {
        if (PRCacheStore* cache = prCacheStore())
            cache->set(PRCacheStore::Entry{tip, pr, ReferenceDate::now()}, bookmark.name);
        settingsStore_->update(bookmark.name, BookmarkSettings::defaultFor(bookmark.origin),
                               [&](BookmarkSettings& settings) {
                                   if (settings.cachedPRNumber == pr.number)
                                       return false;
                                   settings.cachedPRNumber = pr.number;
                                   return true;
                               });
    } catch (const std::exception&) {
        // Only a shortcut: the next refresh asks gh.
    }
}

RepoCommandResult RepoSession::refreshPullRequestStatusesCommand(bool force, const std::set<QString>& forceBranches,
                                                                 const std::set<QString>& limitTo)
{
    const RepoSnapshotPtr read = readSnapshot();
    std::map<QString, GitHubPR> prs = refreshPullRequestStatuses(read->repoState, force, forceBranches, limitTo);
    // Changes go into a copy, since the snapshot just read is shared.
    auto next = std::make_shared<RepoSnapshot>(*read);
    // Read again because the refresh may have written new pull-request numbers; the lanes below
    // are built from these settings.
    next->settingsByName = settingsStore_->all();
    next->prsByBookmark = std::move(prs);
    next->lanesByBookmark =
        BookmarkLaneProjection::build(next->repoState, next->settingsByName, next->routingRules, next->trunkBookmarkName);
    next->listBoard();
    RepoSnapshotPtr snapshot = std::move(next);
    replaceLastSnapshot(snapshot);
    yieldSnapshot(snapshot);
    return RepoCommandResult::Refreshed{std::move(snapshot)};
}

} // namespace kelvo
