#include "app/diff/DiffPageReserve.h"

#include "app/diff/DiffPageGraphics.h"
#include "app/diff/DiffPageView.h"
#include "app/diff/DiffPages.h"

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

void DiffPageReserve::prepareOnceLoaded()
{
    DiffPages::whenLoaded(this, [this] { prepareStep(0); });
}

void DiffPageReserve::prepareStep(int step)
{
    // A view is kept already (a column gave one back meanwhile), or the window is closing.
    if (widget_ || !holder_)
        return;
    switch (step) {
    case 0: DiffPageGraphics::startForPage(); break;
    case 1: DiffPages::startEngine(); break;
    default: prepare(); return;
    }
    // What came in meanwhile (a click, a key, a frame) is handled before the next step.
    QTimer::singleShot(0, this, [this, step] { prepareStep(step + 1); });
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
