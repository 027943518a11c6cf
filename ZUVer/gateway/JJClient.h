#pragma once

#include "ZUVer/gateway/ProcessExecutor.h"
#include "ZUVer/records/IndexedCommitLog.h"
#include "ZUVer/records/JJError.h"
#include "ZUVer/records/JJRecords.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <vector>

namespace kelvo {

class JJInvocation;

// The gateway to jj for one repository (the root of one workspace). It holds only its path:
// every operation is a blocking, thread-safe call that runs jj as a child process, so several
// operations of one gateway run their children at the same time. Callers choose the thread.
//
// Operations are grouped by family below; each family has its own implementation file
// (JJClientInvocation.cpp, JJClientReads.cpp, ...). Add a new family as a block of its own.
class JJClient {
public:
    explicit JJClient(QString repositoryPath);

    const QString& repositoryPath() const { return repositoryPath_; }
    // This gateway reading the repository as it was at operation `opID` (one that need not be in
    // the log: one built out of sight); none when `opID` is not an operation ID.
    std::optional<JJClient> readingAt(const QString& opID) const;
    // The operation this gateway reads at; none for the repository's head.
    const std::optional<QString>& readsAt() const { return readsAt_; }

    // The options in front of every jj run, before "-R". A user's jj configuration applies to
    // every child, so everything the gateway's parsing depends on is pinned here: no pager, no
    // colour, no word wrapping of template output (jj would cut the JSON lines at 80 columns),
    // and jj's warnings on standard error (ui.quiet drops "No matching bookmarks", which is
    // the only sign that a bookmark command did nothing).
    static const QStringList& globalOptions();

    // ===================================================================================
    // Reading jj's output (JJClientInvocation.cpp)
    // ===================================================================================

    // The flag characters in front of each non-empty line of a state log (see
    // JJTemplateBuilder::stateLogTemplate), taken out of `text` so that it is a plain commit
    // log again. `letters` are the flags in their places, flag i giving bit i ("btxar" for a
    // log with JJTemplateBuilder::markerStateLogTemplate). A line without them keeps its text
    // (and decodes as the fault it is) and gets no flags. A line may end in
    // JJTemplateBuilder::stateRecordEnd instead of a line feed; it comes out ending in a line feed.
    static std::vector<quint8> takeStateFlags(QByteArray& text, std::string_view letters = "btx");
    enum StateFlag : quint8 {
        behindTrunkFlag = 1,
        trunkFlag = 2,
        severalTrunksFlag = 4,
        atOrBelowTrunkFlag = 8,
        abovePreviousTrunkFlag = 16,
    };

    // The commit log's lines decoded one record per non-empty line, split in chunks that run side
    // by side on the read pool (ReadPool). The first line that fails writes the "[Kelvo] parse
    // failure (log) line " diagnostic and throws JJError::ParseError: no partial list is returned.
    static std::vector<JJCommit> parseCommitLog(const QByteArray& text);

    // "commit_id(\"<id>\") | ..." of the parents of `commits` that are not among them, sorted;
    // nothing when every parent is present.
    static std::optional<QString> missingParentRevset(const std::vector<JJCommit>& commits);
    // The revset of `ids` (Revset::commitIDsRevset) as "-r" option pairs that each keep the argument under the kernel's
    // limit for one argument, grouped into as few runs as the limit of a command line allows
    // (one run for any list that fits); no runs for no IDs.
    static std::vector<QStringList> commitIDsRevsetArguments(const std::set<QString>& ids);

    // ===================================================================================
    // Repository state queries (JJClientStateQueries.cpp)
    // ===================================================================================

    // The revset of the commit log behind every snapshot.
    static const QString defaultRevset;
    // The revset within which the state log's flags are asked for a log of `revset`: for the
    // default revset the cheaper union of the sets it names commits by, otherwise the revset itself.
    static QString stateFlagScope(const QString& revset);
    // The workspace template of `workspaces`.
    static const QString workspaceTemplate;
    // The workspace template of the repository-state read: each line also carries the address
    // that jj's mine() compares authors with ("user_email"), as this run of jj configures it.
    static const QString stateWorkspaceTemplate;

