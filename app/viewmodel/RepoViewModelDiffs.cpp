/*
 * Reads diffs, changed files and rebase previews from the session and brings them to the window.
 * The main diff goes through fields: both loadDiff() forms turn a selection into a revset, and
 * loadDiffText() answers it from diffCache_ or by a read on work_. diffRequest_ numbers these
 * requests so that an older answer cannot replace a newer one. The other loads hand their answer
 * to the caller as a future, mostly with failure folded into the value. The rest works out, from
 * the repository state, what a bookmark rebase would move and what to advise when it is refused.
 */
#include "app/viewmodel/RepoViewModel.h"

#include "app/viewmodel/WindowSession.h"
#include "app/viewmodel/WindowWork.h"

#include "feature/commands/CommandRequests.h"

#include "ZUVer/base/Counted.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/perf/PerfTrace.h"
#include "ZUVer/records/JJError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>

namespace kelvo {

namespace {

QString noRepository()
{
    return QStringLiteral("No repository is open.");
}

// jj refuses the union diff of commits with others between them; each is then read alone.
bool isGapRefusal(const std::exception_ptr& error)
{
    // Goes by one word of the message. Should jj word it otherwise, loadDiffText() would show the
    // refusal and not read the commits one by one.
    return userMessage(error).contains(QLatin1String("gaps"));
}

// Gives a future that has already failed, for methods whose answer has no room for an error. The
// promise ends with this function, but the future keeps the exception and rethrows it when the
// result is asked for.
template <typename T> QFuture<T> failedFuture(const QException& error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

// Text and error change together under one signal, so a listener never sees a new text beside an
// old error.
void RepoViewModel::setDiffState(const std::optional<QString>& text, const std::optional<QString>& error)
{
    if (diffText_ == text && diffError_ == error)
        return;
    diffText_ = text;
    diffError_ = error;
    emit diffTextChanged();
}

void RepoViewModel::setDiffLoading(bool value)
{
    assign(isDiffLoading_, value, &RepoViewModel::isDiffLoadingChanged);
}

// The pointer leads into repoState_ or the lanes and holds until either is replaced. Use it at
// once and copy what must last, above all before a read on another thread.
const JJCommit* RepoViewModel::commit(const QString& changeID) const
{
    if (repoState_) {
        // A rewritten commit that only a remote bookmark still names (published, then described or
        // amended) shares the change ID with its successor: the one the board shows wins.
        const JJCommit* superseded = nullptr;
        for (const auto& [id, c] : repoState_->commits) {
            if (c.changeID != changeID)
                continue;
            // Kept as a fallback while the search goes on. If change k has one commit with just a
            // remote bookmark and another with a local one, the second is returned whichever comes
            // first; if both are remote only, the first in map order is.
            if (c.localBookmarks.isEmpty() && !c.remoteBookmarks.isEmpty() && !c.workingCopy) {
                superseded = superseded ? superseded : &c;
                continue;
            }
            return &c;
        }
        if (superseded)
            return superseded;
    }
    // Reached when the state holds no commit with this change ID: the lanes may have loaded
    // ancestors that lie outside it.
    for (const auto& [name, commits] : lanes_.ancestors()) {
        for (const JJCommit& c : commits) {
            if (c.changeID == changeID)
                return &c;
        }
    }
    return nullptr;
}

const JJCommit* RepoViewModel::workingCopyCommit() const
{
    if (!repoState_)
        return nullptr;
    // With a workspace selected, that workspace alone counts. If it is gone the answer is null,
    // since the workingCopy flag searched for below could belong to another workspace.
    if (selectedWorkspaceName_) {
        const auto ws = repoState_->workspaces.find(*selectedWorkspaceName_);
        if (ws == repoState_->workspaces.end())
            return nullptr;
        return findCommit(repoState_->commits, ws->second.workspace.commitID);
    }
    for (const auto& [id, c] : repoState_->commits) {
        if (c.workingCopy)
            return &c;
    }
    return nullptr;
}

QFuture<void> RepoViewModel::loadDiff(const QStringList& selectedChangeIDs)
{
    if (selectedChangeIDs.isEmpty()) {
        // A number is taken although nothing is read: it makes a read still under way outdated, so
        // its answer cannot fill the pane just cleared.
        diffRequest_.start();
        setDiffState(QString(), std::nullopt);
        return QtFuture::makeReadyFuture();
    }
    // Exactly the selected commits: a range from the first to the last would take in the
    // commits between them.
    QStringList commitIDs;
    for (const QString& changeID : selectedChangeIDs) {
        const JJCommit* c = commit(changeID);
        // One unknown change ID clears the whole pane: a diff of the remaining commits would pass
        // for the diff of the full selection.
        if (!c) {
            diffRequest_.start();
            setDiffState(QString(), std::nullopt);
            return QtFuture::makeReadyFuture();
        }
        // Change IDs that lead to the same commit count once, so the revset and the list for
        // separate reading hold no repeats.
        if (!commitIDs.contains(c->commitID))
            commitIDs.append(c->commitID);
    }
    // Commits a1 and b2 give the revset "a1|b2" and the list [a1, b2] to fall back on. A single
    // commit gives "a1" and an empty list, as reading it alone again would change nothing.
    return loadDiffText(commitIDs.join(u'|'), commitIDs.size() > 1 ? commitIDs : QStringList{});
}

QFuture<void> RepoViewModel::loadDiff(const Bookmark& bookmark)
{
    if (bookmark.commitIDs.isEmpty()) {
        diffRequest_.start();
        setDiffState(QString(), std::nullopt);
        return QtFuture::makeReadyFuture();
    }
    // A bookmark's commits are one stack, tip first: from its bottom to its tip.
    const QString first = bookmark.commitIDs.first();
    const QString last = bookmark.commitIDs.last();
    // With tip c3 and bottom a1 this is "a1-..c3": the range leaves out its start, so it starts
    // from the parent of a1 to take a1 in. The list for separate reading is empty because one
    // stack has no gaps.
    return loadDiffText(first == last ? first : last + QStringLiteral("-..") + first, {});
}

QFuture<void> RepoViewModel::loadDiffText(const QString& revset, const QStringList& separately)
{
    // Taken before the cache is asked, so that a cached diff also outdates an earlier read.
    const NewestRequest::Number request = diffRequest_.start();
    const quint64 action = Perf::beginAction(QStringLiteral("ui.showDiff(") + revset + u')');
    if (const auto cached = diffCache_.find(revset); cached != diffCache_.end()) {
        setDiffState(cached->second, std::nullopt);
        // An earlier read may have switched loading on. It is outdated now and will not switch it
        // off itself.
        setDiffLoading(false);
        Perf::endActionAfterUIFlush(action, QStringLiteral("cache hit"));
        return QtFuture::makeReadyFuture();
    }
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session) {
        Perf::endAction(action, QStringLiteral("no session"));
        return QtFuture::makeReadyFuture();
    }
    // The old diff goes before the read starts, so it is not taken for the new selection while
    // that loads.
    setDiffState(QString(), std::nullopt);
    setDiffLoading(true);
    const quint64 epoch = epoch_;
    return work_
        ->read([session, revset, separately](std::stop_token) {
            return Perf::measure(QStringLiteral("vm.loadDiff(") + revset + u')', PerfCategory::vm, [&] {
                try {
                    return session->loadShownDiff(revset);
                } catch (...) {
                    // Only a gap refusal of several commits leads on to the separate reads. Any
                    // other error is thrown on and reaches the continuation through the future.
                    if (separately.isEmpty() || !isGapRefusal(std::current_exception()))
                        throw;
                }
                // The separate diffs are joined in the order of the selection. If one read fails,
                // the whole load fails and no partial text is shown.
                QString text;
                for (const QString& id : separately)
                    text += session->loadShownDiff(id);
                return text;
            });
        })
        .then(this, [this, request, revset, action, epoch](QFuture<QString> done) {
            std::optional<QString> text;
            std::optional<QString> error;
            try {
                text = done.result();
            } catch (...) {
                error = QStringLiteral("Error: ") + userMessage(std::current_exception());
            }
            // Done before the test for the newest request: a diff that comes too late to show
            // still saves a read when the selection returns to it.
            if (text)
                cacheDiff(*text, revset);
            // Only the newest request's answer is shown; an older one arriving later is dropped.
            if (epoch == epoch_ && diffRequest_.isNewest(request)) {
                setDiffState(text ? *text : QString(), error);
                setDiffLoading(false);
            }
            Perf::endActionAfterUIFlush(action, QStringLiteral("cache miss"));
        });
}

void RepoViewModel::cacheDiff(const QString& text, const QString& revset)
{
    // Only revision sets of commit IDs name the same diff for ever.
    static const QRegularExpression commitsOnly(
        QStringLiteral("^[0-9a-f]+(-\\.\\.[0-9a-f]+|(\\|[0-9a-f]+)+)?$"));
    // "a1b2", "a1b2-..c3d4" and "a1|b2|c3" pass. "@" or "main" does not, because such names move
    // to other commits and a kept text would go stale.
    if (!commitsOnly.match(revset).hasMatch())
        return;
    // The revset already has its place in diffCacheOrder_. A second entry there would later evict
    // the text too early.
    if (const auto found = diffCache_.find(revset); found != diffCache_.end()) {
        found->second = text;
        return;
    }
    diffCacheOrder_.append(revset);
    // The map and the order list must hold the same revsets. The entry that was added first goes,
    // however often it has been shown since, and this happens before the new one is stored, so the
    // map never grows past the limit.
    if (diffCacheOrder_.size() > diffCacheLimit)
        diffCache_.erase(diffCacheOrder_.takeFirst());
    diffCache_[revset] = text;
}

// Gives nullopt when no session is open or the read failed; an empty vector is a real answer, a
// commit that changes no files.
QFuture<std::optional<std::vector<ChangedFile>>> RepoViewModel::loadChangedFiles(const QString& commitID)
{
    using Answer = std::optional<std::vector<ChangedFile>>;
    if (const auto cached = commitFilesCache_.find(commitID); cached != commitFilesCache_.end())
        return QtFuture::makeReadyFuture(Answer(cached->second));
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture(Answer());
    const quint64 epoch = epoch_;
    return work_->read([session, commitID](std::stop_token) { return session->loadChangedFiles(commitID); })
        .then(this, [this, commitID, epoch](QFuture<std::vector<ChangedFile>> done) -> Answer {
            try {
                std::vector<ChangedFile> files = done.result();
                // A commit's files never change, so an answer that crossed a snapshot still holds.
                if (epoch == epoch_) {
                    // Stored only for the repository still on show, while the caller gets the
                    // files in either case.
                    commitFilesCache_[commitID] = files;
                    emit commitFilesCacheChanged();
                }
                return files;
            } catch (...) {
                // Not kept: the next request reads again.
                return std::nullopt;
            }
        });
}

// Carries either a diff or an error, never both. It goes past diffCache_ and diffRequest_, so it
// neither disturbs the main diff nor is outdated by it. Parsing happens inside the read, off the
// GUI thread.
QFuture<RepoViewModel::CommitDiff> RepoViewModel::loadCommitDiff(const QString& commitID)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture(CommitDiff{std::nullopt, noRepository()});
    return work_->read([session, commitID](std::stop_token) {
        try {
            return CommitDiff{UnifiedDiffParser::parse(session->loadDiff(commitID)), std::nullopt};
        } catch (...) {
            return CommitDiff{std::nullopt, userMessage(std::current_exception())};
        }
    });
}

// Looks for the helper beside the running executable and checks on each call. A directory of that
// name does not count.
std::optional<QString> RepoViewModel::helperBinaryPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        return std::nullopt;
    const QString path = dir + QStringLiteral("/KelvoDiffApply");
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QString RepoViewModel::missingHelperMessage()
{
    return QStringLiteral("KelvoDiffApply helper binary not found. Try rebuilding.");
}

QFuture<void> RepoViewModel::splitCommitByHunks(const QString& changeID,
                                                const DiffEditorProtocol::HunkSelection& selection,
                                                const UnifiedDiff& shown, bool ignoreImmutable,
                                                const std::optional<QString>& diffCommitID)
{
    // Checked before anything is sent: without the helper the split could not be carried out, so
    // the user gets the message and no running mark appears.
    const std::optional<QString> helper = helperBinaryPath();
    if (!helper) {
        setMutationError(missingHelperMessage());
        return QtFuture::makeReadyFuture();
    }
    return send(
        RepoCommand::SplitCommitByHunks{changeID, selection.attachingHunks(shown), *helper, ignoreImmutable, diffCommitID});
}

// Here errors travel through the future, both the missing session and whatever the read throws.
// The caller has to catch them when it takes the result.
QFuture<RebaseConflictReview> RepoViewModel::loadRebaseConflict(const QString& changeID)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return failedFuture<RebaseConflictReview>(JJError::unsafeOperation(noRepository()));
    return work_->read(
        [session, changeID](std::stop_token) { return session->loadRebaseConflict(changeID); });
}

