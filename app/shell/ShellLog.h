#pragma once

#include <QString>

class QObject;

namespace kelvo {

// The shell's two kinds of lines on standard error, each written in one piece:
// "[launcher] ..." traces how opens are routed and windows come and go, so that a start that
// opened the wrong thing can be followed afterwards; "kelvo: ..." tells the user who started
// Kelvo from a terminal why something they asked for was not opened.
namespace ShellLog {

void launcher(const QString& text);
void error(const QString& text);

// How the lines name a window: its address, the same text for one window object as long as it lives.
QString identity(const QObject* window);

} // namespace ShellLog

} // namespace kelvo