    // `jj version`; refuses versions before 0.39.0 with JJError::IncompatibleVersion.
    JJVersion version() const;
    // The commit ID of trunk(); empty when jj prints nothing.
    QString trunkCommitID() const;
    // The workspaces in jj's order, optionally as they were at an operation.
    std::vector<JJWorkspace> workspaces(const std::optional<QString>& atOperation = std::nullopt) const;
    // The working-copy commit of each workspace named, now (first map) and at each operation of
    // `operations` (the maps after it, in that order): from jj's store, else in one jj run. A
    // workspace that had no working copy at an operation is missing from that map.
    std::vector<std::map<QString, QString>> workingCopiesAt(const QStringList& names, const QStringList& operations,
                                                            const QString& reason) const;
    // Decodes workspace lines; a value jj could not render ("<Error: ...>") reads as null.
    static std::vector<JJWorkspace> parseWorkspaceList(const QByteArray& output);
    // The lines of stateWorkspaceTemplate: the workspaces, and the user's address when a line
    // gives one.
    struct StateWorkspaces {
        std::vector<JJWorkspace> workspaces;
        std::optional<QString> userEmail;
    };
    static StateWorkspaces parseStateWorkspaceList(const QByteArray& output);
    // Whether jj's mine() counts an author with `authorEmail` as the user with `userEmail`:
    // the same address, letters compared without case only where they are ASCII.
    static bool isUsersEmail(const QString& authorEmail, const QString& userEmail);
    std::set<QString> behindTrunkCommitIDs(const QString& within) const;
    QStringList mineChangeIDs(const QString& within) const;
    // Change IDs of mutable apex commits, newest committer timestamp first.
    QStringList findAllApexChangeIDs() const;
    std::optional<QString> findApexChangeID() const;
    // "<change ID>\t<committer timestamp>" lines, newest first by instant: jj prints each
    // timestamp in its commit's own offset, so the text alone does not sort by time.
    static QStringList apexChangeIDsNewestFirst(const QString& output);

    // Everything a repository state is built from: one commit log that also says which commits
    // are behind trunk or trunk, the workspace list beside it (which also names the user's
    // address, by which the read tells the user's commits), and a log of the parents outside
    // the first (the model builds a repository state from them: readRepoState). trunk() is
    // asked on its own only when neither log holds it, or it names several commits.
    struct RepoStateInputs {
        // Indexed by commit ID while jj printed them, so that the build finds its index made.
        IndexedCommitLog commits;
        std::set<QString> mineChangeIDs;
        std::set<QString> behindTrunkCommitIDs;
        // One per commit of `commits`: whether behindTrunkCommitIDs holds its ID, as the log's
        // flags said, so that the build need not look those IDs up.
        std::vector<char> behindTrunkOfCommits;
        std::vector<JJWorkspace> workspaces;
        std::optional<QString> selectedWorkspaceName;
        std::optional<QString> trunkCommitID;

        bool operator==(const RepoStateInputs&) const = default;
    };
    // Which of the logged commits are the user's: jj's mine() counts the authors whose address is
    // user.email, which the read compares itself; a user's own mine() alias counts others, and
    // then jj is asked (one more run), so that one rule decides what the read logs and what it
    // calls the user's.
    enum class MineRule { usersEmail, usersAlias };
    RepoStateInputs readRepoStateInputs(const QString& revset, MineRule mineRule = MineRule::usersEmail) const;

