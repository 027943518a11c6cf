/*
 * Checks the plain values that carry a command from a request to its outcome: the command itself,
 * the confirmation and force-push requests, the errors and the results. The tests build these
 * values in memory and compare labels, indices, equality and user-facing texts, without opening a
 * repository. Two of them also fix the number of cases at compile time, because the order of the
 * cases is part of what is checked. Where many inputs share one expectation, a local table pairs
 * each input with its expected output and a loop walks it. The texts are compared in full, so a
 * reworded notice has to be changed here too.
 */
#include "feature/commands/CommandRequests.h"
#include "feature/commands/RepoCommand.h"
#include "feature/commands/RepoCommandResult.h"

#include "ZUVer/records/JJError.h"
#include "ZUVer/github/GitHubClient.h"

#include <gtest/gtest.h>

#include <utility>

using namespace kelvo;

namespace {

// Every case in declaration order, as the window's performance labels name them.
const char* const commandNames[] = {
    "fetch", "push", "performPush", "syncWithTrunk", "planLocalStackUpdate", "executeLocalStackUpdate",
    "planCoordinatedRouting", "executeCoordinatedRouting", "executeCoordinatedRecovery", "planCompositionAttachment",
    "executeCompositionAttachment", "planFeatureInsertion", "executeFeatureInsertion", "planFeatureAppend",
    "executeFeatureAppend", "executeFeatureAppendRecovery", "createBookmark", "renameBookmark", "abandonBookmark",
    "deleteBookmark", "rebaseBookmark", "reparentToTrunk", "squashBookmarkToSingle", "moveBookmark", "absorbBookmark",
    "trackRemoteBookmark", "stageFiles", "unstageFiles", "stageHunks", "splitCommit", "splitCommitByHunks",
    "describeCommit", "resolveFile", "advanceOrphan", "advanceAllOneOffs", "abandonOneOff", "rebaseCommits",
    "rebaseCommitsIntoBookmark", "composeCommitsAsBookmark", "duplicateCommits", "applyEnabledBookmarks",
    "applyApexParents", "setWorkspaceBookmarkInclusion", "setWorkspaceBookmarkAttachment", "advanceWorkspaceOntoTrunk",
    "restoreToOp", "setUpdateStrategy", "togglePinned", "toggleBookmarkColumnVisibility", "closeBookmarkColumn",
    "setTags", "toggleTag", "addTag", "setRoutingRules", "setRoutingRulesForBookmark", "refreshPullRequestStatuses",
    "createPullRequest", "refresh", "sync", "advanceTrunk", "reanchorApexOntoTrunk", "resetApex", "undo",
    "finishInterruptedUndo", "bringUpStaleWorkspaces"};

template <std::size_t... I>
std::vector<RepoCommand> oneOfEachCommand(std::index_sequence<I...>)
{
    return {RepoCommand(std::variant_alternative_t<I, RepoCommand::Value>{})...};
}

} // namespace

TEST(RepoCommand, EveryCaseIsLabelledByItsNameInDeclarationOrder)
{
    // These two assertions keep the table and the variant the same length. Adding a case stops the
    // build until its name is added, and the loop below can index commandNames without running
    // past its end.
    static_assert(RepoCommand::caseCount == 65);
    static_assert(std::size(commandNames) == 65);
    const std::vector<RepoCommand> commands = oneOfEachCommand(std::make_index_sequence<RepoCommand::caseCount>());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The index shows that converting a payload selects its own alternative; the label is then
        // looked up at the same position. For i = 1 the command must report index 1 and the name
        // "push". Swapping two cases in the variant without swapping their names fails here.
        EXPECT_EQ(commands[i].index(), i);
        EXPECT_EQ(commands[i].perfName(), QString::fromLatin1(commandNames[i])) << "case " << i;
    }
}

