#include "app/diffpage/WebDiffView.h"

// What Kelvo looks up when it loads this library (DiffPages).
extern "C" Q_DECL_EXPORT kelvo::DiffPageView* kelvoMakeDiffPageView(QWidget* parent)
{
    return kelvo::WebDiffView::make(parent);
}