// An empty set means the revset matched no bookmarks. nullopt means there is no answer, because no
// session is open or the read failed, so the two must not be treated alike.
QFuture<std::optional<std::set<QString>>> RepoViewModel::bookmarkNames(const QString& revset)
{
    using Answer = std::optional<std::set<QString>>;
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture(Answer());
    return work_->read([session, revset](std::stop_token) -> Answer {
        try {
            return session->bookmarkNames(revset);
        } catch (...) {
            // jj refused the revset (it has already said why on standard error).
            return std::nullopt;
        }
    });
}

// An empty list can mean that nothing is dropped, that no session is open or that the read failed.
// It serves as a warning beforehand, not as proof that no workspace goes.
QFuture<std::vector<JJWorkspace>> RepoViewModel::workspacesDroppedByRestore(const QString& opID)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture(std::vector<JJWorkspace>());
    return work_->read([session, opID](std::stop_token) -> std::vector<JJWorkspace> {
        try {
            return session->workspacesDroppedByRestore(opID);
        } catch (...) {
            // Unread: the restore itself names what it dropped afterwards.
            return {};
        }
    });
}

QFuture<std::optional<QStringList>> RepoViewModel::loadConflictedFiles(const QString& commitID)
{
    using Answer = std::optional<QStringList>;
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture(Answer());
    // As with bookmarkNames(), a failed read gives nullopt, so that it does not look like a commit
    // without conflicts.
    return work_->read([session, commitID](std::stop_token) -> Answer {
        try {
            return session->loadConflictedFiles(commitID);
        } catch (...) {
            return std::nullopt;
        }
    });
}

