#pragma once

#include <QString>
#include <QStringList>

namespace kelvo {

// The working-copy commit of the workspace that ran the read.
struct WorkingCopy {
    QString commitID;
    QString changeID;
    // Ascending: the bookmarks the working copy stands on.
    QStringList enabledBookmarks;
    bool hasConflict = false;

    bool operator==(const WorkingCopy&) const = default;
};

} // namespace kelvo