    // What the state log of a read of `revset` asks jj now. The default revset searches every
    // commit's description for Kelvo's marker commits, which makes jj read the whole history;
    // once a read has seen a single trunk commit in its log, later reads of this repository
    // (in this process) search only above that commit and name the marker commits at or below
    // it, which are fixed by the commit's ancestry. The log's flags then say whether trunk still
    // descends from that commit; when not, the read runs the full search instead.
    struct StateLogQuery {
        QString revset;
        QString logTemplate;
        // The flag letters of the template (takeStateFlags).
        std::string_view flagLetters;
        // The trunk commit the search is narrowed by, if it is.
        std::optional<QString> narrowedBelow;
    };
    StateLogQuery stateLogQuery(const QString& revset) const;
    // The default revset with its marker search narrowed to commits above `trunkCommitID` plus
    // `markerCommitIDs` (all of them full commit IDs).
    static QString narrowedDefaultRevset(const QString& trunkCommitID, const std::set<QString>& markerCommitIDs);
    // Forgets what reads of this repository remembered (its marker commits, the parents outside
    // its logs, how long its logs were): the next read reads it as a first one does.
    void forgetEarlierReads() const;
    // A state log is printed by two jj processes at once (stateLogParts), both at the operation
    // that is the repository's one head, when the last read of the same revset logged at least
    // this many commits. Each process pays jj's start and the revset again, so this pays only on
    // long logs and with cores to spare: by default 20,000 commits on a machine of four cores or
    // more, never (nothing) on fewer. The setting holds for the whole process.
    static std::optional<size_t> stateLogSplitFrom();
    static void setStateLogSplitFrom(std::optional<size_t> commits);
    // How the next read of `revset` prints the state log of `query` in two parts: both parts'
    // templates, the operation both print at, and the records that the known commits' records
    // are read over. When the last read of the default revset kept its records, the commits of
    // `::bookmarks() ~ ::trunk()` at the operation it printed at are known: the same commit IDs,
    // whose records differ only in the fields the operation decides. Nothing when the log is
    // printed whole.
    //
    // When those records are indexed and about half of them lie deep below the bookmarks
    // (CommitsByID::halvingDepth), the two processes print different commits instead, each the
    // whole record of its commits: the second those deep ones (all of them known), the first the
    // others. Each then loads only its own commits, and the read merges the two parts into jj's
    // order by the earlier read's order, asking jj where the few commits that order lacks
    // stand (StateLogMerge).
    struct StateLogParts {
        QString operation;
        QString firstTemplate;
        QString secondTemplate;
        // Indexed by a job of the read pool, which may still be running.
        QFuture<std::shared_ptr<const CommitsByID>> known;
        // The revset each process prints: the query's for both when they share each record.
        QString firstRevset;
        QString secondRevset;
        bool splitByCommits = false;
    };
    // `byCommits` false asks for the parts that share each record even where the commits could be split.
    std::optional<StateLogParts> stateLogParts(const QString& revset, const StateLogQuery& query,
                                               bool byCommits = true) const;

    // ===================================================================================
    // The user's jj configuration (JJClientUserConfig.cpp)
    // ===================================================================================

    // One alias of the user's configuration: its key as jj lists it
    // ("revset-aliases.\"bookmarks()\"") and the file it comes from (empty when it came from
    // no file).
    struct UserAlias {
        QString key;
        QString file;

        bool operator==(const UserAlias&) const = default;
    };
    struct UserConfig {
        // An alias that replaces one of jj's own functions that Kelvo's queries use.
        struct Shadowing {
            UserAlias alias;
            QString function; // "bookmarks()"
            QString kind;     // "revset" or "template"

            bool operator==(const Shadowing&) const = default;
        };
        std::vector<Shadowing> shadowing;
        // The user's own mine(), when there is one: jj then counts other authors as the user's
        // than the ones with user.email.
        std::optional<UserAlias> mineAlias;
        // The files the settings come from.
        QStringList files;

        bool operator==(const UserConfig&) const = default;
    };
    // Reads the user's configuration as jj sees it for this repository (its names and files);
    // read again only once one of those files or JJ_CONFIG changed.
    UserConfig userConfig() const;
    // Decodes the lines "<key>\t<file>" of userConfig's listing.
    static UserConfig parseUserConfigListing(const QString& listing);
    // Throws JJError::UnsafeOperation naming the first alias that replaces one of jj's own
    // functions, and its file.
    static void requireOwnFunctions(const UserConfig& config);

    // ===================================================================================
    // File, diff and log reads (JJClientReads.cpp)
    // ===================================================================================

    // The diff config pinned on every git-format diff, so that hunks (and their ordinals) do not
    // depend on the user's settings.
    static const QStringList pinnedDiffConfig;

