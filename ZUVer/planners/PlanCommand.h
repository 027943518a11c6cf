#pragma once

#include <QString>
#include <QStringList>

namespace kelvo {

// "jj " and the arguments joined by single spaces, each argument that holds "(" wrapped in single
// quotes and nothing escaped: the command line a preview shows.
QString planCommandLine(const QStringList& arguments);

// The revset with which a step names planned commits: only the ones that are still visible.
// A step's command records the working copy when it starts, and a commit ID read before that
// may by then name a hidden commit, which jj would bring back as a divergent copy; guarded like
// this the step names nothing and the verification reports it.
// "commit_id(a) & ::visible_heads()", "(commit_id(a) | commit_id(b)) & ::visible_heads()".
QString visibleCommitsArgument(const QStringList& commitIDs);

// Throws JJError::UnsafeOperation with the sentence.
[[noreturn]] void refuse(const QString& sentence);

} // namespace kelvo
