#pragma once

#include "ZUVer/records/JJRecords.h"

#include <QList>
#include <QString>

namespace kelvo {

// What the conflict review shows for one change that a rebase left conflicted.
struct RebaseConflictReview {
    struct File {
        QString path;
        // The file at that commit as `jj file show` prints it, conflict markers included.
        QString contents;

        const QString& id() const { return path; }
    };

    JJCommit commit;
    // The commit's diff.
    QString patch;
    // The conflicted files, in the order they were read.
    QList<File> files;
};

} // namespace kelvo
