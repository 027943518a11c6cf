#include "feature/commands/RepoCommandResult.h"

#include "ZUVer/base/Counted.h"

namespace kelvo {

QString RepoCommandResult::caseName() const
{
    return std::visit([](const auto& c) { return QString::fromLatin1(std::decay_t<decltype(c)>::caseName); }, value_);
}

namespace {

template <typename Record>
bool recordSucceeded(const Record& record)
{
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
        if (!c->receipt.succeeded())
            return QStringLiteral("Rebase needs inspection");
        const qsizetype conflicts = c->receipt.conflictedChangeIDs.size();
        if (conflicts == 0)
            return QStringLiteral("Local stacks rebased onto current trunk");
        return QString::fromUtf8("Rebased \u2014 ")
               + counted(conflicts, QStringLiteral("conflict needs"), QStringLiteral("conflicts need"))
               + QStringLiteral(" attention");
    }
    if (const auto* c = as<FeatureInsertionCompleted>()) {
        if (!c->receipt.succeeded())
            return QStringLiteral("Routing needs inspection; see the operation receipt");
        return QString::fromUtf8("Moved work into feature \u00b7 ")
               + counted(qint64(c->receipt.conflictedChangeIDs.size()), QStringLiteral("conflicted change"),
                               QStringLiteral("conflicted changes"));
    }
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
    QString files = paths.mid(0, shown).join(QStringLiteral(", "));
    if (paths.size() > shown)
        files += QStringLiteral(" and ") + QString::number(paths.size() - shown) + QStringLiteral(" more");
    return QStringLiteral("The working copy of workspace ") + workspace + QStringLiteral(" is conflicted now")
           + (files.isEmpty() ? QString() : QStringLiteral(", in ") + files)
           + QStringLiteral(". Resolve the conflicts there, or Undo.");
}

QString absorbed(const QString& source, const QString& target)
{
    return QStringLiteral("Absorbed ") + source + QStringLiteral(" into ") + target;
}

QString tracking(const QString& name, const QString& remote)
{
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
