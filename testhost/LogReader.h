// Reading the plug-in's log window back: finding it among this process's
// top-level windows and taking its items out, and the time-of-day prefix
// that every log line carries ("HH:MM:SS" and three blanks).
#pragma once

#include "MessagePump.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testhost {

const size_t TimePrefixLength = 11;

// True when the line begins with a valid time of day (00:00:00 to
// 23:59:59) followed by three blanks.
bool HasTimePrefix(const std::string &line);

// The line without its first eleven characters; a line too short for a
// prefix comes back unchanged, so that a comparison shows it.
std::string StripTimePrefix(const std::string &line);

// The top-level list box of this process whose caption is the given UTF-8
// text (compared without regard to case, as the system compares
// captions), alone or followed by " - " and the window's state; null when
// there is none.
HWND FindLogWindow(const std::string &caption);

// The log window's lines go into its list at the window's own visits, at
// a pace of its own: this message, sent on the window's thread, has it
// bring in every line that waits at once (the window's WM_LOG_WAKE with
// its LogCatchUpNow).  Other windows ignore it.
const UINT LogWakeMessage = WM_APP + 0x4C;
const WPARAM LogCatchUpNow = 2;
// Sends it when the window is the calling thread's.
void CatchUpLogWindow(HWND window);

// Every item of a list box, in order, in UTF-8.
std::vector<std::string> ReadListBox(HWND listBox);

// The window's caption, exactly as it is spelled, in UTF-8.
std::string WindowCaption(HWND window);

} // namespace testhost
