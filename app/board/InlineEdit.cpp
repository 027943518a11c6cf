/*
 * Tracks one edit from begin() to submit() or cancel(), with open_ deciding whether focus changes
 * and submissions still count.
 */
#include "app/board/InlineEdit.h"

namespace kelvo {

void InlineEdit::begin(const QString& text)
{
    draft_ = text;
    open_ = true;
    didFocus_ = false;
    unsaved_ = false;
}

void InlineEdit::setDraft(const QString& text)
{
    draft_ = text;
}

void InlineEdit::focusGained()
{
    if (open_) {
        didFocus_ = true;
        unsaved_ = false;
    }
}

std::optional<QString> InlineEdit::focusLost(FocusLoss loss, const QString& current)
{
    if (!open_ || !didFocus_)
        return std::nullopt;
    if (loss == FocusLoss::elsewhere) {
        unsaved_ = true;
        return std::nullopt;
    }
    return submit(current);
}

std::optional<QString> InlineEdit::submit(const QString& current)
{
    if (!open_)
        return std::nullopt;
    // Closed before the draft is judged, so a focus loss that follows Return reports nothing
    // twice. With `current` "main", a draft of " main " closes the field and yields none.
    open_ = false;
    unsaved_ = false;
    const QString trimmed = draft_.trimmed();
    if (trimmed.isEmpty() || trimmed == current)
        return std::nullopt;
    return trimmed;
}

void InlineEdit::cancel()
{
    open_ = false;
    unsaved_ = false;
}

} // namespace kelvo
