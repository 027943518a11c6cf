/*
 * Tracks the paged history of expanded lanes. begin() issues a request and marks the lane as
 * reading, the caller runs it, and finish() stores the answer if the lane's epoch still matches.
 * Collapsing a lane or moving its tip gives it a new epoch, which turns older requests stale.
 */
#include "app/viewmodel/LanePages.h"

namespace kelvo {

void LanePages::expand(const QString& name)
{
    expanded_.insert(name);
}

void LanePages::collapse(const QString& name)
{
    expanded_.erase(name);
    drop(name);
}

void LanePages::drop(const QString& name)
{
    ancestors_.erase(name);
    totals_.erase(name);
    // A new epoch makes every answer still on its way for the lane stale.
    lanes_[name] = Lane{QString(), nextEpoch_++, false};
}

std::optional<LanePages::Request> LanePages::begin(const QString& name, const QString& tip)
{
    if (!isExpanded(name))
        return std::nullopt;
    if (const auto known = lanes_.find(name); known != lanes_.end() && !known->second.tip.isEmpty()
        && known->second.tip != tip)
        drop(name);
    Lane& lane = lanes_[name];
    // Epochs are handed out from 1, so 0 marks an entry just created by the lookup above.
    if (lane.epoch == 0)
        lane.epoch = nextEpoch_++;
    if (lane.reading)
        return std::nullopt;
    lane.tip = tip;
    const auto loaded = ancestors_.find(name);
    Request request;
    request.name = name;
    request.tip = tip;
    // Continues after what is loaded: with 30 ancestors held, the next request skips 30.
    request.skip = loaded != ancestors_.end() ? loaded->second.size() : 0;
    request.needsTotal = !totals_.count(name);
    request.epoch = lane.epoch;
    lane.reading = true;
    return request;
}

bool LanePages::finish(const Request& request, const std::optional<QList<JJCommit>>& commits,
                       const std::optional<qint64>& total)
{
    const auto it = lanes_.find(request.name);
    // Checked before the reading flag is cleared, so a stale answer cannot end the mark of a newer
    // read.
    if (it == lanes_.end() || it->second.epoch != request.epoch)
        return false;
    Lane& lane = it->second;
    lane.reading = false;
    if (!isExpanded(request.name))
        return false;
    // A failed read adds nothing, and with the flag already cleared the next begin() asks for the
    // same page again.
    if (commits)
        ancestors_[request.name].append(*commits);
    if (total && !totals_.count(request.name))
        totals_[request.name] = *total;
    return true;
}

QStringList LanePages::tipsChanged(const std::function<std::optional<QString>(const QString&)>& tipOf)
{
    QStringList reread;
    for (auto& [name, lane] : lanes_) {
        const bool holdsPages = ancestors_.count(name) || totals_.count(name) || lane.reading;
        if (!holdsPages)
            continue;
        const std::optional<QString> tip = tipOf(name);
        if (tip && *tip == lane.tip)
            continue;
        // Writes to an entry that already exists, so the map being walked gains no element.
        drop(name);
        if (isExpanded(name) && tip)
            reread.append(name);
    }
    return reread;
}

} // namespace kelvo
