/*
 * Turns a snapshot of the window's inputs into the words of its activity area. activityLine picks
 * one main line by testing conditions from the most to the least pressing, and the first that
 * holds wins. The view sends an error line through failureText and then fits its headline with
 * errorLineText, while fetchText adds the running seconds to a fetch line. The second line is
 * worked out separately. Nothing is stored between calls: the time and the text measurement come
 * in as arguments.
 */
#include "app/window/ActivityStatus.h"

#include <QRegularExpression>
#include <QStringList>

namespace kelvo {

namespace {

// Where a cut message may stop: after a sentence, or after one half of a sentence.
bool endsSentence(const QString& word)
{
    // Only the last character counts: "done." may end a cut, "(done.)" may not.
    return word.endsWith(u'.') || word.endsWith(u'!') || word.endsWith(u'?') || word.endsWith(u';');
}

} // namespace

ActivityLine activityLine(const ActivityInputs& in)
{
    using Kind = ActivityLine::Kind;
    // The order of the rows is the order of priority: with both a push and a fetch error, the push
    // error is shown. The pointers refer to the caller's inputs and are used only during this
    // call.
    const std::pair<const std::optional<QString>*, ActivityError> errors[] = {
        {&in.undoError, ActivityError::undo},   {&in.mutationError, ActivityError::mutation},
        {&in.pushError, ActivityError::push},   {&in.fetchError, ActivityError::fetch},
        {&in.errorMessage, ActivityError::loading},
    };
    // The user asked to quit and waits: nothing is more pressing than why the window stays.
    if (in.quitWaiting)
        return {Kind::busy, ActivityTexts::finishingBeforeQuit, std::nullopt, false};
    // Unlike quitting, a waiting close counts only while the Undo still runs.
    if (in.closeWaiting && in.undoInFlight)
        return {Kind::busy, ActivityTexts::finishingBeforeClose, std::nullopt, false};
    // Errors are tested before work in progress, so a running fetch stays hidden behind one.
    for (const auto& [message, which] : errors) {
        if (*message)
            return {Kind::error, **message, which, false};
    }
    if (in.fetchInFlight)
        return {Kind::fetch, ActivityTexts::fetching, std::nullopt, false};
    if (!in.pushInFlight.empty()) {
        // The set hands its names over sorted, so the label does not depend on the order in which
        // pushes began.
        QStringList names(in.pushInFlight.begin(), in.pushInFlight.end());
        return {Kind::busy, QStringLiteral("Pushing ") + names.join(QStringLiteral(", ")) + QStringLiteral("\u2026"),
                std::nullopt, false};
    }
    if (in.undoInFlight)
        return {Kind::busy, ActivityTexts::undoing, std::nullopt, false};
    if (in.isMutating)
        return {Kind::busy, in.mutationLabel.value_or(ActivityTexts::working), std::nullopt, false};
    if (in.partialNotice)
        return {Kind::partial, *in.partialNotice, std::nullopt, false};
    if (in.toastMessage)
        return {Kind::toast, *in.toastMessage, std::nullopt, false};
    if (in.behindTrunk)
        return {Kind::attention, ActivityTexts::olderBase, std::nullopt, false};
    const QString text = in.workingCopyShortID ? QStringLiteral("@ ") + *in.workingCopyShortID : ActivityTexts::jjOK;
    // Only the idle line reports conflicts; while another kind of line is up, the flag stays
    // false.
    return {Kind::idle, text, std::nullopt, in.workspaceHasConflict};
}

QString ActivityTexts::staleWorkspaces(const QStringList& names)
{
    QString listed = names.join(QString());
    // From two names on, the last is set off by "and": a, b, c reads "a, b and c".
    if (names.size() > 1)
        listed = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
    return (names.size() == 1 ? QStringLiteral("Workspace ") : QStringLiteral("Workspaces ")) + listed
           + (names.size() == 1 ? QStringLiteral(" is stale") : QStringLiteral(" are stale"));
}

QString ActivityTexts::conflictsHelpFor(const QString& workspace, const QStringList& files)
{
    if (workspace.isEmpty())
        return conflictsHelp;
    constexpr qsizetype shown = 5;
    QString named = files.mid(0, shown).join(QStringLiteral(", "));
    // Seven files give the first five and " and 2 more"; exactly five give no such ending.
    if (files.size() > shown)
        named += QStringLiteral(" and ") + QString::number(files.size() - shown) + QStringLiteral(" more");
    return QStringLiteral("The working copy of workspace ") + workspace + QStringLiteral(" has conflicts")
           + (named.isEmpty() ? QString() : QStringLiteral(" in ") + named)
           + QStringLiteral(" \u2014 click to resolve");
}

FailureText failureText(const QString& message)
{
    // The gateway's form: "jj <command> failed (<exit code>): <what jj wrote>". A command can hold
    // the same words (a bookmark name, a message), so the split that leaves jj's "Error: " first wins.
    static const QRegularExpression failed(QStringLiteral(" failed \\((-?\\d+)\\): "));
    if (!message.startsWith(QLatin1String("jj ")))
        return {message.trimmed(), {}};
    std::optional<QRegularExpressionMatch> chosen;
    // The first match is kept as a fallback, and a later one replaces it only when "Error:"
    // follows. In "jj describe -m x failed (1): y failed (2): Error: z" the second match wins,
    // giving reason "z" and a command ending in "y failed (2)".
    for (auto it = failed.globalMatch(message); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!chosen)
            chosen = match;
        if (message.mid(match.capturedEnd()).startsWith(QLatin1String("Error:"))) {
            chosen = match;
            break;
        }
    }
    if (!chosen)
        return {message.trimmed(), {}};
    QString reason = message.mid(chosen->capturedEnd()).trimmed();
    // The 7 characters removed are "Error: " with its space; later "Error: " lines stay in the
    // reason.
    if (reason.startsWith(QLatin1String("Error: ")))
        reason.remove(0, 7);
    const QString command = message.left(chosen->capturedStart()) + QStringLiteral(" failed (") + chosen->captured(1)
                            + u')';
    // When jj wrote nothing, the command takes the place of the reason, so the headline still has
    // text.
    if (reason.isEmpty())
        return {command, {}};
    return {reason, command};
}

