#pragma once

#include "ZUVer/records/JJRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace kelvo {

// The older history that expanded bookmark lanes show below their own commits, in pages: trunk's
// ancestors below its tip, and for another bookmark everything below its own commits (its branch
// down to where it leaves trunk, then trunk's history on), so that a lane standing on trunk shows
// trunk's history and not only the commit it forks from. Every page remembers the commit it was
// read below: a snapshot that moves it drops the pages so that they are read again from the start,
// and an answer for a lane collapsed (or re-read) since it was asked for is dropped.
class LanePages {
public:
    static constexpr int pageSize = 30;

    // One read to run off the GUI thread and hand back to finish().
    struct Request {
        QString name;
        // The commit whose ancestors the pages list (not itself).
        QString tip;
        // Ancestors already loaded.
        qint64 skip = 0;
        // The total is not known yet and is read after the page.
        bool needsTotal = false;
        quint64 epoch = 0;
    };

    const std::set<QString>& expanded() const { return expanded_; }
    const std::map<QString, QList<JJCommit>>& ancestors() const { return ancestors_; }
    const std::map<QString, qint64>& totals() const { return totals_; }
    bool isExpanded(const QString& name) const { return expanded_.count(name) > 0; }

    // Expanding only marks the lane; begin() then asks for its first read.
    void expand(const QString& name);
    // Forgets what was loaded, so that the next expansion reads again.
    void collapse(const QString& name);

    // The next page of an expanded lane whose history lies below `tip`; none while a read of the lane
    // is under way (overlapping "Load more" clicks would read the same page twice).
    std::optional<Request> begin(const QString& name, const QString& tip);

    // Applies a read's answer: a page (none when the read failed) and a total. False when the
    // answer was dropped, because the lane was collapsed or its tip moved since.
    bool finish(const Request& request, const std::optional<QList<JJCommit>>& commits,
                const std::optional<qint64>& total);

    // After a new snapshot: lanes whose loaded pages stand below a tip that has moved (or whose
    // bookmark is gone) lose them. Returns the expanded lanes to read again, in name order.
    QStringList tipsChanged(const std::function<std::optional<QString>(const QString&)>& tipOf);

private:
    struct Lane {
        QString tip;
        quint64 epoch = 0;
        bool reading = false;
    };

    void drop(const QString& name);

    std::set<QString> expanded_;
    std::map<QString, QList<JJCommit>> ancestors_;
    std::map<QString, qint64> totals_;
    std::map<QString, Lane> lanes_;
    quint64 nextEpoch_ = 1;
};

} // namespace kelvo