TEST(RepoCommand, PayloadDoesNotChangeTheLabel)
{
    EXPECT_EQ(RepoCommand(RepoCommand::Fetch{}).perfName(), "fetch");
    // Fetch may carry a callback. The label has to be the same with and without one, since it
    // names the kind of command and not its content.
    EXPECT_EQ(RepoCommand(RepoCommand::Fetch{[](const QString&) {}}).perfName(), "fetch");
    const CreateBookmarkInput input{"feat", std::nullopt, BookmarkStartingPoint::TipOfParent{}, true, false};
    EXPECT_EQ(RepoCommand(RepoCommand::CreateBookmark{input}).perfName(), "createBookmark");
    EXPECT_EQ(RepoCommand(RepoCommand::RefreshPullRequestStatuses{true, {"a"}, {}}).perfName(),
              "refreshPullRequestStatuses");
}

TEST(RepoCommand, LocalStackUpdateWithNamesOnlyCarriesNoOneOffs)
{
    // The outer braces fill the struct and the inner ones its list of names. The one-off list is
    // left out of the initializer, so it takes its default, which must be empty.
    const RepoCommand command = RepoCommand::PlanLocalStackUpdate{{"feat-a", "feat-b"}};
    // Fatal on purpose: the next line dereferences the result of as, which tests false when the
    // command holds another case.
    ASSERT_TRUE(command.as<RepoCommand::PlanLocalStackUpdate>());
    EXPECT_TRUE(command.as<RepoCommand::PlanLocalStackUpdate>()->oneOffChangeIDs.isEmpty());
}

TEST(RepoCommand, FailuresAreFiledByTheKindOfCommandSent)
{
    struct Case {
        RepoCommand command;
        RepoCommand::ErrorKind kind;
    };
    // Payloads are left empty because only the case decides the kind. Note the near pair: Sync is
    // filed under fetch, while SyncWithTrunk is filed under mutation.
    const Case cases[] = {
        {RepoCommand::Fetch{}, RepoCommand::ErrorKind::fetch},
        {RepoCommand::Sync{}, RepoCommand::ErrorKind::fetch},
        {RepoCommand::Push{}, RepoCommand::ErrorKind::push},
        {RepoCommand::PerformPush{}, RepoCommand::ErrorKind::push},
        {RepoCommand::RestoreToOp{}, RepoCommand::ErrorKind::undo},
        {RepoCommand::Undo{}, RepoCommand::ErrorKind::undo},
        {RepoCommand::CreateBookmark{}, RepoCommand::ErrorKind::mutation},
        {RepoCommand::SyncWithTrunk{}, RepoCommand::ErrorKind::mutation},
        {RepoCommand::TogglePinned{}, RepoCommand::ErrorKind::mutation},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.command.errorKind(), c.kind) << c.command.perfName().toStdString();
}

TEST(CommandRequests, StartingPointsAndInputsCompareByCaseAndPayload)
{
    using SP = BookmarkStartingPoint;
    // One selection, hunks 0 and 2 of a.txt, is shared by the carving cases below, so those that
    // must differ do so only in the path "/bin/a" or "/bin/b".
    DiffEditorProtocol::HunkSelection selection;
    DiffEditorProtocol::HunkSelection::FileKeep keep;
    keep.path = "a.txt";
    keep.keepHunkOrdinals = {0, 2};
    selection.files.push_back(keep);
    EXPECT_NE(SP(SP::TipOfParent{}), SP(SP::WorkingCopy{}));
    // Same case with the same payload is equal; changing one character of the revision is enough
    // to make it unequal.
    EXPECT_EQ(SP(SP::SpecificRevision{"abc"}), SP(SP::SpecificRevision{"abc"}));
    EXPECT_NE(SP(SP::SpecificRevision{"abc"}), SP(SP::SpecificRevision{"abd"}));
    EXPECT_EQ(SP(SP::WorkingCopyCarveHunks{selection, "/bin/a", {}}), SP(SP::WorkingCopyCarveHunks{selection, "/bin/a", {}}));
    EXPECT_NE(SP(SP::WorkingCopyCarveHunks{selection, "/bin/a", {}}), SP(SP::WorkingCopyCarveHunks{selection, "/bin/b", {}}));
    EXPECT_EQ(SP(SP::WorkingCopyCarveHunks{}).caseName(), "workingCopyCarveHunks");

    const CreateBookmarkInput base{"feat", std::nullopt, SP::WorkingCopy{}, false, false};
    CreateBookmarkInput tracked = base;
    tracked.trackUpstream = true;
    CreateBookmarkInput emptyParent = base;
    // A parent that is present but holds a null string is not the same as no parent: an engaged
    // optional never equals std::nullopt, whatever it contains.
    emptyParent.parent = QString();
    EXPECT_EQ(base, CreateBookmarkInput(base));
    EXPECT_NE(base, tracked);
    EXPECT_NE(base, emptyParent);
}

