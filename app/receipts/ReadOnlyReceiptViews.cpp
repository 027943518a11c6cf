/*
 * Turns a plan into receipt items in the style fixed at construction, replacing them on each
 * setPlan without keeping the plan itself.
 */
#include "app/receipts/ReadOnlyReceiptViews.h"

namespace kelvo {

CoordinatedRoutingPreviewView::CoordinatedRoutingPreviewView(const CoordinatedFeatureRoutingPlan& plan,
                                                             QWidget* parent, ReceiptLine::Style style)
    : ReceiptItemsView(parent, 8), style_(style)
{
    setPlan(plan);
}

void CoordinatedRoutingPreviewView::setPlan(const CoordinatedFeatureRoutingPlan& plan)
{
    setItems(receiptTexts::coordinatedRoutingPreview(plan, style_));
}

} // namespace kelvo
