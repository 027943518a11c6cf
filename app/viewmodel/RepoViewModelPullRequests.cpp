#include "app/viewmodel/RepoViewModel.h"

#include "feature/session/BoardBookmarks.h"
#include "app/viewmodel/WindowSession.h"
#include "app/viewmodel/WindowWork.h"

#include <QCoreApplication>
#include <QPointer>

namespace kelvo {

void RepoViewModel::setPRStatuses(const std::map<QString, GitHubPR>& value)
{
    assign(prStatuses_, value, &RepoViewModel::prStatusesChanged);
}

QFuture<void> RepoViewModel::refreshPRStatuses(bool force, const std::set<QString>& forceBranches)
{
    const std::shared_ptr<WindowSession> session = windowSession_;
    if (!session || !repoState_)
        return QtFuture::makeReadyFuture();
    std::set<QString> limitTo = BoardBookmarks::workspaceIncludedBookmarkNames(*repoState_);
    for (const auto& [name, settings] : *settingsByName_) {
        if (settings.pinned || settings.columnVisible)
            limitTo.insert(name);
    }
    const NewestRequest::Number request = prRequest_.start();
    prFreshShown_ = false;
    const quint64 epoch = epoch_;
    const std::shared_ptr<const RepoState> state = repoState_;
    // The cached answers come from the session's thread before gh is asked; they reach the
    // window on its own thread, and only while this refresh is the newest and its fresh answer
    // has not been shown.
    QPointer<RepoViewModel> self(this);
    std::function<void(const WindowSession::PullRequests&)> cached =
        [self, request, epoch](const WindowSession::PullRequests& statuses) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, request, epoch, statuses] {
                    if (self && self->epoch_ == epoch && self->prRequest_.isNewest(request) && !self->prFreshShown_)
                        self->setPRStatuses(statuses);
                },
                Qt::QueuedConnection);
        };
    return work_
        ->read([session, state, force, forceBranches, limitTo, cached](std::stop_token) {
            return session->refreshPullRequestStatuses(*state, force, forceBranches, limitTo, cached);
        })
        .then(this,
              [this, request, epoch, session](QFuture<WindowSession::PullRequests> done) {
                  if (epoch != epoch_ || !prRequest_.isNewest(request))
                      return QtFuture::makeReadyFuture<RepoSnapshotPtr>(RepoSnapshotPtr());
                  try {
                      setPRStatuses(done.result());
                      prFreshShown_ = true;
                  } catch (...) {
                      // The session answers every failed lookup as "no pull request"; anything
                      // else leaves the statuses shown.
                  }
                  return work_->read([session](std::stop_token) -> RepoSnapshotPtr {
                      try {
                          return session->refreshSnapshot();
                      } catch (...) {
                          // A failed read leaves the last snapshot shown.
                          return nullptr;
                      }
                  });
              })
        .unwrap()
        .then(this, [this, epoch](RepoSnapshotPtr snapshot) {
            if (epoch == epoch_ && snapshot)
                applySnapshot(snapshot);
        });
}

} // namespace kelvo