TEST(CommandRequests, RequestsMadeWithoutIdentityGetAFreshOneEachTime)
{
    // Both requests have identical title, message and follow-up, so only the generated id can tell
    // them apart.
    const ConfirmationRequestData a("Title", "Message", RepoCommand::Undo{});
    const ConfirmationRequestData b("Title", "Message", RepoCommand::Undo{});
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.followup.perfName(), "undo");
    // An id passed in by the caller must be kept as it is, not replaced by a generated one.
    const QUuid given = QUuid::createUuid();
    EXPECT_EQ(ConfirmationRequestData(given, "T", "M", RepoCommand::Refresh{}).id, given);

    Bookmark bookmark;
    bookmark.name = "feat";
    const ForcePushRequestData p(bookmark, RemoteSyncState::Behind{"origin", 2});
    const ForcePushRequestData q(bookmark, RemoteSyncState::Behind{"origin", 2});
    EXPECT_NE(p.id, q.id);
    // The sync state compares by value, so a freshly built Behind with the same remote and count
    // matches the stored one.
    EXPECT_EQ(p.syncState, RemoteSyncState(RemoteSyncState::Behind{"origin", 2}));
}

TEST(CommandRequests, EveryErrorBecomesOneMessageForTheUser)
{
    EXPECT_EQ(userMessage(RepoCommandError(RepoCommand::Undo{}, "Nothing to undo.")), "Nothing to undo.");
    // The arguments are joined with spaces after "jj", then come the number in parentheses and the
    // error text.
    EXPECT_EQ(userMessage(JJError::commandFailed({"describe", "-r", "@"}, 1, "boom")), "jj describe -r @ failed (1): boom");
    EXPECT_EQ(userMessage(GitHubClientError::ghNotFound()), "gh CLI not found on PATH");
    // An exception pointer has to yield the text of the exception inside it. The int on the next
    // line has no message to give, so it checks the fallback sentence.
    EXPECT_EQ(userMessage(std::make_exception_ptr(JJError::unsafeOperation("Refused."))), "Refused.");
    EXPECT_EQ(userMessage(std::make_exception_ptr(42)), "The command failed for an unknown reason.");
}

TEST(RepoCommandResult, CasesAreDeclaredInOrder)
{
    static_assert(RepoCommandResult::caseCount == 19);
    EXPECT_EQ(RepoCommandResult(RepoCommandResult::Refreshed{}).index(), 0u);
    EXPECT_EQ(RepoCommandResult(RepoCommandResult::Toast{"x"}).caseName(), "toast");
    EXPECT_EQ(RepoCommandResult(RepoCommandResult::OpenURL{}).index(), 4u);
    EXPECT_EQ(RepoCommandResult(RepoCommandResult::FeatureInsertionCompleted{}).caseName(), "featureInsertionCompleted");
    // Indices start at 0, so with 19 cases index 18 makes Failure the last one.
    EXPECT_EQ(RepoCommandResult(RepoCommandResult::Failure{RepoCommandError(RepoCommand::Undo{}, "m")}).index(), 18u);
}

