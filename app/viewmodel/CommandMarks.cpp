/*
 * Works out what a window shows while a command runs. The command is sorted into a family of
 * running mark, and by its type it also yields the name a push marks, a progress label and the
 * commits drawn as advancing. Nothing is kept between calls, and the repository state is consulted
 * only to find the tip of a bookmark that moves to trunk.
 */
#include "app/viewmodel/CommandMarks.h"

#include "ZUVer/base/Counted.h"

namespace kelvo::CommandMarks {

namespace {

using C = RepoCommand;

const QString ellipsis = QString(QChar(0x2026));

// "n commit" with the plural "s" unless n is 1.
QString commits(qsizetype n)
{
    return counted(n, QStringLiteral("commit"), QStringLiteral("commits"));
}

// Merges several lambdas into one callable for std::visit. The using line brings every inherited
// call operator into one overload set; without it the call would be ambiguous between the bases.
// C++20 deduces Ts from the braces, so no deduction guide is needed.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace

// Whatever no test names falls through to general, so a new command type gets a mutating mark and
// a progress label unless it is added here.
Kind kind(const RepoCommand& command)
{
    if (command.is<C::Fetch>() || command.is<C::Sync>())
        return Kind::fetch;
    if (command.is<C::Push>() || command.is<C::PerformPush>())
        return Kind::push;
    if (command.is<C::Undo>() || command.is<C::FinishInterruptedUndo>())
        return Kind::undo;
    if (command.is<C::RestoreToOp>())
        return Kind::restore;
    if (command.is<C::RefreshPullRequestStatuses>() || command.is<C::CreatePullRequest>())
        return Kind::pullRequest;
    if (command.is<C::Refresh>())
        return Kind::refresh;
    return Kind::general;
}

// Covers the same two command types that kind() maps to push, so a command of that kind always has
// a name to mark. Keep the two lists in step.
std::optional<QString> pushedBookmark(const RepoCommand& command)
{
    if (const auto* push = command.as<C::Push>())
        return push->bookmark.name;
    if (const auto* push = command.as<C::PerformPush>())
        return push->bookmark.name;
    return std::nullopt;
}

// Visits the command's variant with one lambda per labelled type. A lambda that names the exact
// type wins over the generic one at the end, so the order of the lines does not matter for the
// choice.
QString progressLabel(const RepoCommand& command)
{
    // Takes a plain C string and adds the ellipsis, for labels that contain no name or count. The
    // labels built from command fields append it themselves.
    const auto text = [](const char* s) { return QString::fromUtf8(s) + ellipsis; };
    return std::visit(
        Overloaded{
            [&](const C::SyncWithTrunk& c) {
                return QStringLiteral("Syncing ") + c.bookmark.name + ellipsis;
            },
            [&](const C::PlanLocalStackUpdate&) { return text("Planning local-stack rebase"); },
            [&](const C::ExecuteLocalStackUpdate&) { return text("Rebasing local stacks"); },
            [&](const C::PlanCoordinatedRouting&) { return text("Planning routing and attachment repairs"); },
            [&](const C::ExecuteCoordinatedRouting&) {
                return text("Routing work and repairing attachments");
            },
            [&](const C::ExecuteCoordinatedRecovery&) { return text("Recovering coordinated routing"); },
            [&](const C::PlanCompositionAttachment&) { return text("Planning composition attachment"); },
            [&](const C::ExecuteCompositionAttachment&) { return text("Attaching feature to composition"); },
            [&](const C::PlanFeatureInsertion&) { return text("Planning feature insertion"); },
            [&](const C::ExecuteFeatureInsertion&) { return text("Moving work into feature"); },
            [&](const C::PlanFeatureAppend&) { return text("Planning feature append"); },
            [&](const C::ExecuteFeatureAppend&) { return text("Appending work to feature"); },
            [&](const C::ExecuteFeatureAppendRecovery&) { return text("Recovering feature bookmark"); },
            [&](const C::CreateBookmark&) { return text("Creating bookmark"); },
            [&](const C::RenameBookmark& c) { return QStringLiteral("Renaming ") + c.oldName + ellipsis; },
            [&](const C::AbandonBookmark& c) { return QStringLiteral("Abandoning ") + c.name + ellipsis; },
            [&](const C::RebaseBookmark& c) { return QStringLiteral("Rebasing ") + c.name + ellipsis; },
            [&](const C::ReparentToTrunk& c) {
                // Worded apart from the plain rebase above: for a bookmark "topic" this reads
                // "Rebasing topic onto current trunk…", the other "Rebasing topic…".
                return QStringLiteral("Rebasing ") + c.name + QStringLiteral(" onto current trunk") +
                       ellipsis;
            },
            [&](const C::SquashBookmarkToSingle& c) {
                return QStringLiteral("Squashing ") + c.name + ellipsis;
            },
            [&](const C::MoveBookmark& c) { return QStringLiteral("Moving ") + c.name + ellipsis; },
            [&](const C::StageFiles&) { return text("Moving files"); },
            [&](const C::UnstageFiles&) { return text("Moving files"); },
            [&](const C::StageHunks&) { return text("Moving files"); },
            [&](const C::SplitCommit&) { return text("Splitting commit"); },
            [&](const C::SplitCommitByHunks&) { return text("Splitting commit"); },
            [&](const C::DescribeCommit&) { return text("Saving description"); },
            [&](const C::ResolveFile&) { return text("Resolving conflict"); },
            [&](const C::AdvanceOrphan&) { return text("Advancing commit"); },
            [&](const C::AdvanceAllOneOffs& c) {
                // The count comes from the command's list: one ID gives "Advancing 1 commit…",
                // three give "Advancing 3 commits…".
                return QStringLiteral("Advancing ") + commits(c.commitIDs.size()) + ellipsis;
            },
            [&](const C::AbandonOneOff&) { return text("Abandoning"); },
            [&](const C::RebaseCommits& c) {
                return QStringLiteral("Moving ") + commits(c.commitIDs.size()) + ellipsis;
            },
            [&](const C::RebaseCommitsIntoBookmark& c) {
                // Two commits and a bookmark "topic" give "Moving 2 commits into topic…".
                return QStringLiteral("Moving ") + commits(c.commitIDs.size()) + QStringLiteral(" into ") +
                       c.bookmark + ellipsis;
            },
            [&](const C::ComposeCommitsAsBookmark& c) {
                return QStringLiteral("Composing ") + commits(c.commitIDs.size()) + QStringLiteral(" in ") +
                       c.workspaceName + ellipsis;
            },
            [&](const C::DuplicateCommits& c) {
                return QStringLiteral("Duplicating ") + commits(c.commitIDs.size()) + ellipsis;
            },
            [&](const C::ApplyEnabledBookmarks&) { return text("Rebuilding working copy"); },
            [&](const C::ApplyApexParents&) { return text("Rebuilding working copy"); },
            [&](const C::SetWorkspaceBookmarkAttachment& c) {
                return QStringLiteral("Moving composition point on ") + c.bookmarkName + ellipsis;
            },
            [&](const C::AdvanceWorkspaceOntoTrunk& c) {
                return QStringLiteral("Advancing ") + c.workspaceName + QStringLiteral(" onto trunk") +
                       ellipsis;
            },
            [&](const C::AdvanceTrunk&) { return text("Advancing trunk"); },
            [&](const C::ReanchorApexOntoTrunk&) { return text("Re-anchoring apex"); },
            [&](const C::ResetApex&) { return text("Resetting apex"); },
            [&](const auto&) { return text("Working"); },
        },
        command.value());
}

// No value means the command marks nothing. The state pointer may be null, and it matters only for
// a move to trunk; the other cases answer from the command alone.
std::optional<QStringList> advancedCommitIDs(const RepoCommand& command, const RepoState* state)
{
    if (const auto* c = command.as<C::AdvanceOrphan>())
        return QStringList{c->commitID};
    // Passed on as it is, so an empty list comes back as a present but empty value, not as none.
    if (const auto* c = command.as<C::AdvanceAllOneOffs>())
        return c->commitIDs;
    if (const auto* c = command.as<C::ReparentToTrunk>()) {
        if (!state)
            return std::nullopt;
        const auto it = state->bookmarks.find(c->name);
        // A bookmark may be gone from the state or have no commits. Both must be ruled out before
        // first() below, which needs a non-empty list.
        if (it == state->bookmarks.end() || it->second.commitIDs.isEmpty())
            return std::nullopt;
        // The first commit ID in the list is the tip, and only that one is marked, not the rest of
        // the branch.
        return QStringList{it->second.commitIDs.first()};
    }
    return std::nullopt;
}

} // namespace kelvo::CommandMarks
