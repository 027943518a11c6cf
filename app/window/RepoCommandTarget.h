#pragma once

#include "app/window/BookmarkActions.h"

#include "ZUVer/model/RepoState.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace kelvo {

class RepoViewModel;
class SelectionStore;

// The bridge from the menus to the repository window they act on: its view model, its selection
// and the five things only the window itself can do. A window makes one for its whole life; two
// targets are the same only when they are the same object.
class RepoCommandTarget {
public:
    struct Actions {
        std::function<void(const BookmarkAction&, const Bookmark&)> bookmarkAction;
        std::function<void(CommitAction, const JJCommit&)> commitAction;
        std::function<void()> newBookmark;
        std::function<void()> commitWorkingCopy;
        std::function<void()> focusFilter;
    };

    RepoCommandTarget(RepoViewModel* viewModel, SelectionStore* selection, Actions actions);
    RepoCommandTarget(const RepoCommandTarget&) = delete;
    RepoCommandTarget& operator=(const RepoCommandTarget&) = delete;

    RepoViewModel* viewModel() const { return viewModel_; }
    SelectionStore* selection() const { return selection_; }
    const Actions& actions() const { return actions_; }

    // The bookmark the selection stands for, as the current state holds it: the column selected as
    // a whole, the bookmark of the column a selected card is in, or else the first bookmark on the
    // first selected card. None when the name is gone or the lane is no bookmark.
    std::optional<Bookmark> selectedBookmark() const;
    // The commit of the first selected change as the current state holds it. The selection keeps
    // change IDs (they survive rewrites), the state is keyed by commit ID: the change is looked up
    // among the state's commits. A change the state no longer holds gives none, even when a later
    // selected change is there.
    std::optional<JJCommit> selectedCommit() const;

    // The target of the active repository window; none when another window (the launcher) or no
    // window is active.
    static RepoCommandTarget* focused();

private:
    RepoViewModel* viewModel_;
    SelectionStore* selection_;
    Actions actions_;
};

// A window that publishes a target: the menus find the focused window's target through it.
class RepoTargetPublisher {
public:
    virtual ~RepoTargetPublisher() = default;
    virtual RepoCommandTarget* repoTarget() const = 0;
};

} // namespace kelvo

// Found on a window with qobject_cast: the active window may be any toolkit's or the web engine's,
// which carry no C++ type information for dynamic_cast.
Q_DECLARE_INTERFACE(kelvo::RepoTargetPublisher, "kelvo.RepoTargetPublisher")