    // The conflicted paths of the working copy; none only when jj says "No conflicts found".
    QStringList conflictedFiles() const;
    QString diff(const QString& changeID) const;
    // `diff` as a view shows it (ShownDiff): each file's changes up to `fileLimit` bytes, a longer
    // file's only as a line giving their length. Never holds more of one file than that.
    QString shownDiff(const QString& revset, qsizetype fileLimit) const;
    QString combinedDiff() const;
    std::vector<ChangedFile> changedFiles(const QString& changeID) const;
    std::vector<JJCommit> log(const QString& revset, const QString& reason = QStringLiteral("log"),
                              const std::optional<QString>& atOperation = std::nullopt) const;
    // The paths each commit of `revset` changes against its parents (a merge: against their
    // merged tree), keyed by commit ID; both sides of a rename, read as structured data so that a
    // name with a line feed in it stays one path. Paths are relative to the repository root.
    std::map<QString, QStringList> changedPathsByCommit(const QString& revset, const std::optional<QString>& atOperation,
                                                        const QString& reason) const;
    // The paths whose content the commits of `revset` change taken together (jj's diff of a
    // contiguous set: a revset with a gap is refused by jj, and thrown), both sides of a rename.
    QStringList pathsChangedIn(const QString& revset, const std::optional<QString>& atOperation,
                               const QString& reason) const;
    // The paths whose content differs between two commits, given by ID, both sides of a rename.
    QStringList pathsChangedBetween(const QString& fromCommitID, const QString& toCommitID,
                                    const std::optional<QString>& atOperation, const QString& reason) const;
    // The paths `fromCommitID` holds and `toCommitID` does not (removed, or renamed away): what a
    // working copy that went from one to the other no longer has on disk.
    QStringList pathsRemovedBetween(const QString& fromCommitID, const QString& toCommitID,
                                    const QString& reason) const;
    // The paths of the conflicted files of `revision`, exactly as jj names them.
    QStringList conflictedPaths(const QString& revision, const QString& reason) const;
    // The bytes of one file of `revision`, by its path from the workspace root.
    QByteArray fileContents(const QString& revision, const QString& path, const QString& reason) const;
    // The first `limit` bytes of that file and its whole size, without holding more of it than
    // one piece of jj's output beyond the limit.
    struct FileHead {
        QByteArray head;
        qint64 size = 0;
    };
    FileHead fileHead(const QString& revision, const QString& path, qsizetype limit, const QString& reason) const;

    // ===================================================================================
    // History queries (JJClientHistory.cpp)
    // ===================================================================================

    std::vector<JJCommit> loadAncestors(const QString& tip, qint64 limit, qint64 skip) const;
    std::vector<JJCommit> loadBranchHistory(const QString& tip, const QStringList& excluding = {}) const;
    std::set<QString> bookmarkNames(const QString& matchingRevset) const;
    qint64 ancestorCount(const QString& tip) const;
    // How the local bookmark `name` stands against its namesake on `remote`, counted by jj over
    // the whole repository: the commits only the local one reaches (remote..local) and those only
    // the remote one reaches (local..remote).
    struct RemoteDivergence {
        qint64 ahead = 0;
        qint64 behind = 0;
    };
    RemoteDivergence remoteDivergence(const QString& name, const QString& remote) const;
    qint64 upstreamCommitCount() const;
    QString resolveCommitID(const QString& rev) const;
    bool isRevMutable(const QString& rev) const;
    // The full change ID of a commit, by its commit ID (a hidden commit still answers); none for
    // a text that is not a commit ID or when jj prints no full change ID.
    std::optional<QString> changeIDOfCommit(const QString& commitID, const QString& reason) const;
    // The commit IDs of the visible commits of a change, as jj lists them (several when it is
    // divergent).
    QStringList commitIDsOfChange(const QString& changeID, const QString& reason) const;
    // A visible commit that a bookmark names, whether it is a mutable ancestor of the working
    // copy, and whether it is the working copy itself.
    struct BookmarkTarget {
        QString commitID;
        bool mutableAncestorOfWorkingCopy = false;
        bool workingCopy = false;

        bool operator==(const BookmarkTarget&) const = default;
    };
    std::vector<BookmarkTarget> bookmarkTargets(const QString& name, const QString& reason) const;

    // ===================================================================================
    // Operation log reads (JJClientOperations.cpp)
    // ===================================================================================

    QString currentOperationID() const;
    std::vector<JJOp> opLog(qint64 limit) const;

    // One operation as Undo walks the log: whether it only recorded a working copy, and its whole
    // description (jj names the operation an undo or revert acted on there, in full).
    struct OperationEntry {
        QString opID;
        QStringList parentIDs;
        bool snapshot = false;
        QString description;
        bool operator==(const OperationEntry&) const = default;
        static OperationEntry fromJson(const QJsonValue& value);
    };
    // The newest `limit` operations, newest first. With `recordingWorkingCopy` jj first records
    // this workspace's typed files (an operation of its own when there were any, listed first).
    std::vector<OperationEntry> operationHistory(qint64 limit, bool recordingWorkingCopy = false) const;

private:
    // The runner and line decoding of this gateway's jj children (gateway files only).
    JJInvocation invocation() const;

    QString repositoryPath_;
    std::optional<QString> readsAt_;

public:
    // ===================================================================================
    // Mutations. Each family below has its own file.
    // A revision that the window chose is pinned to one commit that is still visible before jj
    // acts on it (jj revives a hidden commit that a command names), and every refusal throws
    // JJError::UnsafeOperation before anything is changed.
    // ===================================================================================

    // --- Apex and composition commits (JJClientApex.cpp) ---------------------------------

