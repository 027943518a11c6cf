#pragma once

#include "ZUVer/diffeditor/DiffEditorProtocol.h"

#include <QString>

namespace kelvo::DiffEditorProtocol {

// The work of the companion KelvoDiffApply, as jj's diff editor: rewrites `rightDirectory` so
// that every file keeps exactly the selected hunks of its change from `leftDirectory`, and every
// other change (unlisted files, unselected hunks, mode changes) comes back to the left side.
// jj's own instruction file at the top of the right directory is left alone.
//
// A hunk is kept only when the selection carries the hunks the application parsed and they
// still describe the change: their old sides match the left file and their new sides the right
// file at the positions their headers give, and the lines between them are the same on both
// sides. Otherwise it throws Error before anything is written, so the directories stay as they
// were and jj, seeing the failure, changes nothing.
void applySelection(const HunkSelection& selection, const QString& leftDirectory,
                    const QString& rightDirectory);

// The instruction file that jj writes into the right directory.
inline constexpr char instructionsFileName[] = "JJ-INSTRUCTIONS";

} // namespace kelvo::DiffEditorProtocol
