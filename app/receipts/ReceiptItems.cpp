/*
 * Turns receipt data into plain ReceiptItem rows and the short texts inside them. The small row
 * makers wrap a text with a tone and a style, while the text helpers shorten IDs, join lists and
 * put words in place of missing values. The later functions combine both, and those that take a
 * row list append to it, so rows appear in the order of the calls. No state is kept between calls
 * except one compiled pattern.
 */
#include "app/receipts/ReceiptItems.h"

#include "ZUVer/persistence/StoredIdentifier.h"
#include "feature/commands/RepoCommandResult.h"

#include "ZUVer/records/JJRecords.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace kelvo::receiptItems {

using Tone = ReceiptLine::Tone;
using Style = ReceiptLine::Style;

ReceiptItem line(const QString& text, Tone tone, Style style)
{
    return ReceiptItem{ReceiptLine{text, tone, style, false}, std::nullopt, {}};
}

ReceiptItem headline(const QString& text)
{
    return line(text, Tone::normal, Style::headline);
}

ReceiptItem error(const QString& text)
{
    return line(text, Tone::error);
}

ReceiptItem warning(const QString& text)
{
    return line(text, Tone::warning);
}

ReceiptItem secondary(const QString& text)
{
    return line(text, Tone::secondary);
}

ReceiptItem linked(const QString& text, Style style)
{
    // The last flag of the line is what makes the view build a commit-link widget for this row
    // instead of a plain label.
    return ReceiptItem{ReceiptLine{text, Tone::normal, style, true}, std::nullopt, {}};
}

ReceiptItem group(const QString& label, ReceiptItems children)
{
    // The label is stored twice: as the line's text, which gives the row its caption, and as
    // groupLabel, which makes isGroup() true. The view also remembers open groups by this label,
    // so groups with equal labels share one remembered state.
    return ReceiptItem{ReceiptLine{label, Tone::normal, Style::caption, false}, label, std::move(children)};
}

// The label must hold %1, or the value is dropped. It is translated before the value goes in, so
// the lookup key stays the fixed English form: "After: %1" with "abc" gives "After: abc".
ReceiptItem labelled(const char* labelWithPlaceholder, const QString& value, Tone tone)
{
    // One argument: a value that itself holds "%1" is not substituted again.
    return line(tr(labelWithPlaceholder).arg(value), tone);
}

QString uuidText(const QUuid& id)
{
    return canonicalUuidText(id);
}

QString joined(const QStringList& values)
{
    return values.join(QStringLiteral(", "));
}

QStringList workspaceNames(const std::vector<JJWorkspace>& workspaces)
{
    QStringList names;
    for (const JJWorkspace& workspace : workspaces)
        names.append(workspace.name);
    return names;
}

QStringList shortChangeIDs(const std::vector<JJCommit>& commits)
{
    QStringList ids;
    for (const JJCommit& commit : commits)
        ids.append(commit.shortChangeID());
    return ids;
}

QStringList localBookmarkNames(const std::vector<JJCommit>& commits)
{
    // The set both drops repeats and sorts. Its order is by character code, so "Zeta" comes before
    // "alpha".
    std::set<QString> names;
    for (const JJCommit& commit : commits)
        for (const JJCommitRef& ref : commit.localBookmarks)
            names.insert(ref.name);
    return QStringList(names.begin(), names.end());
}

QString notRecorded()
{
    return tr("not recorded");
}

QString shortID(const QString& id)
{
    // An ID shorter than 12 characters comes back whole.
    return id.left(12);
}

QStringList shortIDs(const QStringList& ids)
{
    QStringList shortened;
    for (const QString& id : ids)
        shortened.append(shortID(id));
    return shortened;
}

QString summaryOrNone(const JJCommit& commit)
{
    const QString summary = commit.summary();
    return summary.isEmpty() ? QStringLiteral("(no description set)") : summary;
}

QString joinedOrNone(const QStringList& values)
{
    return values.isEmpty() ? tr("none") : joined(values);
}

