#pragma once

#include <QString>

#include <functional>

class QMainWindow;

namespace kelvo {

// What the shell asks of the window for one folder.
struct RepoWindowRequest {
    // Canonical: the repository root, or a folder that holds no repository.
    QString path;
    bool isRepositoryRoot = false;
};

// Makes the window of one repository, not yet shown. From then on the shell owns it: it puts the
// File menu first in its menu bar, restores and saves its frame, raises it when the same repository
// is opened again, and deletes it once it has closed.
using RepoWindowFactory = std::function<QMainWindow*(const RepoWindowRequest&)>;

} // namespace kelvo