    // Abandons every mutable apex commit other than `keep` (a change ID). Only commits whose
    // description is the apex marker count, never one that merely mentions it. Failures of
    // single abandons are ignored.
    void abandonStrayApexCommits(const QString& keep) const;
    // A new empty apex commit on trunk; its full change ID.
    QString createApexCommit() const;
    // A new merge of the working copy and the bookmark's newest commit, described as the
    // workspace's composition, made the working copy; its full change ID.
    QString createCompositionPoint(const QString& workspaceName, const QString& addingBookmark) const;
    // Rebases the merge `commitID` with its descendants onto exactly `parentCommitIDs`, after
    // checking that it is still visible, mutable and has `expectedParentIDs`.
    void rewriteCompositionParents(const QString& commitID, const QStringList& expectedParentIDs,
                                   const QStringList& parentCommitIDs) const;
    // Appends the trunk commit to the merge's parents; false when it already is one.
    bool includeTrunkInComposition(const QString& commitID, const QString& trunkCommitID) const;
    // A commit jj has just made: its full change ID and its commit ID as made.
    struct CreatedCommit {
        QString changeID;
        QString commitID;
    };
    // A new empty commit on `onto` (the working copy stays).
    CreatedCommit createEmptyCommit(const QString& onto, const QString& description) const;
    // A new commit on `onto`, made the working copy.
    void createWorkingCopyCommit(const QString& onto) const;

    // --- Rebase and duplicate (JJClientRebase.cpp) ---------------------------------------

    void rebaseRevOnto(const QString& rev, const QString& destination) const;
    void rebaseRevsOnto(const QStringList& revs, const QString& destination) const;
    void rebaseRevsIntoBookmark(const QStringList& revs, const QString& tipChangeID, const QString& destination,
                                const QString& bookmark) const;
    void duplicate(const QStringList& revs, const QString& destination) const;
    void rebaseSubtreesOnto(const QStringList& revs, const QString& destination) const;
    // Moves the working-copy commit alone (its edits and change stay) onto `destinations`, revsets
    // that each name one commit.
    void rebaseWorkingCopyOnto(const QStringList& destinations, const QString& reason) const;
    // Runs a rewrite that a planner built and showed as its command line: a `rebase` or a
    // `bookmark move`. Any other command is refused with JJError::UnsafeOperation before it runs.
    void runPlannedRewrite(const QStringList& arguments, const QString& reason) const;

    // --- Working copy and bookmarks (JJClientBookmarks.cpp) ------------------------------

    void newWorkingCopy(const QStringList& parents) const;
    // Returns the commit the bookmark was put on; empty for "@", which jj resolves itself. An exact
    // commit ID is refused when that commit is no longer visible once jj has recorded the working copy.
    QString createBookmark(const QString& name, const QString& revision) const;
    void renameBookmark(const QString& from, const QString& to) const;
    void deleteBookmark(const QString& name) const;
    // jj's warnings (the text after "Warning: "), for the caller to show.
    QStringList trackBookmark(const QString& name, const QString& remote) const;
    // Abandons the bookmark's commits, except any that is a workspace's working copy (it keeps its
    // files on disk); the bookmark itself moves to their parents.
    void abandonBookmarkCommit(const QString& name) const;
    void abandonBookmark(const QString& name) const;
    void abandonCommit(const QString& commitID, const QString& reason) const;

    // --- Bookmark rebase with scope checks (JJClientBookmarkRebase.cpp) ------------------

    void rebaseBookmark(const QString& source, const QString& destination) const;
    // What a bookmark rebase moves, proven from one operation; refuses as the rebase does.
    struct BookmarkRebaseScope {
        QString rootCommitID;
        QString destinationCommitID;
        // The stack and what stands on its tip.
        qsizetype movingCommits = 0;
        // What stands on the tip and moves with it: other bookmarks' commits, work without a
        // bookmark, working copies (a composition merge over the bookmark among them).
        std::vector<JJCommit> movingDescendants;
    };
    // The rebase's checks alone, at the newest operation, changing nothing: what the rebase would
    // move, or the refusal the rebase would give.
    BookmarkRebaseScope checkBookmarkRebase(const QString& source, const QString& destination) const;

    // --- Bookmark sync and content (JJClientSync.cpp) ------------------------------------

