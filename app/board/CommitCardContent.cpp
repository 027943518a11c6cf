/*
 * Turns one commit row into the texts and flags its card shows, and decides which context-menu
 * entries and file-status colours go with it, all without a painter. The delegate calls make()
 * when it paints and when it answers what lies under a point, so the time and locale are handed in
 * and nothing is kept between calls. The menu and changed-file helpers are separate functions that
 * depend only on their arguments.
 */
#include "app/board/CommitCardContent.h"

namespace kelvo {

CommitCardContent CommitCardContent::make(const CommitCardItem& item, const QDateTime& now, const QLocale& locale)
{
    const JJCommit& commit = item.commit;
    CommitCardContent content;
    content.bookmarkLabels = commit.bookmarkLabels(item.representedBookmarkNames);
    const QString summary = commit.summary();
    // The flag travels beside the text because the delegate uses it to pick the dimmer colour,
    // drop the tooltip and skip the link search.
    content.summaryIsPlaceholder = summary.isEmpty();
    content.summary = summary.isEmpty() ? noDescription : summary;
    content.summaryTooltip = commit.description;
    content.timestamp = CommitTimestampLabel::make(commit, now, locale);
    content.shortChangeID = commit.shortChangeID();
    content.changeTooltip = QStringLiteral("Change ") + commit.changeID + QStringLiteral(" · commit ") + commit.commitID;
    content.author = CommitAuthorLabel::make(commit);
    content.conflict = commit.conflict;
    content.workingCopy = commit.workingCopy;
    content.immutable = commit.immutable;
    content.divergent = item.isDivergent;
    if (item.pullRequest) {
        const GitHubPR& pr = *item.pullRequest;
        content.pullRequest = pr;
        content.pullRequestText = QStringLiteral("#") + QString::number(pr.number);
        // Draft counts only while the pull request is open, so a merged one still flagged as draft
        // reads by its state.
        QString state = pr.isDraft && pr.state == GitHubPR::State::open ? QStringLiteral("draft")
                                                                        : GitHubPR::rawValue(pr.state).toLower();
        // State and title go in through one call, so a title that contains "%2" or "%3" is not
        // expanded again.
        content.pullRequestTooltip = QStringLiteral("Pull request #%1 (%2): %3").arg(pr.number).arg(state, pr.title);
    }
    return content;
}

QList<MenuEntry<CommitCardCommand>> commitCardMenu(const CommitCardMenuCallbacks& callbacks, bool immutable,
                                                   bool overrideHeld)
{
    using Entry = MenuEntry<CommitCardCommand>;
    QList<Entry> entries;
    auto add = [&](const QString& title, CommitCardCommand command, bool destructive = false) {
        Entry entry = Entry::action(title, command);
        entry.destructive = destructive;
        entries << entry;
    };
    if (callbacks.moveToBookmark)
        add(QStringLiteral("Move to Bookmark…"), CommitCardCommand::moveToBookmark);
    // A supplied callback is not enough for Describe and Split: an immutable commit also needs the
    // override held.
    const bool offersRewrites = !immutable || overrideHeld;
    const QString override = immutable ? QStringLiteral(" (override immutable)") : QString();
    if (callbacks.describe && offersRewrites)
        add(QStringLiteral("Describe…") + override, CommitCardCommand::describe);
    if (callbacks.split && offersRewrites)
        add(QStringLiteral("Split…") + override, CommitCardCommand::split);
    if (callbacks.compose) {
        // The divider is added with its entry, so an absent callback leaves no stray line.
        entries << Entry::divider();
        add(QStringLiteral("Create Branch from Selected Work…"), CommitCardCommand::compose);
    }
    if (callbacks.promote)
        add(QStringLiteral("Name Bookmark…"), CommitCardCommand::promote);
    if (callbacks.abandon) {
        entries << Entry::divider();
        add(QStringLiteral("Abandon Commit"), CommitCardCommand::abandon, true);
    }
    return entries;
}

FileStatusColor fileStatusColor(const QString& status)
{
    if (status == u"M")
        return FileStatusColor::orange;
    if (status == u"A")
        return FileStatusColor::green;
    if (status == u"D")
        return FileStatusColor::red;
    if (status == u"C")
        return FileStatusColor::blue;
    if (status == u"R")
        return FileStatusColor::purple;
    return FileStatusColor::secondary;
}

QString linesAddedText(const ChangedFile& file)
{
    // Layout takes the empty text as a sign to reserve no room for the count.
    if (!file.linesAdded || *file.linesAdded <= 0)
        return {};
    return QStringLiteral("+") + QString::number(*file.linesAdded);
}

QString linesRemovedText(const ChangedFile& file)
{
    if (!file.linesRemoved || *file.linesRemoved <= 0)
        return {};
    return QStringLiteral("\u2212") + QString::number(*file.linesRemoved);
}

} // namespace kelvo
