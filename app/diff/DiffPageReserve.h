#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace kelvo {

class DiffPageView;

// The web diff view of one repository window, kept ready while no diff column shows it. The first
// diff view of a process starts the web engine, which holds the window's thread for a few hundred
// milliseconds (more on a busy machine) in one call that cannot be cut, most of it waiting for the
// engine's first helper process to come up: the window has it start beside a long first read,
// while it shows that it is loading, and makes the view after the board's frame; otherwise a diff
// column asks for it when none is kept, saying meanwhile that the diff is coming. A column takes
// the view when it opens and gives it back when it closes, so that showing a diff never waits for
// the page again.
class DiffPageReserve : public QObject {
    Q_OBJECT

public:
    // `holder` keeps the view, hidden, while no column shows it; it is the window, so that the view
    // never leaves its top-level window.
    explicit DiffPageReserve(QWidget* holder);
    ~DiffPageReserve() override;

    // How far a preparation goes: the web engine only, or on to the view.
    enum class Until { engine, view };

    // Makes a view and starts loading its page, unless one is kept already. The web engine's
    // module is waited for here when it is still loading.
    void prepare();
    // Prepares a view once the web engine's module has loaded, which this starts when it has not
    // (the window's thread does not wait for the module here), from the turn after the holder's
    // next frame has gone out (or after frameWaitMs when no frame comes), so that what the window
    // shows now reaches the screen before the engine holds its thread. The view is made in steps,
    // each in a turn of the window's event loop of its own (the page's graphics, the web engine,
    // the view), so that clicks and keys are answered between them. With `mayStartEngine`, the
    // web engine is started only if it says so when that step comes: otherwise the preparation
    // stops before it (the module loaded, nothing more) until it is asked for again. Without it (a
    // column that waits for the view), the engine starts whatever an earlier ask said. Until
    // engine, the preparation ends once the engine has started: the view's page loads in a
    // process of the engine's that takes the processor for a second or so, which a window leaves
    // until its first read is done. An ask for the view meanwhile takes the preparation on to it.
    void prepareAfterFrame(std::function<bool()> mayStartEngine = {}, Until until = Until::view);
    // A preparation is under way (waiting for a frame, for the module, or between its steps).
    bool isPreparing() const { return waitingForFrame_ || running_; }
    bool hasPreparedView() const { return !widget_.isNull(); }
    DiffPageView* preparedView() const;
    // The kept view (a new one when none is kept), moved into `parent`, which owns it from then on;
    // nothing when the web engine's module could not be loaded (DiffPages::loadError()).
    DiffPageView* take(QWidget* parent);
    // Keeps `view` for the next column that opens (one is kept; another is let go).
    void giveBack(DiffPageView* view);
    // The window is closing: nothing is kept any more, and views given back go with their columns.
    void release();

    static constexpr int frameWaitMs = 150;

signals:
    // A preparation came to its end: a view is kept now, or none could be made (take() then
    // gives nothing, and DiffPages::loadError() says why).
    void prepared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startAfterFrame();
    void prepareStep(int step);
    void finish();

    QPointer<QWidget> holder_;
    // The kept view and its widget, which tells whether it still exists.
    DiffPageView* view_ = nullptr;
    QPointer<QWidget> widget_;
    bool waitingForFrame_ = false;
    bool running_ = false;
    // Whether the engine may start in this preparation: a column's ask always lets it.
    bool engineAsked_ = false;
    // The preparation under way ends with the engine's start.
    bool engineOnly_ = false;
    std::function<bool()> mayStartEngine_;
};

} // namespace kelvo
