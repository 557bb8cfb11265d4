// The log window: a top-level list box that shows every recorded call as
// time-stamped lines.  The lines come from the line sink (LineSink.h),
// which the window opens when it is created.
#pragma once

#include "LogList.h"
#include "LogWindowPlacement.h"

#include <windows.h>

// True while the settings menu is open from the window.
extern bool SettingsMenuOpen;

// The two messages on which the window takes lines from the sink and
// catches the screen up: the wake-up (the sink's, when a line comes from
// another thread and no visit is due, or the window's own, when a visit is
// overdue), and the tick of the timer that brings the window's visits,
// which the system makes only once the player's posted messages are
// handled.
const UINT WM_LOG_WAKE = WM_APP + 0x4C;
// Sent as WM_LOG_WAKE's wParam on the window's thread by a reader of the
// list (a test): every line that waits goes in now, whatever the pace.
const WPARAM LogCatchUpNow = 2;
const UINT_PTR ResumeTimerId = 0x4C4C;
// The tick that keeps the caption's count of new lines up to date while
// the window is paused or holds the reader's place.
const UINT_PTR CaptionTimerId = 0x4C4D;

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

// Pauses the window, or resumes it (PauseCommand, the Pause key; End
// resumes too).  While paused the list does not change at all, whatever
// is written: the lines wait in the sink's queue, and the log file gets
// them at once.  Resumed, the waiting lines come in and the window follows
// the newest line again.  Window's thread.
void PauseLogWindow(bool paused);
bool LogWindowPaused();

// A prefix switch was flipped: every line the list holds is shown again in
// the prefix's new form, the selection and the view kept.  Window's thread.
void ShowLinesInCurrentForm();

LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
