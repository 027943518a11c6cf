/*
 * Names an action by testing the three cases that carry data first and then switching over the
 * plain enum.
 */
#include "app/viewmodel/BookmarkAction.h"

namespace kelvo {

QString BookmarkAction::caseName() const
{
    if (as<ReparentToTrunk>())
        return QStringLiteral("reparentToTrunk");
    if (as<SetStrategy>())
        return QStringLiteral("setStrategy");
    if (as<ToggleTag>())
        return QStringLiteral("toggleTag");
    // The payload cases have all returned above, so the variant holds a Simple here. A new payload
    // case needs its own test before this line, or as() gives null and this dereferences it.
    switch (*as<Simple>()) {
    case Simple::rename: return QStringLiteral("rename");
    case Simple::rebase: return QStringLiteral("rebase");
    // The one name that differs from its enumerator: delete is a C++ keyword.
    case Simple::remove: return QStringLiteral("delete");
    case Simple::abandon: return QStringLiteral("abandon");
    case Simple::sync: return QStringLiteral("sync");
    case Simple::squashToSingle: return QStringLiteral("squashToSingle");
    case Simple::push: return QStringLiteral("push");
    case Simple::viewPR: return QStringLiteral("viewPR");
    case Simple::createPR: return QStringLiteral("createPR");
    case Simple::refreshPR: return QStringLiteral("refreshPR");
    case Simple::addTag: return QStringLiteral("addTag");
    case Simple::togglePinned: return QStringLiteral("togglePinned");
    case Simple::toggleColumnVisibility: return QStringLiteral("toggleColumnVisibility");
    }
    return {};
}

} // namespace kelvo
