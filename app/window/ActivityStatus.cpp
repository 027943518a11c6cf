#include "app/window/ActivityStatus.h"

#include <QStringList>

namespace kelvo {

ActivityLine activityLine(const ActivityInputs& in)
{
    using Kind = ActivityLine::Kind;
    const std::pair<const std::optional<QString>*, ActivityError> errors[] = {
        {&in.undoError, ActivityError::undo},   {&in.mutationError, ActivityError::mutation},
        {&in.pushError, ActivityError::push},   {&in.fetchError, ActivityError::fetch},
        {&in.errorMessage, ActivityError::loading},
    };
    for (const auto& [message, which] : errors) {
        if (*message)
            return {Kind::error, **message, which, false};
    }
    if (in.fetchInFlight)
        return {Kind::fetch, ActivityTexts::fetching, std::nullopt, false};
    if (!in.pushInFlight.empty()) {
        QStringList names(in.pushInFlight.begin(), in.pushInFlight.end());
        return {Kind::busy, QStringLiteral("Pushing ") + names.join(QStringLiteral(", ")) + QStringLiteral("\u2026"),
                std::nullopt, false};
    }
    if (in.undoInFlight)
        return {Kind::busy, ActivityTexts::undoing, std::nullopt, false};
    if (in.isMutating)
        return {Kind::busy, in.mutationLabel.value_or(ActivityTexts::working), std::nullopt, false};
    if (in.toastMessage)
        return {Kind::toast, *in.toastMessage, std::nullopt, false};
    if (in.behindTrunk)
        return {Kind::attention, ActivityTexts::olderBase, std::nullopt, false};
    const QString text = in.workingCopyShortID ? QStringLiteral("@ ") + *in.workingCopyShortID : ActivityTexts::jjOK;
    return {Kind::idle, text, std::nullopt, in.workspaceHasConflict};
}

std::optional<QString> activitySecondLine(const ActivityInputs& in)
{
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

} // namespace kelvo
