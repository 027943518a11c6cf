#pragma once

#include <QFuture>
#include <QUrl>

namespace kelvo::DesktopLinks {

// Hands a web address (http or https only) to the desktop's opener, xdg-open, and answers whether
// it took it: true once xdg-open exits with status 0. QDesktopServices answers true as soon as
// xdg-open has started, even when it then finds no browser (it exits 3, "no method available"),
// so a page that never opened would go unsaid. The wait runs on a thread of its own and is never
// cut short, not even by a quit: xdg-open may stay until the browser it started closes.
QFuture<bool> open(const QUrl& url);

} // namespace kelvo::DesktopLinks