QString RepoViewModel::rebaseRefusalAdvice(const QString& name, const QStringList& parentBookmarks,
                                          const QString& refusal, const std::optional<QString>& baseBookmark)
{
    // Rebasing the parent is the way out only when the bookmark's stack runs through it; the base
    // every stack stands on is never the one to move.
    static const QString crossing = QStringLiteral("This bookmark crosses another stack or a merge.");
    // The refusal is recognised by its opening words, so this text and the one the refusal is
    // written with must stay the same. With any other wording no advice is given.
    if (parentBookmarks.isEmpty() || !refusal.startsWith(crossing))
        return {};
    const QString& parent = parentBookmarks.first();
    // When no base is known the optional is empty and equals no name, so the advice is still
    // given.
    if (parent == baseBookmark)
        return {};
    // For "ui" on "api" it reads: "ui stands on api: rebase api instead, and ui moves with it."
    return name + QStringLiteral(" stands on ") + parent + QStringLiteral(": rebase ") + parent
           + QStringLiteral(" instead, and ") + name + QStringLiteral(" moves with it.");
}

std::optional<QString> RepoViewModel::baseBookmarkName() const
{
    if (board().trunkBookmarkName)
        return board().trunkBookmarkName;
    // Before the first push trunk() is the root: the bookmark it will name once pushed is the base,
    // chosen as trunk() chooses (the one last committed to).
    const auto& state = repoState();
    if (!state)
        return std::nullopt;
    std::optional<QString> base;
    std::optional<QDateTime> newest;
    for (const char* const candidate : {"main", "master", "trunk"}) {
        const QString name = QString::fromLatin1(candidate);
        const auto found = state->bookmarks.find(name);
        // A bookmark without commits has no tip, so it cannot be the base.
        if (found == state->bookmarks.end() || found->second.commitIDs.isEmpty())
            continue;
        const JJCommit* tip = findCommit(state->commits, found->second.commitIDs.first());
        const std::optional<QDateTime> when = tip ? tip->committer.date() : std::nullopt;
        // The first candidate found is taken even without a date, and a dated one later replaces
        // an undated one. Between dated tips the later must be strictly newer: with main from
        // Monday and master from Tuesday the answer is master, with equal dates it stays main.
        if (!base || (when && (!newest || *when > *newest))) {
            base = name;
            newest = when;
        }
    }
    return base;
}

