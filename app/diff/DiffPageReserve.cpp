#include "app/diff/DiffPageReserve.h"

#include "app/diff/DiffPageView.h"
#include "app/diff/DiffPages.h"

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
    DiffPages::whenLoaded(this, [this] { prepare(); });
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
