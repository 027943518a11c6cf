#include "ZUVer/planners/RoutingForecast.h"

#include "ZUVer/base/Revset.h"
#include "ZUVer/gateway/JJClient.h"
#include "ZUVer/planners/CoordinatedFeatureRoutingPlan.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelvo {

namespace {

QStringList sorted(const std::set<QString>& paths)
{
    QStringList list(paths.begin(), paths.end());
    list.sort();
    return list;
}

QStringList sortedMeeting(const QStringList& own, const std::set<QString>& under)
{
    std::set<QString> meeting;
    for (const QString& path : own)
        if (under.count(path))
            meeting.insert(path);
    return sorted(meeting);
}

QString terms(const std::set<QString>& commitIDs)
{
    QStringList list;
    for (const QString& id : commitIDs)
        list << Revset::commitTerm(id);
    return list.join(QStringLiteral(" | "));
}

// What a rewritten commit stands on once the run is done, by the plan's final parents: the
// rewritten commits it reaches (its own moved or repaired ancestors) and the commits outside the
// run where those paths end.
struct FinalAncestry {
    std::set<QString> rewritten;
    std::set<QString> outside;
};

FinalAncestry finalAncestry(const QString& commitID, const std::map<QString, QStringList>& finalParents,
                            const std::set<QString>& affected)
{
    FinalAncestry ancestry;
    std::vector<QString> stack{commitID};
    std::set<QString> visited;
    while (!stack.empty()) {
        const QString id = stack.back();
        stack.pop_back();
        if (!visited.insert(id).second)
            continue;
        const auto parents = finalParents.find(id);
        if (parents == finalParents.end())
            continue;
        for (const QString& parent : parents->second) {
            if (affected.count(parent)) {
                ancestry.rewritten.insert(parent);
                stack.push_back(parent);
            } else {
                ancestry.outside.insert(parent);
            }
        }
    }
    ancestry.rewritten.erase(commitID);
    return ancestry;
}

} // namespace

bool RoutingForecast::conflictFree() const
{
    return movedWorkMeets.isEmpty() && meetings.empty()
           && std::all_of(workingCopies.begin(), workingCopies.end(),
                          [](const WorkingCopy& w) { return w.typedPaths.isEmpty() && w.heldPaths.isEmpty(); });
}

RoutingForecast forecastCoordinatedRouting(const JJClient& client, const CoordinatedFeatureRoutingPlan& plan)
{
    RoutingForecast forecast;
    const std::optional<QString> at = plan.operationID;
    std::set<QString> affected;
    for (const JJCommit& c : plan.affected)
        affected.insert(c.commitID);
    std::set<QString> moved;
    for (const JJCommit& c : plan.selected)
        moved.insert(c.commitID);
    if (affected.empty())
        return forecast;
    const std::map<QString, QStringList> own =
        client.changedPathsByCommit(u'(' + terms(affected) + u')', at, QStringLiteral("forecast/own"));
    const auto ownPaths = [&](const QString& commitID) { return own.count(commitID) ? own.at(commitID) : QStringList(); };

    // The moved chain goes from its base onto the destination: what differs between the two
    // changes under every moved commit.
    if (!plan.selected.empty() && plan.selected.front().parents.size() == 1) {
        const QStringList under = client.pathsChangedBetween(plan.selected.front().parents.front(),
                                                             plan.destination.commitID, at,
                                                             QStringLiteral("forecast/moved"));
        QStringList movedOwn;
        for (const JJCommit& c : plan.selected)
            movedOwn << ownPaths(c.commitID);
        forecast.movedWorkMeets = sortedMeeting(movedOwn, std::set<QString>(under.begin(), under.end()));
    }

    const auto changedPaths = [&](const QString& revset, const QString& reason) {
        try {
            return client.pathsChangedIn(revset, at, reason);
        } catch (const JJError&) {
            // jj diffs only a set without gaps; commit by commit then.
            QStringList paths;
            for (const auto& [id, changed] : client.changedPathsByCommit(revset, at, reason))
                paths << changed;
            return paths;
        }
    };
    std::map<QString, QString> workspaceOf;
    for (const JJWorkspace& ws : plan.affectedWorkspaces)
        workspaceOf[ws.commitID] = ws.name;
    std::map<QString, RoutingForecast::WorkingCopy> workingCopies;
    for (const JJCommit& c : plan.affected) {
        if (moved.count(c.commitID))
            continue;
        // What comes in under the commit: everything its final ancestry holds that its ancestry
        // now does not. Consumers keep the base of the moved work as a parent, so nothing they
        // have now goes.
        const FinalAncestry ancestry = finalAncestry(c.commitID, plan.expectedParents, affected);
        std::set<QString> under;
        QStringList heldMeets;
        if (!ancestry.outside.empty()) {
            QString incoming = QStringLiteral("::(") + terms(ancestry.outside) + u')';
            if (!ancestry.rewritten.empty())
                incoming += QStringLiteral(" | ") + terms(ancestry.rewritten);
            const QString revset = u'(' + incoming + QStringLiteral(") ~ ::") + Revset::commitTerm(c.commitID);
            const QStringList paths = changedPaths(revset, QStringLiteral("forecast/incoming"));
            under.insert(paths.begin(), paths.end());
            // What the commit holds that the incoming history lacks: its own changes and those of
            // the other sides of a merge below it. A path changed on both sides meets in the
            // merge of its new parents, whether or not the commit itself touches it.
            if (!paths.isEmpty()) {
                const QStringList held = changedPaths(QStringLiteral("::") + Revset::commitTerm(c.commitID)
                                                          + QStringLiteral(" ~ ::(") + revset + u')',
                                                      QStringLiteral("forecast/held"));
                heldMeets = sortedMeeting(held, under);
            }
        }
        // A conflict among the moved commits reaches every commit that takes them in.
        if (std::any_of(ancestry.rewritten.begin(), ancestry.rewritten.end(), [&](const QString& id) { return moved.count(id); }))
            under.insert(forecast.movedWorkMeets.begin(), forecast.movedWorkMeets.end());
        const QStringList typed = sortedMeeting(ownPaths(c.commitID), under);
        std::set<QString> meeting(heldMeets.begin(), heldMeets.end());
        meeting.insert(typed.begin(), typed.end());
        if (const auto ws = workspaceOf.find(c.commitID); ws != workspaceOf.end()) {
            QStringList heldOnly;
            for (const QString& path : sorted(meeting))
                if (!typed.contains(path))
                    heldOnly << path;
            workingCopies[ws->second] = {ws->second, sorted(under), typed, heldOnly};
        } else if (!meeting.empty()) {
            forecast.meetings.push_back({c, sorted(meeting)});
        }
    }
    for (const JJWorkspace& ws : plan.affectedWorkspaces)
        if (const auto it = workingCopies.find(ws.name); it != workingCopies.end())
            forecast.workingCopies.push_back(it->second);
    return forecast;
}

} // namespace kelvo