    void fastForwardBookmarkToRemote(const QString& name, const QString& remote) const;
    void moveBookmark(const QString& name, const QString& toCommitID, bool allowBackwards) const;
    void syncBookmarkRebase(const QString& name) const;
    void syncBookmarkMerge(const QString& name) const;
    void describe(const QString& revision, const QString& message, bool ignoreImmutable) const;
    void squashBookmarkToSingle(const QString& name) const;
    void moveFiles(const QStringList& paths, const QString& to) const;
    void pullFiles(const QStringList& paths, const QString& from) const;
    void splitByFiles(const QString& revision, const QStringList& paths, bool ignoreImmutable) const;
    // Runs the user's merge tool (ui.merge-editor) on `paths`, in `commitID` when given (a
    // conflicted commit other than the working copy), else in the working copy; jj waits for the
    // tool. `stop` ends jj and the tool, with whatever the tool started, and then throws
    // CancellationError: the files stay as they were.
    void resolve(const QStringList& paths, const std::optional<QString>& commitID = std::nullopt,
                 std::stop_token stop = {}) const;
    void undoLastOp() const;
    // Runs a command prepared with the companion as its diff editor (DiffEditorProtocol's tool
    // arguments: the configuration, the command, then "--tool <name>"); refuses arguments that
    // do not end in "--tool <name>".
    void runWithDiffEditor(const QStringList& toolArguments, const QString& reason) const;

    // --- Taking operations back with typed work kept (JJClientCarry.cpp) -----------------------

