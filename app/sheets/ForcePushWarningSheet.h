#pragma once

#include "feature/session/BoardBookmarks.h"

#include "ZUVer/github/GitHubPR.h"
#include "ZUVer/model/Bookmark.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;

namespace kelvo {

// The texts of the force-push warning, apart from the sheet so that they can be read from tables.
namespace ForcePushTexts {

QString title(const QString& bookmarkName);
// How the local bookmark differs from the remote one, in words.
QString primaryMessage(const RemoteSyncState& syncState);
// What happens to the bookmark's pull request, named by its number when one is known.
QString pullRequestLine(std::optional<qint64> prNumber, std::optional<int> reviewCommentCount);
QString advice();

} // namespace ForcePushTexts

// The pull request a push of `bookmark` would affect: the one loaded for it (with its review
// comment count), else the number its settings remember (with no count), else none.
struct AffectedPullRequest {
    std::optional<qint64> number;
    std::optional<int> reviewCommentCount;
    bool operator==(const AffectedPullRequest&) const = default;
};
AffectedPullRequest affectedPullRequest(const std::map<QString, GitHubPR>& prStatuses,
                                        const SettingsByName& settingsByName, const QString& bookmark);

// The confirmation before a push that rewrites the remote bookmark. Cancel is the default answer:
// a Return typed out of habit must not overwrite other people's commits and reviews.
class ForcePushWarningSheet : public QDialog {
    Q_OBJECT

public:
    ForcePushWarningSheet(const QString& bookmarkName, const RemoteSyncState& syncState,
                          std::optional<qint64> cachedPRNumber, std::optional<int> reviewCommentCount,
                          std::function<void()> onConfirm, QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* forcePushButton() const { return force_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* pullRequestLabel() const { return pullRequest_; }
    QLabel* adviceLabel() const { return advice_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    void confirm();

    std::function<void()> onConfirm_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* pullRequest_ = nullptr;
    QLabel* advice_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* force_ = nullptr;
    bool confirmed_ = false;
};

} // namespace kelvo
