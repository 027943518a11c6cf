/*
 * Builds the user-facing sentences about commands and what they did or would do.
 * completionNotice() chooses its text by the result's case and by whether the receipt succeeded,
 * while the functions of CommandNotices put theirs together from the names, paths and counts they
 * are given. compositionInputs() and namedCommit() instead read the repository state to find
 * bookmark names or a readable label for a commit. Nothing here changes that state or keeps any of
 * its own.
 */
#include "feature/commands/RepoCommandResult.h"

#include "ZUVer/base/Counted.h"
#include "ZUVer/model/RepoState.h"

#include <set>

namespace kelvo {

QString RepoCommandResult::caseName() const
{
    // Each alternative supplies its own caseName, so one added without it does not compile.
    return std::visit([](const auto& c) { return QString::fromLatin1(std::decay_t<decltype(c)>::caseName); }, value_);
}

namespace {

template <typename Record>
bool recordSucceeded(const Record& record)
{
    // A record without a receipt counts as not succeeded, so its notice asks for inspection
    // instead of claiming success.
    return record.receipt && record.receipt->succeeded();
}

QString pick(bool succeeded, const char* success, const char* inspection)
{
    return QString::fromUtf8(succeeded ? success : inspection);
}

} // namespace

std::optional<QString> RepoCommandResult::completionNotice() const
{
    if (const auto* c = as<LocalStackUpdateCompleted>()) {
        // Success is judged before conflicts are counted: a rebase can succeed and still leave
        // conflicted changes, which get a notice of their own.
        if (!c->receipt.succeeded())
            return QStringLiteral("Rebase needs inspection");
        const qsizetype conflicts = c->receipt.conflictedChangeIDs.size();
        if (conflicts == 0)
            return QStringLiteral("Local stacks rebased onto current trunk");
        // The verb is part of both forms handed to counted(), because it has to agree with the
        // number just as the noun does.
        return QString::fromUtf8("Rebased \u2014 ")
               + counted(conflicts, QStringLiteral("conflict needs"), QStringLiteral("conflicts need"))
               + QStringLiteral(" attention");
    }
    if (const auto* c = as<FeatureInsertionCompleted>()) {
        if (!c->receipt.succeeded())
            return QStringLiteral("Routing needs inspection; see the operation receipt");
        // Zero conflicts have no separate sentence here, unlike in the stack update above; the
        // count is given even then.
        return QString::fromUtf8("Moved work into feature \u00b7 ")
               + counted(qint64(c->receipt.conflictedChangeIDs.size()), QStringLiteral("conflicted change"),
                               QStringLiteral("conflicted changes"));
    }
    // From here on the results carry a whole record, whose receipt may be absent, so they go
    // through recordSucceeded() rather than asking the receipt directly.
    if (const auto* c = as<CoordinatedRoutingCompleted>())
        return pick(recordSucceeded(c->record), "Coordinated routing verified",
                    "Partial routing may need inspection; see its receipt");
    if (const auto* c = as<CoordinatedRecoveryCompleted>())
        return pick(recordSucceeded(c->record), "Coordinated recovery verified", "Recovery needs inspection; see its receipt");
    if (const auto* c = as<CompositionAttachmentCompleted>())
        return pick(recordSucceeded(c->record), "Composition attachment verified",
                    "Attachment needs inspection; see its receipt");
    if (const auto* c = as<FeatureAppendCompleted>())
        return pick(recordSucceeded(c->record), "Appended work to feature", "Append needs inspection; see its step receipt");
    if (const auto* c = as<FeatureAppendRecoveryCompleted>())
        return pick(recordSucceeded(c->record), "Recovered feature bookmark", "Recovery needs inspection; see its receipt");
    // The other cases have no completion notice, which callers can tell from an empty text.
    return std::nullopt;
}

namespace CommandNotices {

QString noFilesSelected() { return QStringLiteral("No files selected"); }

QString createdPullRequest(qint64 number, const QString& bookmarkName)
{
    return QStringLiteral("Created pull request #") + QString::number(number) + QStringLiteral(" for ") + bookmarkName
           + u'.';
}

QString browserDidNotOpen(const QString& url)
{
    return QStringLiteral("No browser could be opened: the page is at ") + url;
}

QString workingCopyConflicted(const QString& workspace, const QStringList& paths)
{
    constexpr qsizetype shown = 5;
    // mid() copes with lists shorter than the limit. Seven paths give the first five followed by "
    // and 2 more".
    QString files = paths.mid(0, shown).join(QStringLiteral(", "));
    if (paths.size() > shown)
        files += QStringLiteral(" and ") + QString::number(paths.size() - shown) + QStringLiteral(" more");
    // Without paths the ", in" part is dropped as well, so the sentence still reads as a whole.
    return QStringLiteral("The working copy of workspace ") + workspace + QStringLiteral(" is conflicted now")
           + (files.isEmpty() ? QString() : QStringLiteral(", in ") + files)
           + QStringLiteral(". Resolve the conflicts there, or Undo.");
}

// Joins names as prose: a, b and c become "a, b and c", a single name stands alone, and no names
// give an empty text. The early return also keeps last() from being called on an empty list.
QString listed(const QStringList& names)
{
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

// Gathers names from two sources: bookmarks whose role in the workspace is direct parent, and
// bookmarks that sit on the parents of a merged working copy. The set removes names found both
// ways and puts the result in sorted order.
QStringList compositionInputs(const RepoState& state, const WorkspaceState& workspace)
{
    std::set<QString> names;
    for (const auto& [name, role] : workspace.bookmarkRoles)
        if (role.as<BookmarkInclusionRole::DirectParent>())
            names.insert(name);
    const JJCommit* workingCopy = findCommit(state.commits, workspace.workspace.commitID);
    // A working copy with fewer than two parents, or one whose commit is not in the state, adds
    // nothing; the recorded roles then stand alone.
    if (workingCopy && workingCopy->parents.size() > 1)
        for (const QString& parent : workingCopy->parents) {
            const JJCommit* commit = findCommit(state.commits, parent);
            // Parents that are immutable or not among the state's commits contribute no names.
            if (!commit || commit->immutable)
                continue;
            // Divergent bookmarks are passed over, and the emptiness test has to come before
            // first(), which needs at least one element.
            for (const auto& [name, bookmark] : state.bookmarks)
                if (!bookmark.isDivergent && !bookmark.commitIDs.isEmpty() && bookmark.commitIDs.first() == parent)
                    names.insert(name);
        }
    return QStringList(names.begin(), names.end());
}

// Prefers bookmark names, all of them when several sit on the commit. Without any it falls back to
// the quoted summary with the short change ID, or to the first 12 characters of the commit ID when
// the state does not hold the commit.
QString namedCommit(const RepoState& state, const QString& commitID)
{
    const JJCommit* commit = findCommit(state.commits, commitID);
    QStringList names;
    for (const auto& [name, bookmark] : state.bookmarks)
        if (!bookmark.commitIDs.isEmpty() && bookmark.commitIDs.first() == commitID)
            names << name;
    // The commit's own references can add names that the state's bookmarks did not give; the
    // contains() test keeps a bookmark known to both from being listed twice.
    if (commit)
        for (const JJCommitRef& ref : commit->localBookmarks)
            if (!names.contains(ref.name))
                names << ref.name;
    if (!names.isEmpty())
        return listed(names);
    // Tested only after the names, since a bookmark can point at a commit that is not in the
    // state's list and still name it.
    if (!commit)
        return commitID.left(12);
    const QString summary = commit->summary();
    return (summary.isEmpty() ? QStringLiteral("(no description set)")
                              : QStringLiteral("\u201c") + summary + QStringLiteral("\u201d"))
           + QStringLiteral(" (") + commit->shortChangeID() + u')';
}

namespace {

// Keeps the noun in step with the number of names: "workspace a", but "workspaces a and b".
// Callers should pass at least one name, because an empty list gives the plural with nothing after
// it.
QString workspacesNamed(const QStringList& workspaces)
{
    return (workspaces.size() == 1 ? QStringLiteral("workspace ") : QStringLiteral("workspaces ")) + listed(workspaces);
}

} // namespace

QString workingCopiesMoved(const QStringList& workspaces, const QString& onto)
{
    return (workspaces.size() == 1 ? QStringLiteral("The working copy of ") : QStringLiteral("The working copies of "))
           + workspacesNamed(workspaces) + QStringLiteral(" moved onto ") + onto + u'.';
}

QString filesLeftWorkingCopies(const QStringList& workspaces, const QStringList& paths)
{
    constexpr qsizetype shown = 5;
    // The number of paths left out becomes a last entry of the list, so listed() puts the "and"
    // before it: seven paths end in the fifth path "and 2 more".
    QStringList files = paths.mid(0, shown);
    if (paths.size() > shown)
        files << QString::number(paths.size() - shown) + QStringLiteral(" more");
    return (workspaces.size() == 1 ? QStringLiteral("No longer in the folder of ")
                                   : QStringLiteral("No longer in the folders of "))
           + workspacesNamed(workspaces) + QStringLiteral(": ") + listed(files) + u'.';
}

QString leftComposition(const QString& bookmark, const QStringList& workspaces)
{
    return bookmark
           + (workspaces.size() == 1 ? QStringLiteral(" left the composition of ")
                                     : QStringLiteral(" left the compositions of "))
           + workspacesNamed(workspaces) + u'.';
}

// Tells of the move before it happens; workingCopiesMoved() words the same move as done.
QString dropWouldMoveWorkingCopies(const QStringList& workspaces, const QString& onto)
{
    return (workspaces.size() == 1 ? QStringLiteral("Dropping here moves the working copy of ")
                                   : QStringLiteral("Dropping here moves the working copies of "))
           + workspacesNamed(workspaces) + QStringLiteral(" onto ") + onto + u'.';
}

QString dropWouldTakeOutOfComposition(const QString& bookmark, const QStringList& workspaces)
{
    return QStringLiteral("Dropping here takes ") + bookmark
           + (workspaces.size() == 1 ? QStringLiteral(" out of the composition of ")
                                     : QStringLiteral(" out of the compositions of "))
           + workspacesNamed(workspaces) + u'.';
}

QString absorbed(const QString& source, const QString& target)
{
    return QStringLiteral("Absorbed ") + source + QStringLiteral(" into ") + target;
}

QString tracking(const QString& name, const QString& remote)
{
    // Joins the two in jj's own notation, so main on origin reads "main@origin".
    return QStringLiteral("Tracking ") + name + u'@' + remote;
}

QString advancedOneOffs(qsizetype count)
{
    return QStringLiteral("Advanced ") + counted(count, QStringLiteral("one-off"), QStringLiteral("one-offs"))
           + QStringLiteral(" onto trunk");
}

QString movedCommits(qsizetype count, const QString& bookmark)
{
    return QStringLiteral("Moved ") + counted(count, QStringLiteral("commit"), QStringLiteral("commits"))
           + QStringLiteral(" into ") + bookmark;
}

QString restoredTo(const JJOp& op) { return QStringLiteral("Restored to ") + op.shortOpID(); }

QString undidLastOperation() { return QStringLiteral("Undid last operation"); }

QString nothingToUndo() { return QStringLiteral("Nothing to undo"); }

QString nothingToUndoBeforeMaking(const std::optional<QString>& workspace)
{
    // An absent workspace means the repository itself; a present one is quoted, even if its name
    // is empty.
    const QString made = workspace ? QStringLiteral("workspace \"") + *workspace + u'"' : QStringLiteral("the repository");
    return nothingToUndo() + QStringLiteral(". Before this comes the making of ") + made
           + QStringLiteral(", which Undo does not take back.");
}

QString alreadyUpToDate(const QString& bookmarkName) { return bookmarkName + QStringLiteral(" is already up to date"); }
QString mergeToolStopped(const QString& path)
{
    return QStringLiteral("Stopped the merge tool; ") + path + QStringLiteral(" is still conflicted");
}

} // namespace CommandNotices

} // namespace kelvo
