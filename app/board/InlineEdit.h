#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// The state of one in-place text field (a bookmark rename, a routing pattern). It commits on
// Return or when the user deliberately moves focus to another control of the window. Focus taken
// by another window, a dialog or a menu, or the column being rebuilt, never commits a half-typed
// text: the field stays open with its draft, marked unsaved, until the user comes back to it.
class InlineEdit {
public:
    // Why the field lost keyboard focus.
    enum class FocusLoss {
        // Tab, a click on another control of the same window.
        insideWindow,
        // Another window became active, a dialog opened, a menu popped up.
        elsewhere,
    };

    bool isOpen() const { return open_; }
    const QString& draft() const { return draft_; }
    // The field holds text that was neither committed nor cancelled after it lost focus.
    bool isUnsaved() const { return unsaved_; }

    // Opens the field with `text`; a field already open is replaced.
    void begin(const QString& text);
    void setDraft(const QString& text);
    void focusGained();
    // The trimmed draft to report when the focus moved inside the window after the field had
    // focus; none otherwise (the draft then stays, unsaved).
    std::optional<QString> focusLost(FocusLoss loss, const QString& current);
    // Return: closes the field; the trimmed draft when it is not empty and differs from `current`.
    std::optional<QString> submit(const QString& current);
    // Escape: closes the field without a report. The draft keeps its text.
    void cancel();

private:
    bool open_ = false;
    bool didFocus_ = false;
    bool unsaved_ = false;
    QString draft_;
};

} // namespace kelvo
