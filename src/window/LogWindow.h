// The log window: a top-level list box that shows every recorded call as
// time-stamped lines.  The lines come from the line sink (LineSink.h),
// which the window opens when it is created.
#pragma once

#include "LogWindowPlacement.h"

#include <windows.h>

// The list box itself; null while there is no window.  Main thread only.
extern HWND LogWindowHandle;
// The list box's own window procedure, to which LogWindowProc passes on.
extern WNDPROC ListBoxClassProc;
// Log lines in the list, not counting the blank item below them.
extern unsigned int LogLineCount;
// True while the settings menu is open from the window.
extern bool SettingsMenuOpen;

const unsigned int MaxLogLines = 10000;

// The two messages on which the window takes lines from the sink and
// catches the screen up: the wake-up (the sink's, when a line comes from
// another thread and no visit is due, or the window's own, when a visit is
// overdue), and the tick of the timer that brings the window's visits,
// which the system makes only once the player's posted messages are
// handled.
const UINT WM_LOG_WAKE = WM_APP + 0x4C;
const UINT_PTR ResumeTimerId = 0x4C4C;

// Creates the window, owned by `instance` and captioned `title`, with the
// placement in LogWindowPlacement, and starts from an empty list; 1 on
// success, 0 when the window could not be created.  The calling thread
// owns the window and shows every line.
int CreateLogWindow(HINSTANCE instance, const wchar_t *title);
// The same with a UTF-8 title.
int CreateLogWindow(HINSTANCE instance, const char *title);

// Captures the placement and destroys the window; 1 when a window was
// destroyed, 0 when there was none.  On another thread than the window's,
// the window is handed back its own procedure and closed by its thread.
int DestroyLogWindow();

// Takes the window down without capturing its placement, for a plug-in
// that is unloaded without Quit.  Any thread.
void AbandonLogWindow();

// Empties the list: the blank item stays, LogLineCount is 0, and the next
// line goes in first, followed as in a new window.  The log file is left
// as it is.  Window's thread.
void ClearLogLines();

// Selects the log line alone and scrolls it fully into view: the line a
// find found.  Window's thread.
void SelectFoundLine(unsigned int index);

LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