QFuture<RepoViewModel::BookmarkRebaseCheck> RepoViewModel::checkBookmarkRebase(const QString& name,
                                                                              const QString& target)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session)
        return QtFuture::makeReadyFuture(BookmarkRebaseCheck{std::nullopt, noRepository(), std::nullopt});
    QStringList parents;
    std::map<QString, QStringList> workspacesByChangeID;
    // What the check needs from the state is copied here, on the calling thread. The read runs
    // elsewhere and must not touch repoState_, which may change meanwhile.
    if (const auto& state = repoState()) {
        if (const auto found = state->bookmarks.find(name); found != state->bookmarks.end())
            parents = found->second.parentBookmarks;
        // Keyed by change ID, as movingChildrenNames() looks workspaces up by the change ID of
        // each descendant. Several workspaces can stand on one commit, hence a list.
        for (const auto& [workspaceName, workspace] : state->workspaces)
            if (const JJCommit* commit = findCommit(state->commits, workspace.workspace.commitID))
                workspacesByChangeID[commit->changeID].append(workspaceName);
    }
    const std::optional<QString> base = baseBookmarkName();
    return work_->read([session, name, target, parents, workspacesByChangeID, base](std::stop_token) -> BookmarkRebaseCheck {
        try {
            const BookmarkRebaseMoves moves = session->checkBookmarkRebase(name, target);
            const QStringList children = movingChildrenNames(moves.descendants, workspacesByChangeID);
            // The children are named with a refusal too. The advice is worked out from the bare
            // refusal and then added, just as applyError() does it, so preview and failed rebase
            // read alike.
            if (moves.refusal) {
                QString refusal = *moves.refusal;
                if (const QString advice = rebaseRefusalAdvice(name, parents, refusal, base); !advice.isEmpty())
                    refusal += u' ' + advice;
                return {std::nullopt, refusal, children};
            }
            return {moves.commitCount, std::nullopt, children};
        } catch (...) {
            // Children are nullopt here because the check did not get that far; an empty list
            // would claim that nothing else moves.
            return {std::nullopt, userMessage(std::current_exception()), std::nullopt};
        }
    });
}

