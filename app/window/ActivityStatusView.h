#pragma once

#include "app/window/ActivityStatus.h"

#include <QFrame>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace kelvo {

// The status area in the middle of the toolbar: one line for the most pressing state (an error, a
// running fetch, push, undo or command, a notice, the older-base prompt, or all quiet), and under it
// the running fetch's latest progress line. It reads what its owner hands it and acts only through
// the owner's callbacks.
class ActivityStatusView : public QFrame {
    Q_OBJECT

public:
    struct Callbacks {
        // Clears the error that supplied the shown message.
        std::function<void(ActivityError)> clearError;
        // The notice's time is up: clear it if it is still this text.
        std::function<void(const QString&)> expireToast;
        // The user has read the notice of an action done only in part.
        std::function<void()> dismissPartialNotice;
        // Finish what an interrupted Undo, restore or workspace update left.
        std::function<void()> finishInterrupted;
        std::function<void()> rebaseLocalStacks;
        std::function<void()> resolveConflict;
        // Bring the stale workspaces up to date, keeping their typed files.
        std::function<void()> bringUpStale;
    };

    static constexpr int toastMilliseconds = 3000;
    // An error takes up to two lines of this width; the rest of it is in its details.
    static constexpr int errorLineWidth = 420;
    static constexpr int errorLines = 2;
    // A notice of an action done only in part may take one line more before its details.
    static constexpr int partialLines = 3;

    explicit ActivityStatusView(Callbacks callbacks, QWidget* parent = nullptr);

    void setInputs(const ActivityInputs& inputs);
    const ActivityLine& line() const { return line_; }
    // The main line's text as shown (with the fetch counter).
    QString mainText() const;
    QString secondText() const;
    bool isErrorPopoverShown() const;
    // The whole error as the details show it.
    QString errorDetailsText() const;

    // How long a notice stays; tests shorten it.
    void setToastDuration(int milliseconds);
    // The clock the fetch counter reads; tests set it.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    QPushButton* errorButton() const { return errorButton_; }
    QPushButton* partialButton() const { return partial_; }
    QLabel* errorDetails() const { return popoverText_; }
    QPushButton* conflictsButton() const { return conflicts_; }
    QPushButton* rebaseButton() const { return rebase_; }
    QPushButton* dismissButton() const { return dismiss_; }
    QPushButton* finishButton() const { return finish_; }
    // The stale workspaces' line, and its button; hidden while none is stale.
    QLabel* staleLabel() const { return staleText_; }
    QPushButton* bringUpButton() const { return bringUp_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applySchemeColors();
    // A colour of meaning (red, orange) as it reads on this area's own background.
    QColor onPill(const QColor& color) const;
    void setIcon(ActivityLine::Kind kind);
    void toggleErrorPopover();
    void togglePartialPopover();
    void showPopoverBelow(QWidget* anchor, const QString& text);
    void dismissError();

    Callbacks callbacks_;
    ActivityInputs inputs_;
    ActivityLine line_;
    std::function<QDateTime()> clock_;
    QString shownToast_;
    std::optional<ActivityLine::Kind> iconKind_;
    QTimer* fetchTick_ = nullptr;
    QTimer* toastTimer_ = nullptr;

    QLabel* icon_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* errorButton_ = nullptr;
    QPushButton* partial_ = nullptr;
    QPushButton* conflicts_ = nullptr;
    QPushButton* rebase_ = nullptr;
    QLabel* second_ = nullptr;
    QFrame* popover_ = nullptr;
    QLabel* popoverText_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    QPushButton* finish_ = nullptr;
    QWidget* staleRow_ = nullptr;
    QLabel* staleText_ = nullptr;
    QPushButton* bringUp_ = nullptr;
};

} // namespace kelvo
