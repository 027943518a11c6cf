#pragma once

#include <QString>

#include <functional>

namespace kelvo {

// "<base>.unreadable-<UTC time>", with "-2", "-3"... added while `taken` says the name is in use: the
// one naming of whatever unreadable data is kept aside, be it a file or a preferences key.
QString unreadableAsideName(const QString& base, const std::function<bool(const QString&)>& taken);

// Moves an unreadable file aside to "<path>.unreadable-<UTC time>" (with a counter when that exists)
// and says so on standard error. Returns the new path, or an empty string when the move failed.
QString moveUnreadableFileAside(const QString& path, const QString& why);

} // namespace kelvo