// Names what moves along with a rebased bookmark. For descendants with the bookmark ui, the
// working copy of a workspace named review, and two bare commits, the list is ui, then the count
// of two commits without a bookmark, then the working copy of review.
QStringList RepoViewModel::movingChildrenNames(const std::vector<JJCommit>& descendants,
                                               const std::map<QString, QStringList>& workspacesByChangeID)
{
    QStringList bookmarks;
    QStringList workingCopies;
    qint64 withoutBookmark = 0;
    for (const JJCommit& commit : descendants) {
        for (const JJCommitRef& ref : commit.localBookmarks)
            if (!bookmarks.contains(ref.name))
                bookmarks.append(ref.name);
        // A commit with both a bookmark and a workspace is named under each. Only one that has
        // neither is counted, so no descendant goes unmentioned.
        const auto workspaces = workspacesByChangeID.find(commit.changeID);
        if (workspaces != workspacesByChangeID.end())
            workingCopies.append(workspaces->second);
        else if (commit.localBookmarks.isEmpty())
            ++withoutBookmark;
    }
    // Each group is sorted by itself, so the text does not depend on the order in which the
    // descendants came.
    text::sortTexts(bookmarks);
    text::sortTexts(workingCopies);
    QStringList names = bookmarks;
    if (withoutBookmark > 0)
        names.append(counted(withoutBookmark, QStringLiteral("commit without a bookmark"),
                             QStringLiteral("commits without a bookmark")));
    for (const QString& workspace : workingCopies)
        names.append(QStringLiteral("the working copy of ") + workspace);
    return names;
}

} // namespace kelvo
