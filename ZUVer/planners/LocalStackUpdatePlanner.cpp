/*
 * Plans, rechecks, runs and verifies the rebase of local stacks. planLocalStackUpdate records the
 * working copies, pins one operation, reads at that operation and hands the results to
 * LocalStackUpdatePlan::build. executeLocalStackUpdate plans again from the approved selection,
 * accepts the new plan only when its scope matches the approved one, and gives executeJournaled
 * callbacks for the command and its verification. These callbacks share one local plan that the
 * fresh planning may replace, so they have to run after it.
 */
#include "ZUVer/planners/LocalStackUpdatePlanner.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gate/CancellationError.h"
#include "ZUVer/base/Text.h"
#include "ZUVer/gateway/JJRepoDetector.h"
#include "ZUVer/journal/WorkingCopyRecording.h"
#include "ZUVer/planners/PlanCommand.h"

#include <QSet>

#include <map>
#include <set>

namespace kelvo {

namespace {

// These texts double as signals: isOutOfDatePreviewRefusal compares the whole message, so the same
// refusal worded by hand elsewhere would not be recognized.
const QString changedDuringPlanning = QStringLiteral("Repository changed during planning. Generate a fresh preview.");
const QString previewExpired =
    QStringLiteral("Preview expired because the repository or working copy changed. Generate a fresh preview.");
const QString previewScopeChanged = QStringLiteral("Preview scope changed. Generate a fresh preview before updating.");

QStringList sortedDistinct(const QStringList& values)
{
    const std::set<QString, text::TextLess> distinct(values.begin(), values.end());
    return QStringList(distinct.begin(), distinct.end());
}

bool carriesLocalBookmark(const JJCommit& commit, const QString& name)
{
    return std::any_of(commit.localBookmarks.begin(), commit.localBookmarks.end(),
                       [&](const JJCommitRef& ref) { return ref.name == name; });
}

// Reports differences as findings rather than refusing, since the command has already run. Commits
// are looked up by change ID, because a rebase gives them new commit IDs, and the reads are made
// at the given operation, so later changes do not mix in.
void verifyLocalStackUpdate(const JJClient& client, const LocalStackUpdatePlan& plan, const QString& operation,
                            VerificationFindings& findings)
{
    QStringList terms;
    for (const JJCommit& c : plan.affectedCommits)
        terms << QStringLiteral("change_id(") + c.changeID + u')';
    const std::vector<JJCommit> visible = client.log(
        u'(' + terms.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"), QStringLiteral("log"), operation);
    const ConflictsBefore conflictedBefore(plan.affectedCommits);
    std::map<QString, std::vector<const JJCommit*>> byChange;
    for (const JJCommit& c : visible) {
        if (conflictedBefore.madeByRun(c))
            findings.conflictedChangeIDs << c.changeID;
        byChange[c.changeID].push_back(&c);
    }
    QSet<QString> rootIDs;
    for (const JJCommit& root : plan.roots)
        rootIDs.insert(root.commitID);
    // Leads from a planned parent's old commit ID to its change ID; byChange leads on to the
    // commit that carries the change now.
    std::map<QString, QString> changeOf;
    for (const JJCommit& c : plan.affectedCommits)
        changeOf[c.commitID] = c.changeID;

    for (const JJCommit& planned : plan.affectedCommits) {
        const auto found = byChange.find(planned.changeID);
        if (found == byChange.end() || found->second.size() != 1) {
            findings.warnings << QStringLiteral("Missing or divergent rewritten change ") + planned.changeID.left(12);
            continue;
        }
        const JJCommit& now = *found->second.front();
        // A root must stand on the destination alone. Other commits keep their parents in order:
        // with planned parents r and x, r rewritten to r2 and x outside the plan, r2 and x are
        // expected. A parent with no visible commit falls back to its old ID.
        QStringList expected;
        if (rootIDs.contains(planned.commitID)) {
            expected = {plan.destination.commitID};
        } else {
            for (const QString& p : planned.parents) {
                const auto change = changeOf.find(p);
                const auto rewritten = change == changeOf.end() ? byChange.end() : byChange.find(change->second);
                expected << (rewritten != byChange.end() && !rewritten->second.empty() ? rewritten->second.front()->commitID : p);
            }
        }
        if (now.parents != expected)
            findings.warnings << QStringLiteral("Unexpected parents on ") + planned.changeID.left(12);
        // One warning per commit is enough, so the loop stops at the first lost bookmark.
        // Bookmarks added since are not looked at.
        for (const JJCommitRef& bookmark : planned.localBookmarks) {
            if (!carriesLocalBookmark(now, bookmark.name)) {
                findings.warnings << QStringLiteral("A bookmark no longer follows ") + planned.changeID.left(12);
                break;
            }
        }
    }

    const std::vector<JJWorkspace> workspaces = client.workspaces(operation);
    // Compared by change ID, because a rewritten working-copy commit gets a new commit ID while
    // its change ID stays.
    for (const JJWorkspace& planned : plan.affectedWorkspaces) {
        const auto now = std::find_if(workspaces.begin(), workspaces.end(),
                                      [&](const JJWorkspace& ws) { return ws.name == planned.name; });
        if (now == workspaces.end() || now->changeID != planned.changeID)
            findings.warnings << QStringLiteral("Working-copy identity changed in ") + planned.name;
    }
}

} // namespace

LocalStackUpdatePlan planLocalStackUpdate(const JJClient& client, const QStringList& bookmarks,
                                          const QStringList& oneOffChangeIDs, const std::stop_token& stop)
{
    // The stop token is asked only here, before anything is recorded.
    if (stop.stop_requested())
        throw CancellationError();
    const QStringList names = sortedDistinct(bookmarks);
    const QStringList oneOffs = sortedDistinct(oneOffChangeIDs);
    if (names.isEmpty() && oneOffs.isEmpty())
        refuse(QStringLiteral("Select local stacks or one-offs to update."));
    // Tips are later matched on the whole change ID, so a shortened one would find nothing.
    for (const QString& id : oneOffs)
        if (!Revset::isFullChangeID(id))
            refuse(QStringLiteral("One-off selections require full change IDs."));

    // Recording can itself add an operation, so it comes before the operation ID is taken. The
    // other way round, the comparison at the end could refuse because of the planner's own step.
    recordWorkingCopies(client, QStringLiteral("planLocalStackUpdate/snapshot"), std::nullopt);
    const QString op = client.currentOperationID();
    const auto read = [&](const QString& revset) { return client.log(revset, QStringLiteral("log"), op); };

    QStringList selection;
    for (const QString& name : names)
        selection << Revset::bookmarkSetRevset(name);
    // present() turns an unknown change into an empty result instead of an error, so the check
    // below can answer with its own message.
    for (const QString& id : oneOffs)
        selection << QStringLiteral("present(change_id(") + id + QStringLiteral("))");
    const std::vector<JJCommit> tips = read(u'(' + selection.join(QStringLiteral(" | ")) + QStringLiteral(") & ::visible_heads()"));

    std::vector<JJCommit> oneOffTips;
    for (const QString& id : oneOffs) {
        std::vector<JJCommit> matching;
        std::copy_if(tips.begin(), tips.end(), std::back_inserter(matching), [&](const JJCommit& c) { return c.changeID == id; });
        if (matching.size() != 1)
            refuse(QStringLiteral("One-off ") + id + QStringLiteral(" is hidden, missing, or divergent. Refresh the selection."));
        oneOffTips.push_back(matching.front());
    }
    // Exactly one commit must carry the name: 0 means the bookmark is gone, 2 that it is
    // conflicted.
    for (const QString& name : names) {
        if (std::count_if(tips.begin(), tips.end(), [&](const JJCommit& c) { return carriesLocalBookmark(c, name); }) != 1)
            refuse(name + QStringLiteral(" is missing or divergent. Resolve it before planning an update."));
    }
    const std::vector<JJCommit> trunk = read(QStringLiteral("trunk()"));
    if (trunk.size() != 1)
        refuse(QStringLiteral("Configured trunk must resolve to one commit."));
    const JJCommit& destination = trunk.front();

    QStringList tipTerms;
    for (const JJCommit& c : tips)
        tipTerms << Revset::commitTerm(c.commitID);
    const QString T = tipTerms.join(QStringLiteral(" | "));
    // T is the tips, S the tips and their ancestors as far as they are mutable, R the lowest
    // commits of S, and R:: what a rebase of R moves. With r on trunk, tip a on r, b on a and s on
    // r: S is r and a, R is r, and R:: is r, a, b and s.
    const QString S = QStringLiteral("(mutable() & ::(") + T + QStringLiteral("))");
    const QString R = QStringLiteral("roots(") + S + u')';
    const std::vector<JJCommit> stack = read(S);
    const std::vector<JJCommit> roots = read(R);
    const std::vector<JJCommit> affected = read(R + QStringLiteral("::"));
    const std::vector<JJCommit> nonMineAffected = read(u'(' + R + QStringLiteral("::) ~ mine()"));
    // Takes away what lies below or above a tip. In that example b is allowed and s alone is a
    // sibling.
    const std::vector<JJCommit> siblings = read(R + QStringLiteral(":: ~ (::(") + T + QStringLiteral(") | (") + T + QStringLiteral(")::)"));
    // A root's parent that trunk does not contain would be dropped by the move, so it is reported
    // as a lost base.
    const std::vector<JJCommit> lostBases =
        read(QStringLiteral("parents(") + R + QStringLiteral(") ~ ::commit_id(") + destination.commitID + u')');
    const std::vector<JJCommit> divergent = read(R + QStringLiteral(":: & divergent()"));
    const std::vector<JJCommit> boundary = read(QStringLiteral("parents(") + R + QStringLiteral("::) ~ ") + R + QStringLiteral("::"));
    const std::vector<JJWorkspace> workspaces = client.workspaces(op);

    LocalStackUpdatePlan plan = LocalStackUpdatePlan::build(
        JJRepoDetector::sharedRepositoryPath(client.repositoryPath()), resolvedWorkspaceRoot(client.repositoryPath()), op,
        names, oneOffTips, tips, destination, stack, roots, affected, siblings, lostBases, divergent, boundary,
        workspaces, nonMineAffected);
    // The reads agree with each other because they share op, but the repository may have moved on
    // meanwhile; such a plan is refused rather than returned stale.
    if (client.currentOperationID() != op)
        refuse(changedDuringPlanning);
    return plan;
}

bool isOutOfDatePreviewRefusal(const QString& message)
{
    return message == previewExpired || message == previewScopeChanged || message == changedDuringPlanning;
}

// The plan's id is left out, since build makes a new one each time. Lists are compared in order,
// which works because build sorts them or keeps the order they were read in.
bool sameLocalStackUpdateScope(const LocalStackUpdatePlan& fresh, const LocalStackUpdatePlan& approved)
{
    return fresh.operationID == approved.operationID && fresh.oneOffTips == approved.oneOffTips
           && fresh.destination == approved.destination && fresh.roots == approved.roots
           && fresh.affectedCommits == approved.affectedCommits && fresh.affectedWorkspaces == approved.affectedWorkspaces
           && fresh.preservedDependencies == approved.preservedDependencies;
}

// Meant for plans made at different operations, where commit IDs may differ and == would fail.
// onlyRecorded comes last, once all the pairs have been handed in and matched.
bool sameLocalStackUpdateScopeAfterRecordings(const LocalStackUpdatePlan& fresh, const LocalStackUpdatePlan& approved,
                                              const std::vector<JJWorkspace>& workingCopies)
{
    RecordedRewrites rewrites(workingCopies);
    return fresh.bookmarkNames == approved.bookmarkNames && rewrites.pair(approved.destination, fresh.destination)
           && rewrites.pair(approved.preservedDependencies, fresh.preservedDependencies)
           && rewrites.pair(approved.affectedCommits, fresh.affectedCommits)
           && rewrites.pair(approved.roots, fresh.roots) && rewrites.pair(approved.oneOffTips, fresh.oneOffTips)
           && rewrites.pair(approved.affectedWorkspaces, fresh.affectedWorkspaces) && rewrites.onlyRecorded();
}

LocalStackUpdateReceipt executeLocalStackUpdate(const JJClient& client, const LocalStackUpdatePlan& approved,
                                                const RecordStore<LocalStackUpdatePlan>& persistRecord,
                                                const std::stop_token& stop)
{
    // What runs: the approved plan, or the same plan made again when jj recorded typed files since
    // the preview (its commit IDs are the ones that are visible now).
    LocalStackUpdatePlan plan = approved;
    journaled::SingleCommand op;
    // The texts are given by position, so their order must stay. The shared constants are used
    // here so that isOutOfDatePreviewRefusal knows these refusals again.
    op.texts = {
        QStringLiteral("This preview belongs to another repository or workspace."),
        QStringLiteral("executeLocalStackUpdate/snapshot"),
        previewExpired,
        previewScopeChanged,
        QStringLiteral("Repository changed while saving the receipt; no rebase was attempted."),
        QStringLiteral("Could not read the resulting operation."),
        QStringLiteral("Could not verify result: "),
        QStringLiteral("Repository changed during result verification; refresh before further actions."),
        QStringLiteral("Could not save final receipt: "),
    };
    op.scope.repositoryID = plan.repositoryID;
    op.scope.workspaceRoot = plan.workspaceRoot;
    op.scope.operationID = plan.operationID;
    for (const JJWorkspace& ws : plan.affectedWorkspaces)
        op.scope.affectedWorkspaceNames << ws.name;
    // Answers with the operation the plan was made at, or with nothing when the scope changed.
    // Planning again records the working copies, so the operation can differ from the approved one
    // merely because files were edited.
    op.freshPlan = [&]() -> std::optional<QString> {
        QStringList oneOffs;
        for (const JJCommit& c : approved.oneOffTips)
            oneOffs << c.changeID;
        LocalStackUpdatePlan fresh = planLocalStackUpdate(client, approved.bookmarkNames, oneOffs, stop);
        // At the same operation the scope must be equal. At another one, only differences that
        // come from recorded working copies pass.
        if (fresh.operationID == approved.operationID)
            return sameLocalStackUpdateScope(fresh, approved) ? std::optional(approved.operationID) : std::nullopt;
        if (!sameLocalStackUpdateScopeAfterRecordings(fresh, approved, client.workspaces(approved.operationID)))
            return std::nullopt;
        // Planning gave the fresh plan an ID of its own; the approved one is carried over so that
        // the run stays tied to what was approved.
        fresh.id = approved.id;
        plan = fresh;
        return plan.operationID;
    };
    // Once the operation check passed, the rebase follows at once.
    op.checkCancellationBeforeCommand = false;
    // Without changes there is no command to give: each root already stands on the destination.
    op.commandArguments = [&]() -> std::optional<QStringList> {
        if (!plan.hasChanges())
            return std::nullopt;
        return plan.commandArguments();
    };
    op.commandReason = QStringLiteral("executeLocalStackUpdate/rebase");
    // Reads plan through the reference when called, so after a swap by freshPlan it checks against
    // the new commit IDs.
    op.verify = [&](const QString& operation, VerificationFindings& findings) {
        verifyLocalStackUpdate(client, plan, operation, findings);
    };
    return executeJournaled(client, plan, op, persistRecord, stop);
}

// Does the same run with the client's own journal as the record store.
LocalStackUpdateReceipt executeLocalStackUpdate(const JJClient& client, const LocalStackUpdatePlan& plan,
                                                const std::stop_token& stop)
{
    return executeLocalStackUpdate(client, plan, journalRecordStore<LocalStackUpdatePlan>(client), stop);
}

} // namespace kelvo