QString FailureText::headline() const
{
    return reason.section(u'\n', 0, 0).trimmed();
}

QString FailureText::details() const
{
    return command.isEmpty() ? reason : reason + QStringLiteral("\n\n") + command;
}

std::optional<QString> activitySecondLine(const ActivityInputs& in)
{
    // This looks only at the fetch, so its progress can stand under a main line that shows an
    // error.
    if (in.fetchInFlight && in.fetchStatus && !in.fetchStatus->isEmpty())
        return in.fetchStatus;
    return std::nullopt;
}

QString fetchText(const std::optional<QDateTime>& startedAt, const QDateTime& now)
{
    if (!startedAt)
        return ActivityTexts::fetching;
    // Whole seconds, truncated; a start in the future reads 0.
    const qint64 elapsed = std::max<qint64>(0, startedAt->msecsTo(now) / 1000);
    return ActivityTexts::fetching + QStringLiteral(" %1s").arg(elapsed);
}

// Tries the whole message first, then the longest cut at a sentence, then the longest cut at a
// word, and last the start of the first word.
QString errorLineText(const QString& message, const std::function<int(const QString&)>& width, int lineWidth,
                      int maxLines)
{
    // Line breaks and runs of spaces become single spaces, so lines are broken by width alone.
    const QStringList words = message.simplified().split(u' ', Qt::SkipEmptyParts);
    // The first `count` words laid into lines, followed by "…" when words are left out; empty
    // when that needs more lines than there are.
    const auto layout = [&](qsizetype count) -> QString {
        QStringList pieces = words.mid(0, count);
        // The "…" is a piece of its own: it takes a space before it and may wrap onto a new line.
        if (count < words.size())
            pieces.append(ActivityTexts::more);
        QStringList lines;
        for (const QString& piece : pieces) {
            if (!lines.isEmpty() && width(lines.last() + u' ' + piece) <= lineWidth)
                lines.last() += u' ' + piece;
            else if (width(piece) <= lineWidth)
                lines.append(piece);
            else
                return {};
        }
        // An empty result means "does not fit", which is clear because any laid-out word leaves
        // text.
        return lines.size() <= maxLines ? lines.join(u'\n') : QString();
    };
    // A message without words returns here, so words.first() below has a word to take.
    if (const QString whole = layout(words.size()); !whole.isEmpty() || words.isEmpty())
        return whole;
    // Counting down finds the longest cut first. For "One two. Three four five" the sentence pass
    // tries only "One two. …"; if that fails, the word pass starts at "One two. Three four …".
    for (const bool bySentence : {true, false})
        for (qsizetype count = words.size() - 1; count > 0; --count)
            if (!bySentence || endsSentence(words[count - 1]))
                if (const QString cut = layout(count); !cut.isEmpty())
                    return cut;
    // One word wider than the line (a long path): its start.
    QString start = words.first();
    // Also reached when the first word fits but leaves no room for a separate "…". Here the mark
    // is joined to the word, and if nothing fits beside it, it stands alone.
    while (!start.isEmpty() && width(start + ActivityTexts::more) > lineWidth)
        start.chop(1);
    return start + ActivityTexts::more;
}

} // namespace kelvo
