#pragma once

#include "feature/commands/RepoCommand.h"
#include "feature/commands/RepoCommandResult.h"

namespace kelvo {

// The one way a repository window changes its repository: every user action is one command,
// answered by one result. The call blocks while the command waits for the repository's command
// gate and while jj runs, so a window makes it off the GUI thread. A failure is thrown (the
// gateway's, GitHub's or the settings store's own error), never returned as a result. A window's
// tests stand in an implementation of their own.
class RepoCommanding {
public:
    virtual ~RepoCommanding() = default;

    virtual RepoCommandResult execute(const RepoCommand& command) = 0;
};

} // namespace kelvo
