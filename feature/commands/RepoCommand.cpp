/*
 * Derives a command's label and the kind of its error from the case it holds.
 */
#include "feature/commands/RepoCommand.h"

namespace kelvo {

QString RepoCommand::perfName() const
{
    return std::visit([](const auto& c) { return QString::fromLatin1(std::decay_t<decltype(c)>::caseName); }, value_);
}

RepoCommand::ErrorKind RepoCommand::errorKind() const
{
    if (is<Fetch>() || is<Sync>())
        return ErrorKind::fetch;
    if (is<Push>() || is<PerformPush>())
        return ErrorKind::push;
    if (is<RestoreToOp>() || is<Undo>() || is<FinishInterruptedUndo>())
        return ErrorKind::undo;
    // Any case not listed above ends here, including a newly added one.
    return ErrorKind::mutation;
}

} // namespace kelvo