    // `op revert` of one operation, which the caller checked; refuses a text that is not an
    // operation ID. The disk is left alone. `extraArguments` go before the operation (a mark).
    void revertOperation(const QString& opID, const QString& reason, const QStringList& extraArguments = {}) const;
    // `op restore` of `opID` onto the newest operation, leaving every disk and every workspace's
    // record of its disk alone: sound only where each workspace's working copy at `opID` holds
    // the files its disk was last recorded with. Its caller checks what it went onto.
    void restoreOperation(const QString& opID, const QString& reason) const;
    // Runs `arguments` on the repository as it stands at `operation`, without making what jj does
    // part of the operation log and without touching any working copy or git: the repository
    // stays where it is for everyone else, and the operation made can be read (`--at-op`) and
    // built on by the next call. Returns the operation jj made (the 12 digits it prints, which jj
    // takes for the whole ID), or `operation` when jj made none ("Nothing changed").
    QString runUnintegrated(const QStringList& arguments, const QString& operation, const QString& reason) const;
    // One operation after `since` as a journal reads it back: whether it only recorded a working
    // copy, and which of the marks asked for its jj run carried among its arguments.
    struct MarkedOperation {
        QString opID;
        bool snapshot = false;
        QString description;
        std::vector<bool> marked;
        bool operator==(const MarkedOperation&) const = default;
    };
    // The operations newer than `since`, newest first, each with which of `marks` (letters,
    // digits and "-/:." only) its arguments hold. Nothing when `since` is not among the newest
    // `limit` operations.
    std::optional<std::vector<MarkedOperation>> operationsSince(const QString& since, const QStringList& marks,
                                                                qint64 limit, const QString& reason) const;
    // Where commits stand at an operation (now when none): the working copy of each workspace of
    // `workspaceNames` and each of `commitIDs` (a hidden one too), with its change, whether it is
    // visible, and the workspaces (of those named) whose working copy it is.
    struct CommitPlace {
        QString commitID;
        QString changeID;
        bool visible = false;
        QStringList workingCopies;
        bool operator==(const CommitPlace&) const = default;
    };
    std::vector<CommitPlace> commitPlaces(const QStringList& commitIDs, const QStringList& workspaceNames,
                                          const std::optional<QString>& atOperation, const QString& reason) const;
    // `restore --from <from> --into <into>` leaving the disk alone: `into` gets exactly the files
    // of `from`, every file or only `paths` (in as many runs as the argument limit needs).
    // `extraArguments` go before the commits (a mark).
    void restoreCommitFiles(const QString& from, const QString& into, const QString& reason,
                            const QStringList& extraArguments = {},
                            const std::optional<QStringList>& paths = std::nullopt) const;
    // The paths that snapshots recorded (or a carry gave back) into `recorded`'s change along the
    // way to it (both sides of a rename, a deleted file, a file that became a folder), counting
    // only the operations `counts` accepts. Read as structured data from jj's evolution log of
    // the commit, so that a name with a line feed in it stays one path. Paths are relative to the
    // repository root. `depth` bounds how far back the log is read. A commit that a carry made
    // outside the operation log (in `carried.publishedFrom`) ends its evolution there; the walk
    // goes on from the recording whose files it was given.
    // What carries did that jj's own records of an operation do not tell, as Kelvo kept it:
    // `publishedFrom`, each commit a published rewrite made outside the operation log, with the
    // recording whose files it was given; `givenBack`, the operations that gave a user's saved
    // bytes back (JJClient::FilesUpdate), which count as recordings of typed files.
    struct CarryRecords {
        std::map<QString, QString> publishedFrom;
        std::set<QString> givenBack;
    };
    QStringList typedPaths(const QString& recorded, const std::function<bool(const QString& operationID)>& counts,
                           qint64 depth, const QString& reason, const CarryRecords& carried = {}) const;
    // typedPaths of the working copy `workspace` had at `atOperation`, with that commit (empty when
    // it had none there).
    struct TypedFiles {
        QString commit;
        QStringList paths;
    };
    TypedFiles typedPathsOfWorkingCopy(const QString& workspace, const QString& atOperation,
                                       const std::function<bool(const QString& operationID)>& counts, qint64 depth,
                                       const QString& reason, const CarryRecords& carried = {}) const;
    // Whether `commit` is `earlier`, or came from it by recordings of typed files alone (and the
    // operations `givenBack` that gave saves back): the same working copy as `earlier`, with what
    // was saved since.
    bool evolvedByRecordingFrom(const QString& commit, const QString& earlier, const QString& reason,
                                const std::set<QString>& givenBack = {}) const;
    // The paths whose content differs between two commits (both sides of a rename), read as
    // structured data.
    QStringList differingPaths(const QString& from, const QString& to, const QString& reason) const;
    // differingPaths between the working copies `workspace` had at two operations; throws JJError
    // when it had none at either.
    QStringList differingPathsOfWorkingCopy(const QString& workspace, const QString& fromOperation,
                                            const QString& toOperation, const QString& reason) const;
    // differingPaths between the working copy `workspace` had at `atOperation` and `commit`;
    // throws JJError when it had none there.
    QStringList differingPathsSinceWorkingCopy(const QString& workspace, const QString& atOperation,
                                               const QString& commit, const QString& reason) const;
    // In this gateway's workspace, the files `paths` get the content `source` gives them, and no
    // other file on disk changes: each jj run records the disk first (files saved meanwhile go
    // into the working-copy commit) and then writes only its paths. A file among them that the
    // user saved since the last recording is given back its saved bytes at once, and named in
    // the result. Long lists go in several runs, each under the system's argument limit; the
    // runs carry `mark` followed by "/<n>" among their arguments (see operationsSince).
    // `givenBack`: the operations that gave saves back, for the caller to keep (CarryRecords).
    struct FilesUpdate {
        QStringList keptSaves;
        QStringList givenBack;
        bool operator==(const FilesUpdate&) const = default;
    };
    FilesUpdate updateWorkingCopyFiles(const QString& source, const QStringList& paths, const QString& mark,
                                       const QString& reason) const;
    // `paths` in groups whose "root:" filesets stay under what one jj run may carry beside its
    // other arguments, in their order.
    static std::vector<QStringList> pathArgumentGroups(const QStringList& paths);
    // Local bookmarks that the reverts up to `operation` left conflicted get the target they had
    // at `before` (the operation before the action taken back), in operations built on
    // `operation` that nobody sees yet (runUnintegrated): deleted when they did not exist then,
    // left as they are when they were conflicted then too, and left conflicted when that target
    // is no longer visible. Returns the last operation and one text per bookmark left
    // conflicted. Typing into a working copy that a bookmark stands on moves the bookmark, so
    // reverting the bookmark's creation or move meets a bookmark that changed since: jj makes it
    // a conflict.
    struct BookmarkRepair {
        QString operation;
        QStringList problems;
    };
    BookmarkRepair resolveRevertedBookmarks(const QString& before, const QString& operation,
                                            const QString& reason) const;

    // After the revert of a push: the remote bookmarks that were tracked at `pushedAt` (the push's
    // own operation) and that the revert took away altogether are tracked again. The remote keeps
    // what was pushed; a remote bookmark that is not tracked comes back from the next fetch as
    // someone else's branch, which jj holds immutable, so the user's own commits would lock and
    // the working copy move off them. Tracked, the fetch gives the bookmark its remote copy back.
    // Returns one text per remote bookmark that could not be tracked.
    QStringList keepPushedBookmarksTracked(const QString& pushedAt, const QString& reason) const;

    // --- Fetch and push (JJClientRestoreFetchPush.cpp) ---------------------------------------

