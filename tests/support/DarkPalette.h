#pragma once

#include <QPalette>

namespace kelvo::test {

// The dark scheme every widget test renders its dark screenshots with, as a desktop would hand it
// to the application: every role the views read is set, so that no light default shows through.
QPalette darkPalette();

} // namespace kelvo::test
