#pragma once

#include "app/viewmodel/RepoViewModel.h"

#include "ZUVer/model/Bookmark.h"
#include "ZUVer/model/RepoState.h"

#include <QList>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvo {

// What the "Move to Feature" sheet derives from the window's state, apart from its widgets: the
// commits, features, anchors and compositions it offers, its phase, and its texts.
namespace routing {

// Mutable, single-parent, unbookmarked, uniquely visible commits other than a working copy of any
// workspace and the apex, by change ID. With a feature chosen, its tip and the commits under it are
// left out too: work cannot be moved into the feature it already is.
std::vector<JJCommit> candidates(const RepoState* state, const QList<Bookmark>& features = {},
                                 const QString& bookmark = {});
// Why the sheet could not move these commits into the named feature (the first that candidates()
// leaves out, in words for the pointer of a drag); empty when it could.
QString moveRefusal(const RepoState* state, const QList<Bookmark>& features, const QString& bookmark,
                    const QStringList& commitIDs);
// Mutable, uniquely visible merges, by change ID.
std::vector<JJCommit> compositions(const RepoState* state);
// Every bookmark when appending, else the board's mutable ones; never a divergent one; by name.
QList<Bookmark> features(const RepoState* state, const QList<Bookmark>& mutableBookmarks, bool appending);
// The loaded ancestors of the named feature's tip, depth first (a merge's last parent first),
// each change once; a change reached through two commits is left out.
std::vector<JJCommit> anchors(const RepoState* state, const QList<Bookmark>& features, const QString& bookmark);
// The anchors after which the insertion can place the chosen commits: the commits of the feature's
// own linear path under its tip, down to and including the first immutable one, where every commit
// between the anchor and the tip is mutable with one parent and not chosen, nothing else stands on
// the anchor's descendants but the feature and what stands on its tip, and no chosen commit lies
// under the anchor. Nothing when the feature's mutable history holds a merge.
std::vector<JJCommit> insertionPoints(const RepoState* state, const QList<Bookmark>& features, const QString& bookmark,
                                      const std::set<QString>& selectedChangeIDs);

// The sheet's one phase, from which both its content and its footer are drawn, so that the two
// can never disagree. An outcome wins over a plan, a coordinated plan over the other two, and an
// append plan over an insertion plan.
enum class Phase {
    form,
    coordinatedPreview,
    appendPreview,
    insertionPreview,
    coordinatedOutcome,
    appendOutcome,
    insertionOutcome,
};
Phase phase(const RepoViewModel::JournaledResults& results);
bool isOutcome(Phase phase);
bool isPreview(Phase phase);
QString phaseName(Phase phase);

// The form's state.
struct Form {
    std::set<QString> selected;
    QString bookmark;
    QString after;
    bool appending = false;
    bool repairing = false;
    std::set<QString> repairs;
};
// The seeds taken over when the sheet is made: seeded work without an anchor appends.
Form seededForm(const std::set<QString>& changeIDs, const QString& bookmark, const QString& after);
bool canPreview(const Form& form);
// The plan command "Preview Routing" sends for the form.
RepoCommand previewCommand(const Form& form);

// The footer's execute button for a preview phase; empty for other phases.
QString executeTitle(Phase phase);

// The short label of a commit: its short change ID, " · " and its summary.
QString shortLabel(const JJCommit& commit);
QString confirmationMessage(const CoordinatedFeatureRoutingPlan& plan);
// The question asked before an insertion or an append without repairs runs: what moves (by change
// ID), into which feature, after which commit, and at which operation the plan was made.
QString confirmationMessage(const FeatureInsertionPlan& plan);
QString confirmationMessage(const FeatureAppendPlan& plan);

// What a routing plan moves and rewrites, as a plan made again is compared with the one before it.
struct PlanShape {
    QString bookmarkName;
    JJCommit featureTip;
    std::vector<JJCommit> affected;
};
PlanShape shapeOf(const FeatureInsertionPlan& plan);
PlanShape shapeOf(const CoordinatedFeatureRoutingPlan& plan);
// Whether a run refused its preview only because the repository moved on since (or the plan made
// again differs): the sheet then plans again at once.
bool isOutOfDateRefusal(const QString& error);
// What the sheet says over a plan it made again because the approved one was out of date when the
// user ran it: what the new plan does differently, or that it does the same.
QString replannedText(const PlanShape& approved, const PlanShape& fresh);

} // namespace routing
} // namespace kelvo
