/*
 * Builds the texts of the force-push warning, finds the pull request it concerns, and runs the
 * dialog that shows them. The text functions and the pull request lookup work only from their
 * arguments and touch no widget, so the constructor can fill its labels from them once. After that
 * only colours, the icon and the height are adjusted, in response to show, palette and font
 * events. The dialog pushes nothing itself: confirming runs the callback given at construction and
 * then accepts, while Cancel rejects without running it.
 */
#include "app/sheets/ForcePushWarningSheet.h"

#include "ZUVer/base/Counted.h"

#include "app/board/ColumnStyle.h"
#include "app/sheets/SheetLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace ForcePushTexts {

namespace {

// Makes the plural by adding an "s" to the whole noun, so a phrase must end in a regular noun:
// "remote commit" gives "remote commits".
QString counted(qint64 count, const QString& noun)
{
    // The qualifier is needed because this function's own name hides the outer one.
    return kelvo::counted(count, noun, noun + u's');
}

} // namespace

QString title(const QString& bookmarkName)
{
    return QStringLiteral("Force push ") + bookmarkName;
}

QString primaryMessage(const RemoteSyncState& syncState)
{
    if (const auto* behind = syncState.as<RemoteSyncState::Behind>())
        return QStringLiteral("Remote is ") + counted(behind->commits, QStringLiteral("commit")) +
               QStringLiteral(" ahead of local. Force pushing will rewind the remote.");
    // The behind count is used twice: with ahead 2 and behind 3, the text says local is 3 behind
    // and that those same 3 remote commits are overwritten.
    if (const auto* diverged = syncState.as<RemoteSyncState::Diverged>())
        return QStringLiteral("Remote and local have diverged: ") + counted(diverged->ahead, QStringLiteral("commit")) +
               QStringLiteral(" ahead, ") + counted(diverged->behind, QStringLiteral("commit")) +
               QStringLiteral(" behind. Force pushing will overwrite the ") +
               counted(diverged->behind, QStringLiteral("remote commit")) + QStringLiteral(" with your local version.");
    // Any state other than behind or diverged gets this general warning without counts.
    return QStringLiteral("This push will rewrite remote history.");
}

// Without a number the comment count is ignored and the line stays conditional, since it is not
// known whether a pull request exists.
QString pullRequestLine(std::optional<qint64> prNumber, std::optional<int> reviewCommentCount)
{
    if (!prNumber)
        return QStringLiteral("If this bookmark has an open PR, review state will be reset.");
    // An unknown count is treated like zero: both give the "review state reset" wording, and only
    // a count of 1 or more speaks of orphaned comments.
    const int comments = reviewCommentCount.value_or(0);
    const QString pr = QStringLiteral("PR #") + QString::number(*prNumber);
    const QString first = comments < 1
                              ? pr + QStringLiteral(" tracking this bookmark will have its review state reset.")
                              : pr + QStringLiteral(" has ") + counted(comments, QStringLiteral("review comment")) +
                                    QStringLiteral(" that will be orphaned.");
    return first + QStringLiteral(" Reviewers lose their comment threads and \"Changes since last review\" breaks.");
}

QString advice()
{
    return QStringLiteral("Consider switching the bookmark's update strategy to \"Merge trunk in\" to preserve review "
                          "state on future syncs.");
}

} // namespace ForcePushTexts

AffectedPullRequest affectedPullRequest(const std::map<QString, GitHubPR>& prStatuses,
                                        const SettingsByName& settingsByName, const QString& bookmark)
{
    // A loaded entry wins outright, even when settings exist for the same bookmark; the two
    // sources are never mixed.
    if (const auto pr = prStatuses.find(bookmark); pr != prStatuses.end())
        return {pr->second.number, pr->second.reviewCommentCount};
    if (const auto settings = settingsByName.find(bookmark); settings != settingsByName.end())
        return {settings->second.cachedPRNumber, std::nullopt};
    return {};
}

ForcePushWarningSheet::ForcePushWarningSheet(const QString& bookmarkName, const RemoteSyncState& syncState,
                                             std::optional<qint64> cachedPRNumber,
                                             std::optional<int> reviewCommentCount, std::function<void()> onConfirm,
                                             QWidget* parent)
    : QDialog(parent), onConfirm_(std::move(onConfirm))
{
    QVBoxLayout* column = sheet::makeSheet(this, tr("Force Push"), 520, 12);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    icon_ = new QLabel(this);
    title_ = sheet::headline(ForcePushTexts::title(bookmarkName), this);
    title_->setObjectName(QStringLiteral("title"));
    titleRow->addWidget(icon_, 0, Qt::AlignVCenter);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);

    message_ = new QLabel(ForcePushTexts::primaryMessage(syncState), this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    column->addWidget(message_);

    pullRequest_ = new QLabel(ForcePushTexts::pullRequestLine(cachedPRNumber, reviewCommentCount), this);
    pullRequest_->setObjectName(QStringLiteral("pullRequest"));
    pullRequest_->setTextFormat(Qt::PlainText);
    pullRequest_->setWordWrap(true);
    sheet::makeSecondary(pullRequest_);
    column->addWidget(pullRequest_);

    advice_ = sheet::caption(ForcePushTexts::advice(), this);
    advice_->setObjectName(QStringLiteral("advice"));
    column->addWidget(advice_);

    cancel_ = new QPushButton(tr("Cancel"), this);
    // Return triggers the default button, and the focus set at the end of the constructor makes
    // Space answer Cancel too.
    cancel_->setDefault(true);
    force_ = new QPushButton(tr("Force Push"), this);
    // Return anywhere in the sheet, even with the focus on this button, answers Cancel.
    force_->setAutoDefault(false);
    column->addLayout(sheet::buttonRow({cancel_, force_}));

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(force_, &QPushButton::clicked, this, &ForcePushWarningSheet::confirm);
    // Must come after the icon, title and force button are created, because it dereferences all
    // three.
    restyle();
    cancel_->setFocus();
}

void ForcePushWarningSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The title's font height sets the icon's size, so a font change needs a redraw as much as a
    // palette change does.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void ForcePushWarningSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    sheet::fitHeight(this);
}

void ForcePushWarningSheet::restyle()
{
    const QColor red = sheet::red(palette());
    icon_->setPixmap(sheet::warningGlyph(red, title_->fontMetrics().height(), devicePixelRatioF()));
    // Starts from the label's current palette and replaces one role, so the other colours are kept
    // and repeated calls give the same result.
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, red);
    title_->setPalette(titlePalette);
    // The destructive answer is drawn in red so that it never reads as the safe one.
    QPalette forcePalette = force_->palette();
    forcePalette.setColor(QPalette::ButtonText, red);
    force_->setPalette(forcePalette);
}

// Runs the callback before accepting, so the callback still sees the sheet open; work that must
// wait for the closing has to be deferred by the callback itself.
void ForcePushWarningSheet::confirm()
{
    // A second click must not start a second push; the flag is set before the callback so that a
    // re-entrant call stops here too.
    if (confirmed_)
        return;
    confirmed_ = true;
    if (onConfirm_)
        onConfirm_();
    accept();
}

} // namespace kelvo