TEST(RepoCommandResult, CompletedOperationsGiveTheirNotice)
{
    // The baseline receipt, with no conflicts, warnings or error. Each variant below is a copy
    // with one field changed, so a different notice can be traced to that field.
    const LocalStackUpdateReceipt clean{"op1", "op2", std::nullopt, {}, {}, {}, {}};
    LocalStackUpdateReceipt oneConflict = clean;
    oneConflict.conflictedChangeIDs = {"kkkk"};
    LocalStackUpdateReceipt warned = clean;
    warned.verificationWarnings = {"moved"};
    LocalStackUpdateReceipt failed = clean;
    failed.commandError = "jj failed";

    OperationRecord<CoordinatedFeatureRoutingPlan> routing;
    routing.receipt = clean;
    OperationRecord<CoordinatedFeatureRoutingPlan> warnedRouting;
    warnedRouting.receipt = warned;
    OperationRecord<FeatureAppendPlan> pendingAppend; // no receipt
    OperationRecord<FeatureAppendPlan> append;
    append.receipt = oneConflict;
    OperationRecord<CompositionAttachmentPlan> attachment;
    attachment.receipt = failed;
    OperationRecord<CoordinatedRoutingRecoveryPlan> recovery;
    recovery.receipt = clean;
    // Left without a receipt, like pendingAppend, and it must also ask for inspection: a missing
    // receipt does not count as success.
    OperationRecord<FeatureAppendRecoveryPlan> appendRecovery;

    struct Case {
        RepoCommandResult result;
        // Empty means the result has no completion notice at all, as with Toast in the last row.
        std::optional<QString> notice;
    };
    // The same receipt can read differently by operation. One conflict changes the stack update's
    // notice to "1 conflict needs attention", while the append made with that receipt still
    // reports plain success. Insertion states its conflict count even when it is 0.
    const Case cases[] = {
        {RepoCommandResult::LocalStackUpdateCompleted{clean}, "Local stacks rebased onto current trunk"},
        {RepoCommandResult::LocalStackUpdateCompleted{oneConflict}, QString::fromUtf8("Rebased \u2014 1 conflict needs attention")},
        {RepoCommandResult::LocalStackUpdateCompleted{warned}, "Rebase needs inspection"},
        {RepoCommandResult::FeatureInsertionCompleted{clean}, QString::fromUtf8("Moved work into feature \u00b7 0 conflicted changes")},
        {RepoCommandResult::FeatureInsertionCompleted{failed}, "Routing needs inspection; see the operation receipt"},
        {RepoCommandResult::CoordinatedRoutingCompleted{routing}, "Coordinated routing verified"},
        {RepoCommandResult::CoordinatedRoutingCompleted{warnedRouting}, "Partial routing may need inspection; see its receipt"},
        {RepoCommandResult::CoordinatedRecoveryCompleted{recovery}, "Coordinated recovery verified"},
        {RepoCommandResult::CompositionAttachmentCompleted{attachment}, "Attachment needs inspection; see its receipt"},
        {RepoCommandResult::FeatureAppendCompleted{append}, "Appended work to feature"},
        {RepoCommandResult::FeatureAppendCompleted{pendingAppend}, "Append needs inspection; see its step receipt"},
        {RepoCommandResult::FeatureAppendRecoveryCompleted{appendRecovery}, "Recovery needs inspection; see its receipt"},
        {RepoCommandResult::Toast{"hello"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.completionNotice(), c.notice) << c.result.caseName().toStdString();
}

TEST(RepoCommandResult, DispatcherNoticesCountInTheSingularOnlyForOne)
{
    JJOp op;
    // Twenty characters long, so the expected "0123456789ab" shows that the notice keeps only the
    // first twelve.
    op.opID = "0123456789abcdef0123";
    // The counts cover both sides of the singular: 1 gives "one-off", while 0 and 3 give
    // "one-offs". The 12000 row fixes that large numbers are printed without a thousands
    // separator.
    const std::pair<QString, QString> cases[] = {
        {CommandNotices::noFilesSelected(), "No files selected"},
        {CommandNotices::absorbed("feat-b", "feat-a"), "Absorbed feat-b into feat-a"},
        {CommandNotices::tracking("feat", "origin"), "Tracking feat@origin"},
        {CommandNotices::advancedOneOffs(1), "Advanced 1 one-off onto trunk"},
        {CommandNotices::advancedOneOffs(3), "Advanced 3 one-offs onto trunk"},
        {CommandNotices::advancedOneOffs(0), "Advanced 0 one-offs onto trunk"},
        {CommandNotices::movedCommits(1, "feat"), "Moved 1 commit into feat"},
        {CommandNotices::movedCommits(12000, "feat"), "Moved 12000 commits into feat"},
        {CommandNotices::restoredTo(op), "Restored to 0123456789ab"},
        {CommandNotices::undidLastOperation(), "Undid last operation"},
        {CommandNotices::alreadyUpToDate("main"), "main is already up to date"},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}
