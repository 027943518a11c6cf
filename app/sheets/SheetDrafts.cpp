/*
 * Stores and finds drafts by the pair of kind and target, so one target can hold a draft of each
 * kind; keeping again overwrites.
 */
#include "app/sheets/SheetDrafts.h"

namespace kelvo {

std::optional<SheetDrafts::Draft> SheetDrafts::draft(Kind kind, const QString& target) const
{
    const auto found = drafts_.find({kind, target});
    if (found == drafts_.end())
        return std::nullopt;
    return found->second;
}

void SheetDrafts::keep(Kind kind, const QString& target, const Draft& draft)
{
    drafts_[{kind, target}] = draft;
}

void SheetDrafts::drop(Kind kind, const QString& target)
{
    drafts_.erase({kind, target});
}

} // namespace kelvo