    void gitFetch(const std::optional<QString>& remote, const StderrLineCallback& progress = {}) const;
    // Refuses a push that would replace commits on the remote (jj pushes with a lease, so a
    // rewritten bookmark would be force-pushed) unless `allowForce` is set.
    void gitPush(const QString& bookmark, const std::optional<QString>& remote, bool allowForce = false) const;

    // --- Shared steps of the mutations (JJClientMutationSupport.cpp) ---------------------

    // `util snapshot`: jj records the workspace's files as its working-copy commit. Reads never
    // do, so commit IDs read after it name the commit that jj acts on.
    void snapshotWorkingCopy(const QString& reason) const;
    // `git import`: jj takes in the branches, tags and HEAD that git moved in a colocated
    // repository (reads ignore the working copy, which leaves that import out).
    void importGitRefs() const;
    // `workspace update-stale` in this gateway's workspace.
    void updateStaleWorkspace(const QString& reason) const;
    // The text jj stores for a description given with --message (a line feed appended unless
    // empty or already there).
    static QString normalizedDescription(const QString& description);
    // "exact:\"<name>\"": a bookmark or remote name in jj's pattern positions.
    static QString bookmarkNamePattern(const QString& name);
    // The option that keeps the user's commit trailers off a commit Kelvo makes for itself.
    static QString ownCommitConfig();

private:
    // Beyond this many bytes a message goes to jj on standard input: the kernel takes 128 KiB per
    // argument at most.
    static constexpr qsizetype longestMessageArgument = 64 * 1024;
    // Runs `arguments` with "--message=<message>" inserted at position `at`.
    // Where jj has no --stdin (new, squash, split) a message too long for an argument is written
    // in a second step: the command runs with a unique placeholder, then `describe --stdin` gives
    // every commit that holds it the real text. Should that step fail, the repository is restored
    // to the operation before the command, so the action is whole or not done at all.
    ProcessResult runWithMessage(QStringList arguments, qsizetype at, const QString& message,
                                 const QString& reason) const;
    // "(commit_id(a) | commit_id(b)) & ::visible_heads()"
    static QString visibleCommitsRevset(const QStringList& commitIDs);
    enum class WorkingCopy { ignore, recordFirst };
    // log(), in a jj run that first records the working copy (as snapshotWorkingCopy does).
    std::vector<JJCommit> logAfterRecording(const QString& revset, const QString& reason) const;
    // The visible commits among `commitIDs`; refuses when one is missing or not an ID. With
    // recordFirst, the same jj run records the working copy before it looks (as snapshotWorkingCopy).
    std::vector<JJCommit> requireVisibleCommits(const QStringList& commitIDs, const QString& reason,
                                                WorkingCopy workingCopy = WorkingCopy::ignore) const;
    // Snapshot, resolveCommitID, and the check that the commit is visible, in one jj run (three
    // for a divergent change).
    JJCommit resolveVisibleRevision(const QString& revision, const QString& operation) const;
    // Snapshot and visibility check for the revisions that are exact commit IDs.
    void requireVisibleRevisions(const QStringList& revisions, const QString& operation) const;
    // The full change ID of the one commit that the newest operation created; throws
    // JJError::ParseError with `context` and `missing` when it did not create exactly one.
    QString createdChangeID(const QString& context, const QString& missing, const QString& reason) const;
    // The same, with the commit's ID as the operation made it.
    CreatedCommit createdCommit(const QString& context, const QString& missing, const QString& reason) const;
    static bool reportsNoMatchingBookmark(const ProcessResult& result);
    // The refusal of a commit that is no longer visible.
    static QString noLongerVisibleMessage();
    void requireBookmarkMatched(const ProcessResult& result, const QString& name) const;
    // Proven from the operation `pinned`.
    BookmarkRebaseScope bookmarkRebaseScope(const QString& source, const QString& destination,
                                            const QString& pinned) const;
    // The revset of the working copy `workspace` had at `atOperation` (none when it had none).
    static QString workingCopyAt(const QString& workspace, const QString& atOperation);
    // typedPaths and differingPaths from revsets of one commit each.
    TypedFiles typedPathsFrom(const QString& first, const std::function<bool(const QString& operationID)>& counts,
                              qint64 depth, const QString& reason, const CarryRecords& carried) const;
    // The operations after `since`, newest first; empty when it is not among the newest `limit`.
    std::vector<MarkedOperation> operationsAfter(const QString& since, qint64 limit, const QString& reason) const;
    QStringList differingPathsOf(const QString& from, const QString& to, const QString& reason) const;
};

} // namespace kelvo
