#pragma once

#include "feature/session/LocalStackOffer.h"

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/OrphanWIP.h"
#include "ZUVer/model/RepoState.h"
#include "ZUVer/persistence/OperationRecord.h"
#include "ZUVer/planners/LocalStackRebaseSummary.h"
#include "ZUVer/planners/LocalStackUpdatePlan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace kelvo {

// What the "Rebase Local Stacks" sheet derives from the window's state, apart from its widgets: what
// it is doing, and every text that carries a count or a name. Which stacks it offers comes with each
// read (LocalStackOffer).
namespace localstack {

// Case- and accent-insensitive containment; an empty search matches everything.
bool matchesSearch(const QString& text, const QString& search);

// The sheet's condition, from its own flags and the view model's.
enum class Condition { planning, choosing, reviewing, executing, finished, empty };
Condition condition(bool planning, bool editingSelection, bool hasPlan, bool hasReceipt, bool isMutating);

QString title(bool editingSelection);
// Empty when the header has no subtitle.
QString subtitle(const std::optional<LocalStackUpdatePlan>& plan, bool editingSelection);
QString selectedCountText(int count);
// The heading over a refusal: an out-of-date preview is not a selection that cannot be rebased.
QString refusalHeading(const QString& error);
// What the sheet says over a plan it made again because the approved one was out of date when the
// user ran it: what the new plan does differently, or that it does the same.
QString replannedText(const LocalStackUpdatePlan& approved, const LocalStackUpdatePlan& fresh);
// "1 Stack", "3 Stacks": the chosen stacks the rebase moves (LocalStackRebaseSummary); a chosen
// stack that already stands on trunk is not counted, so the heading, the topology and the button
// name the same stacks.
QString stackCountLabel(const LocalStackUpdatePlan& plan);
QString executeTitle(const LocalStackUpdatePlan& plan);
// The names that are not the window's selected workspace, order and repeats kept.
QStringList otherWorkspaces(const QStringList& names, const std::optional<QString>& selectedWorkspace);
// A clean run that left nothing to look at closes the sheet by itself.
bool closesAfterRun(const LocalStackUpdateReceipt& receipt, const std::optional<QString>& selectedWorkspace);

// The stacks of the user's that stay in place because other people's work lies on them: the
// heading above them and one line for each, naming the stack, the work and when to rebase it.
QString heldBackHeading();
QString heldBackLine(const LocalStackOffer::HeldBack& held);

// Plan review.
QString planHeading(const LocalStackUpdatePlan& plan);
int existingConflictCount(const LocalStackUpdatePlan& plan);
QString existingConflictTitle(int count);
QString publishedHistoryDetail(int count);
QString commitCountText(int count);
QString sharedCommitsText(int count);
// A commit's first local bookmark, else its summary.
QString displayName(const JJCommit& commit);
// The commits of `followingCommits` with more than one parent, in order.
std::vector<JJCommit> mergesAmong(const std::vector<JJCommit>& commits);
// "Protected · <short ID> · <summary>" for an immutable commit, "Pinned · ..." otherwise.
QString preservedLine(const JJCommit& commit);

// Receipt region.
struct Headline {
    QString text;
    QString symbol;
    bool operator==(const Headline&) const = default;
};
Headline receiptHeadline(const LocalStackUpdateReceipt& receipt);
// The change's summary in the current state, else its first 12 characters.
QString conflictedChangeName(const QString& changeID, const RepoState* state);
QString refreshDetail(const QStringList& otherNames);

} // namespace localstack
} // namespace kelvo
