#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>

namespace kelvo {

// What the window's activity area reads of its view model.
struct ActivityInputs {
    std::optional<QString> undoError;
    std::optional<QString> mutationError;
    std::optional<QString> pushError;
    std::optional<QString> fetchError;
    std::optional<QString> errorMessage;
    bool fetchInFlight = false;
    std::optional<QDateTime> fetchStartedAt;
    std::optional<QString> fetchStatus;
    std::set<QString> pushInFlight;
    bool undoInFlight = false;
    bool isMutating = false;
    std::optional<QString> mutationLabel;
    std::optional<QString> toastMessage;
    // An action done only in part, or one that did more than was asked (a working copy moved or
    // left conflicted): stays until dismissed or the user acts again.
    std::optional<QString> partialNotice;
    // The partial notice is what an interrupted Undo, restore or workspace update left: it
    // offers Finish.
    bool offersFinish = false;
    // Kelvo is quitting and waits for an Undo or restore under way.
    bool quitWaiting = false;
    bool closeWaiting = false; // the window was closed during an Undo or restore
    // Some local stack stands on commits trunk has moved past.
    bool behindTrunk = false;
    // The working copy of the selected workspace, as its short commit ID.
    std::optional<QString> workingCopyShortID;
    bool workspaceHasConflict = false;
    // That workspace's name and its conflicted files (when read), for the conflicts button's help.
    QString conflictedWorkspace;
    QStringList conflictedFiles;
    // The workspaces jj calls stale: named under the main line, with Bring Up to Date.
    QStringList staleWorkspaces;

    bool operator==(const ActivityInputs&) const = default;
};

// Which error the area shows: the first present in this order.
enum class ActivityError { undo, mutation, push, fetch, loading };

// The area's main line.
struct ActivityLine {
    enum class Kind { error, fetch, busy, partial, toast, attention, idle };
    Kind kind = Kind::idle;
    // The line's text: the error, the busy label, the notice (a partial one too); "Fetching…" (the counter is added
    // by fetchText); "Local stacks have an older base"; "@ <id>" or "jj ok".
    QString text;
    std::optional<ActivityError> error;
    // Idle: the red "conflicts" button.
    bool showsConflicts = false;

    bool operator==(const ActivityLine&) const = default;
};

ActivityLine activityLine(const ActivityInputs& inputs);
// The second line: the running fetch's latest progress line.
std::optional<QString> activitySecondLine(const ActivityInputs& inputs);
// "Fetching… 3s" at `now`, or "Fetching…" without a start time.
QString fetchText(const std::optional<QDateTime>& startedAt, const QDateTime& now);
// The error as its line shows it: the message's words laid into at most `maxLines` lines no wider
// than `lineWidth` (as `width` measures text). A message that does not fit stops after its last
// whole sentence that does (after its last whole word when not even the first sentence fits) and
// ends in "…", so the line never splices words out of the middle of a refusal; the whole message
// is a click away.
QString errorLineText(const QString& message, const std::function<int(const QString&)>& width, int lineWidth,
                      int maxLines);

// A failed command as the user reads it: jj's own reason first and in full (its first "Error: "
// dropped), then the command that failed. A message that names no failed jj command is all reason.
struct FailureText {
    QString reason;
    QString command; // "jj git push --bookmark … failed (1)", or empty
    // The reason's first line: what the activity line shows.
    QString headline() const;
    // The reason, a blank line and the command: what the details show.
    QString details() const;
};
FailureText failureText(const QString& message);

namespace ActivityTexts {
inline const QString fetching = QStringLiteral("Fetching\u2026");
inline const QString undoing = QStringLiteral("Undoing\u2026");
inline const QString finishingBeforeQuit = QStringLiteral("Finishing Undo before quitting\u2026");
inline const QString finishingBeforeClose = QStringLiteral("Finishing Undo before closing\u2026");
inline const QString finish = QStringLiteral("Finish");
inline const QString working = QStringLiteral("Working\u2026");
inline const QString olderBase = QStringLiteral("Local stacks have an older base");
inline const QString jjOK = QStringLiteral("jj ok");
inline const QString conflicts = QStringLiteral("conflicts");
inline const QString conflictsHelp = QStringLiteral("The working copy has conflicts \u2014 click to resolve");
// The conflicts button's help naming the workspace and (up to five of) its conflicted files.
QString conflictsHelpFor(const QString& workspace, const QStringList& files);
inline const QString fetchHelp = QStringLiteral("jj git fetch running");
inline const QString rebaseButton = QStringLiteral("Rebase Local Stacks\u2026");
inline const QString rebaseHelp = QStringLiteral(
    "Preview rebasing local stacks onto current trunk. Immutable dependencies stay in place; no new composition "
    "parents are added.");
inline const QString dismiss = QStringLiteral("Dismiss");
inline const QString bringUpToDate = QStringLiteral("Bring Up to Date");
// "Workspace ws2 is stale" / "Workspaces ws2 and ws3 are stale".
QString staleWorkspaces(const QStringList& names);
inline const QString staleHelp = QStringLiteral(
    "Another jj command gave these workspaces new working copies without writing their files. jj's own "
    "workspace update-stale would delete the files typed there since. Bring Up to Date keeps every typed file and "
    "writes only what the other command changed.");
inline const QString more = QStringLiteral("\u2026");
} // namespace ActivityTexts

} // namespace kelvo
