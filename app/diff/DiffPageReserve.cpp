#include "app/diff/DiffPageReserve.h"

#include "app/diff/WebDiffView.h"

namespace kelvo {

DiffPageReserve::DiffPageReserve(QWidget* holder)
    : QObject(holder)
    , holder_(holder)
{
}

DiffPageReserve::~DiffPageReserve() = default;

WebDiffView* DiffPageReserve::preparedView() const
{
    return view_;
}

void DiffPageReserve::prepare()
{
    if (view_ || !holder_)
        return;
    view_ = new WebDiffView(holder_);
    view_->hide();
}

WebDiffView* DiffPageReserve::take(QWidget* parent)
{
    WebDiffView* view = view_;
    view_.clear();
    if (!view)
        return new WebDiffView(parent);
    // A new parent hides a widget; the column's own layout decides from here.
    view->setParent(parent);
    view->show();
    return view;
}

void DiffPageReserve::giveBack(WebDiffView* view)
{
    if (!view || !holder_ || view_)
        return;
    view->hide();
    view->setParent(holder_);
    view_ = view;
}

void DiffPageReserve::release()
{
    holder_.clear();
}

} // namespace kelvo
