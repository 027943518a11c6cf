#include "app/diffpage/DiffPageGuard.h"
#include "app/diffpage/WebDiffView.h"

// What Kelvo looks up when it loads this library (DiffPages).
extern "C" Q_DECL_EXPORT kelvo::DiffPageView* kelvoMakeDiffPageView(QWidget* parent)
{
    return kelvo::WebDiffView::make(parent);
}

// Starts the web engine (its shared profile) without making a page, so that a window can prepare
// its page in steps.
extern "C" Q_DECL_EXPORT void kelvoStartDiffPageEngine()
{
    kelvo::DiffWebPage::sharedProfile();
}
