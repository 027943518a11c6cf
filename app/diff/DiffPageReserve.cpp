#include "app/diff/DiffPageReserve.h"

#include "app/diff/DiffPageView.h"
#include "app/diff/DiffPages.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace kelvo {

DiffPageReserve::DiffPageReserve(QWidget* holder)
    : QObject(holder)
    , holder_(holder)
{
}

DiffPageReserve::~DiffPageReserve() = default;

DiffPageView* DiffPageReserve::preparedView() const
{
    return widget_ ? view_ : nullptr;
}

void DiffPageReserve::prepare()
{
    if (widget_ || !holder_)
        return;
    DiffPageView* view = DiffPages::make(holder_);
    if (!view)
        return;
    view_ = view;
    widget_ = view->widget();
    widget_->hide();
}

void DiffPageReserve::prepareAfterFrame(std::function<bool()> mayStartEngine, Until until)
{
    if (!holder_)
        return;
    if (mayStartEngine)
        mayStartEngine_ = std::move(mayStartEngine);
    else
        engineAsked_ = true;
    const bool underWay = waitingForFrame_ || running_;
    if (until == Until::view)
        engineOnly_ = false;
    else if (!underWay)
        engineOnly_ = true;
    // Under way already: its next step reads what was just asked.
    if (underWay)
        return;
    if (widget_) {
        emit prepared();
        return;
    }
    if (engineOnly_ && DiffPages::engineStarted())
        return;
    waitingForFrame_ = true;
    holder_->installEventFilter(this);
    // A window that is not drawn (minimised, covered) sends no frame: the view comes all the same.
    QTimer::singleShot(frameWaitMs, this, &DiffPageReserve::startAfterFrame);
}

bool DiffPageReserve::eventFilter(QObject* watched, QEvent* event)
{
    // The window paints and flushes its frame as it handles this event; the queued call runs after.
    if (waitingForFrame_ && watched == holder_ && event->type() == QEvent::UpdateRequest)
        QMetaObject::invokeMethod(this, &DiffPageReserve::startAfterFrame, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void DiffPageReserve::startAfterFrame()
{
    if (!waitingForFrame_)
        return;
    waitingForFrame_ = false;
    if (holder_)
        holder_->removeEventFilter(this);
    running_ = true;
    DiffPages::whenLoaded(this, [this] { prepareStep(0); });
}

void DiffPageReserve::prepareStep(int step)
{
    // A view is kept already (a column gave one back meanwhile), or the window is closing.
    if (widget_ || !holder_) {
        finish();
        return;
    }
    if (step == 0) {
        if (!DiffPages::engineStarted()) {
            // The engine's start holds the window's thread in one piece: only where nobody waits
            // for the window (it says that it is loading) or where someone asked for the diff (it
            // says that the diff is coming). Otherwise the preparation rests here until it is
            // asked for again.
            if (!engineAsked_ && !(mayStartEngine_ && mayStartEngine_())) {
                running_ = false;
                return;
            }
            DiffPages::startEngine();
        }
        if (engineOnly_) {
            running_ = false;
            return;
        }
        // What came in meanwhile (a click, a key, a frame) is handled before the view is made.
        QTimer::singleShot(0, this, [this] { prepareStep(1); });
        return;
    }
    prepare();
    finish();
}

void DiffPageReserve::finish()
{
    running_ = false;
    engineAsked_ = false;
    engineOnly_ = false;
    // A closing window's column makes no page of its own.
    if (holder_)
        emit prepared();
}

DiffPageView* DiffPageReserve::take(QWidget* parent)
{
    DiffPageView* view = preparedView();
    view_ = nullptr;
    widget_.clear();
    if (!view)
        return DiffPages::make(parent);
    // A new parent hides a widget; the column's own layout decides from here.
    view->widget()->setParent(parent);
    view->widget()->show();
    return view;
}

void DiffPageReserve::giveBack(DiffPageView* view)
{
    if (!view || !holder_ || widget_)
        return;
    view->widget()->hide();
    view->widget()->setParent(holder_);
    view_ = view;
    widget_ = view->widget();
}

void DiffPageReserve::release()
{
    holder_.clear();
}

} // namespace kelvo
