// What the log window and the line sink tell each other.  AddLogLine
// itself is declared in LogWindow.h.
#pragma once

#include <windows.h>

// Posted to the log window when lines from other threads wait for it.
const UINT WM_DRAIN_LOG_LINES = WM_APP + 0x4C;
// The timer that resumes a drain which stopped to let other messages in.
const UINT_PTR DrainTimerId = 0x4C4C;

// Lines may now go to the window, which belongs to the calling thread.
void OpenLineSink(HWND window);
// No line goes to the window from now on; waiting lines are dropped.
void CloseLineSink();
// On the window's thread: moves waiting lines into the list for a few
// milliseconds at most, then leaves the rest to a timer.
void DrainPendingLines(HWND window);

// On the window's thread: puts one composed line into the list.
void InsertLogLine(const char *line);
