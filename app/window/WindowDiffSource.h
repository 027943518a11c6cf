#pragma once

#include "app/diff/DiffColumnSource.h"

namespace kelvo {

class RepoViewModel;
class SelectionStore;

// The diff column's view of one repository window: the window's selection, the commits of its
// view model's last snapshot and the view model's diff loads. A new snapshot counts as a change of
// the selection, so that a rewrite of a shown commit (a new commit ID under the same change ID)
// gives the column a new key and a fresh load.
class WindowDiffSource : public DiffColumnSource {
    Q_OBJECT

public:
    WindowDiffSource(RepoViewModel* viewModel, SelectionStore* selection, QObject* parent = nullptr);

    DiffSelection diffSelection() const override;
    DiffLookup diffLookup() const override;
    DiffText diffText() const override;
    bool isDiffLoading() const override;
    void loadDiff(const DiffLoadRequest::Value& request) override;

private:
    RepoViewModel* viewModel_;
    SelectionStore* selection_;
};

} // namespace kelvo
