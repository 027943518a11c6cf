#pragma once

#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/planners/FeatureInsertionPlan.h"
#include "ZUVer/planners/RoutingForecast.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <stop_token>
#include <vector>

namespace kelvo {

// The approved preview of routing a chain of selected commits into a feature bookmark while
// repairing composition merges the user named: after the move each of them gains the feature edge
// (the feature tip when inserting, the top of the moved chain when appending) as its last parent.
// Stored in every record of the coordinated routing journal.
struct CoordinatedFeatureRoutingPlan {
    struct Repair {
        JJCommit composition;       // as planned; one of `affected`
        QStringList routedParentIDs; // planned parents after the route step alone
        QStringList finalParentIDs;  // planned parents after the repair: the routed ones, then the feature edge

        bool operator==(const Repair&) const = default;
        QJsonObject toJson() const;
        static Repair fromJson(const QJsonObject& object);
    };

    QString repositoryID;
    QString workspaceRoot;
    QString operationID;
    QString bookmarkName;
    bool appending = false; // no insertion point: the chain goes on the tip and the bookmark advances last
    JJCommit destination;   // when appending, the feature tip itself
    JJCommit featureTip;
    std::vector<JJCommit> selected; // one chain, bottom first
    std::vector<JJCommit> affected;
    std::vector<JJWorkspace> affectedWorkspaces;
    std::map<QString, QStringList> expectedParents; // planned commit ID -> planned parents when all is done
    std::vector<Repair> repairs;                    // by the composition's commit ID; never empty

    // Shown in the preview, never stored or compared: the commits of other authors that the
    // routing and the repairs rewrite.
    std::vector<JJCommit> otherAuthorsCommits;
    // Shown in the preview, never stored or compared: what the run does to the files of the
    // commits and working copies it rewrites.
    std::optional<RoutingForecast> forecast;

    static QString journalDirectoryName();

    // The coordinated plan of a routing topology; pure. Refusals are JJError::UnsafeOperation.
    static CoordinatedFeatureRoutingPlan fromTopology(const FeatureInsertionPlan& topology, bool appending,
                                                      const QStringList& repairChangeIDs);

    // The commit ID every repair adds last; none when appending selects nothing.
    std::optional<QString> featureEdge() const;
    // Whether the route step repairs the compositions too. An append can: jj puts the moved chain
    // after the tip and under each composition in one rewrite, so that every consumer goes from
    // the parents it has now straight to its final ones and its own changes (the typed files of a
    // working copy among them) are carried over once, exactly. Routed alone first, a composition
    // would for a while lack the moved work: its own changes to that work's files would conflict,
    // or (a deleted file) vanish from the record, and the working copy's disk would show it.
    bool repairsInRouteStep() const { return appending; }
    // Whether every composition is repaired before the route step. An insertion's feature edge is
    // the feature tip, which jj cannot make a parent of a composition in the rewrite that moves
    // the chain under it. So each composition first takes the feature tip beside the work it holds,
    // and only then does the route step move that work into the feature: jj rebases each
    // composition from the tip to the rewritten tip, whose tree holds the moved work, so no
    // composition is ever without it and its own changes are carried over without a conflict of
    // the run's making.
    bool repairsBeforeRouteStep() const { return !appending; }
    // The parents a composition has between its repair and the route step when the repair comes
    // first: the ones it has now, then the feature tip.
    QStringList attachedParentIDs(const Repair& repair) const;
    // The commits the top of the moved chain becomes a parent of, ascending: the feature tip's
    // children and the repair compositions. Only an append names them.
    QStringList insertedBeforeIDs() const;
    // The route step: "rebase", "-r", <the selected commits>, "--insert-after", <the destination>,
    // and when appending "--insert-before" <each of insertedBeforeIDs>, each named only while
    // visible.
    QStringList routeArguments() const;

    // Equal when the twelve stored fields are.
    bool operator==(const CoordinatedFeatureRoutingPlan& other) const;

    QJsonObject toJson() const;
    // Strict: every key is required, in the plan and in each repair. Throws JsonDecodeFailure.
    static CoordinatedFeatureRoutingPlan fromJson(const QJsonObject& object);
};

// Plans a coordinated routing (the shared routing planner's readings, then the repairs);
// `afterChangeID` absent appends. Refuses an empty repair list before anything runs.
CoordinatedFeatureRoutingPlan planCoordinatedFeatureRouting(const JJClient& client, const QStringList& changeIDs,
                                                            const std::optional<QString>& afterChangeID,
                                                            const QString& intoBookmark,
                                                            const QStringList& repairCompositionIDs,
                                                            const std::stop_token& stop = {});

} // namespace kelvo
