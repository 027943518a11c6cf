#pragma once

#include <QString>

namespace kelvo {

// The descriptions by which Kelvo recognises the merge commits it keeps in the user's repository.
// The gateway writes and searches them; the model reads them back from the log.
struct CommitMarkers {
    CommitMarkers() = delete;

    // The whole description of the apex commit.
    static inline const QString apexDescription = QStringLiteral("wip: Kelvo apex commit");
    // Followed by the workspace's name, with nothing escaped or trimmed.
    static inline const QString compositionDescriptionPrefix = QStringLiteral("wip: Kelvo composition ");

    // Whether `description`, without white space and line breaks at both ends, is exactly the apex
    // description (case and inner spacing count; a further line makes it another commit).
    static bool isApexDescription(const QString& description)
    {
        // A view trims without copying, as this runs for every commit of a log.
        return QStringView(description).trimmed() == apexDescription;
    }

    // Whether a revset's description(substring:...) search for either marker finds `description`
    // (case and all).
    static bool holdsMarker(const QString& description)
    {
        return description.contains(apexDescription) || description.contains(compositionDescriptionPrefix);
    }
};

} // namespace kelvo