QString shortOperationID(const QString& operationID)
{
    return operationID.left(12);
}

QString outcomeHeadline(const std::optional<LocalStackUpdateReceipt>& receipt, const char* missing,
                        const char* verified, const char* needsInspection)
{
    // This test must come first, since the line below dereferences the receipt. The three texts
    // arrive untranslated and only the chosen one is looked up.
    if (!receipt)
        return tr(missing);
    return receipt->succeeded() ? tr(verified) : tr(needsInspection);
}

ReceiptItem afterRow(const std::optional<LocalStackUpdateReceipt>& receipt)
{
    // Two gaps lead to the same words: no receipt at all, and a receipt without a resulting
    // operation.
    return labelled("After: %1",
                    receipt && receipt->afterOperationID ? shortOperationID(*receipt->afterOperationID) : notRecorded());
}

void appendNumberedSteps(ReceiptItems& items, const std::optional<QList<OperationStep>>& steps)
{
    // A missing list and an empty one both add no rows.
    if (!steps)
        return;
    int position = 0;
    for (const OperationStep& step : *steps) {
        ++position;
        const QString outcome = step.completed ? tr("command completed (not proof of verification)")
                                               : tr("started; outcome unknown");
        // One arg() call fills all three places in a single pass, so a step name that itself holds
        // "%3" is left alone; chained calls would substitute into it. This form takes strings
        // only, hence the conversion of the position.
        items.push_back(line(tr("%1. %2: %3").arg(QString::number(position), stepLabel(step.name), outcome)));
        items.push_back(line(tr("%1 → %2").arg(shortOperationID(step.beforeOperationID),
                                               step.afterOperationID ? shortOperationID(*step.afterOperationID)
                                                                     : notRecorded())));
    }
}

QString changeLabel(const QString& changeID, const std::vector<JJCommit>& known)
{
    // Compares whole change IDs, so an ID that was already shortened finds no commit and takes the
    // fallback below.
    const auto commit = std::find_if(known.begin(), known.end(),
                                     [&](const JJCommit& c) { return c.changeID == changeID; });
    if (commit == known.end())
        return shortID(changeID);
    return tr("%1 · %2").arg(summaryOrNone(*commit), commit->shortChangeID());
}

QString stepLabel(const QString& name)
{
    // Change IDs are 32 letters from k to z; the stored name keeps them whole for recovery.
    static const QRegularExpression changeID(QStringLiteral("\\b([k-z]{12})[k-z]{20}\\b"));
    QString label = name;
    // The pattern matches 12 + 20 = 32 letters and puts back only the first 12. The word
    // boundaries at both ends leave a longer run, such as 40 letters, untouched.
    return label.replace(changeID, QStringLiteral("\\1"));
}

void appendFindings(ReceiptItems& items, const LocalStackUpdateReceipt& receipt, bool withWorkspaces,
                    const std::vector<JJCommit>& known, const char* conflictsLabel)
{
    if (receipt.commandError)
        items.push_back(error(*receipt.commandError));
    for (const QString& text : receipt.verificationWarnings)
        items.push_back(warning(text));
    QStringList conflicted;
    // With the default empty list of known commits, each change is named by its 12-character ID
    // alone.
    for (const QString& changeID : receipt.conflictedChangeIDs)
        conflicted << changeLabel(changeID, known);
    items.push_back(labelled(conflictsLabel, joinedOrNone(conflicted)));
    for (const ConflictedWorkingCopy& copy : receipt.conflictedWorkingCopies)
        items.push_back(warning(CommandNotices::workingCopyConflicted(copy.workspace, copy.paths)));
    // The flag decides whether this row exists; with it set, an empty list still gives a row that
    // reads "none".
    if (withWorkspaces)
        items.push_back(labelled("Affected workspaces: %1", joinedOrNone(receipt.affectedWorkspaceNames)));
}

} // namespace kelvo::receiptItems
