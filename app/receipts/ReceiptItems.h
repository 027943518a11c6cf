#pragma once

#include "ZUVer/persistence/OperationRecord.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace kelvo {

struct JJCommit;
struct JJWorkspace;

// What a receipt or preview shows, as plain values: the views only lay these out, so that every
// text and colour a record leads to is tested without a window.
struct ReceiptLine {
    enum class Tone { normal, error, warning, secondary, accent };
    enum class Style { caption, headline, bold, smallCaption, monospace, body };

    QString text;
    Tone tone = Tone::normal;
    Style style = Style::caption;
    // Shown through the commit-link view, so that issue references in summaries become links.
    bool links = false;

    bool operator==(const ReceiptLine&) const = default;
};

// One row of a receipt: a line, or a disclosure group (collapsed at first) holding more rows.
struct ReceiptItem {
    ReceiptLine line;
    std::optional<QString> groupLabel;
    std::vector<ReceiptItem> children;

    bool isGroup() const { return groupLabel.has_value(); }
    bool operator==(const ReceiptItem&) const = default;
};
using ReceiptItems = std::vector<ReceiptItem>;

// The pieces every receipt view is made of, built once.
namespace receiptItems {

inline QString tr(const char* text)
{
    return QCoreApplication::translate("Receipts", text);
}

ReceiptItem line(const QString& text, ReceiptLine::Tone tone = ReceiptLine::Tone::normal,
                 ReceiptLine::Style style = ReceiptLine::Style::caption);
ReceiptItem headline(const QString& text);
ReceiptItem error(const QString& text);
ReceiptItem warning(const QString& text);
ReceiptItem secondary(const QString& text);
ReceiptItem linked(const QString& text, ReceiptLine::Style style = ReceiptLine::Style::caption);
ReceiptItem group(const QString& label, ReceiptItems children);

// A label followed by its value, looked up by the label's English form with a placeholder.
ReceiptItem labelled(const char* labelWithPlaceholder, const QString& value,
                     ReceiptLine::Tone tone = ReceiptLine::Tone::normal);

QString uuidText(const QUuid& id);
QString joined(const QStringList& values);
QStringList workspaceNames(const std::vector<JJWorkspace>& workspaces);
QStringList shortChangeIDs(const std::vector<JJCommit>& commits);
// The local bookmark names of the commits, each once, ascending.
QStringList localBookmarkNames(const std::vector<JJCommit>& commits);
QString notRecorded();
// A commit or change as the window names it everywhere but in an exact command: its first 12
// characters, as jj's own log shows it.
QString shortID(const QString& id);
QStringList shortIDs(const QStringList& ids);
// A commit's summary, or "(no description set)" as the board says it: a label never ends in a
// bare " · ".
QString summaryOrNone(const JJCommit& commit);
// The values joined with ", ", or "none": a label is never left with nothing after it.
QString joinedOrNone(const QStringList& values);
// An operation as the rest of the window names it: its first 12 hex digits, as jj's own
// operation log shows it.
QString shortOperationID(const QString& operationID);

// Picks the headline: none, verified, or needs inspection.
QString outcomeHeadline(const std::optional<LocalStackUpdateReceipt>& receipt, const char* missing,
                        const char* verified, const char* needsInspection);

// "After: " with the receipt's resulting operation, or "not recorded".
ReceiptItem afterRow(const std::optional<LocalStackUpdateReceipt>& receipt);

// The numbered step list of the coordinated receipts: "1. <name>: command completed (not proof of
// verification)" and below it "<before> → <after or not recorded>".
void appendNumberedSteps(ReceiptItems& items, const std::optional<QList<OperationStep>>& steps);

// A change as the board names it: "<summary or (no description set)> · <12-character change ID>",
// the summary taken from `known` (the commits the plan read); a change the plan did not read is
// named by its ID alone.
QString changeLabel(const QString& changeID, const std::vector<JJCommit>& known);

// A stored step name, its change IDs cut to the 12 characters the window shows everywhere.
QString stepLabel(const QString& name);

// What a receipt found: the command error in red, each warning in orange, the conflicted changes
// (shown also when none, each named by changeLabel), each working copy the run left conflicted
// with its files, and, where the view shows them, the affected workspaces.
void appendFindings(ReceiptItems& items, const LocalStackUpdateReceipt& receipt, bool withWorkspaces,
                    const std::vector<JJCommit>& known = {}, const char* conflictsLabel = "Conflicted changes: %1");

} // namespace receiptItems

} // namespace kelvo
