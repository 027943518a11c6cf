#pragma once

#include <QFontMetrics>
#include <QString>

namespace kelvo {

// `text` as it fits in `width` pixels of `metrics`: whole when it fits; otherwise cut with "…" where
// a word or a part of a name or an ID ends (a space, "/", "-", "_", ".", "@" or ":"), when such a
// place keeps at least half of what a cut anywhere would keep, and anywhere otherwise. Right
// eliding keeps the start ("Local stacks have an older…"); middle eliding keeps both ends
// ("feature/…/normalization"). Whoever shows a cut text shows the whole of it in a tooltip.
QString elideAtBoundary(const QFontMetrics& metrics, const QString& text, int width,
                        Qt::TextElideMode mode = Qt::ElideRight);

} // namespace kelvo
