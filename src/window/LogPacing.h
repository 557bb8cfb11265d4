// The pacing of the log window's visits (LogPacing.cpp): the lines that
// wait in the sink come in, and the screen catches up with the list, at
// visits of the window's own, which take the window's thread (the
// player's) in proportion to what they cost.  Window's thread.
#pragma once

#include <windows.h>

// The two messages on which the window takes lines from the sink and
// catches the screen up: the wake-up (the sink's, when a line comes and no
// visit is due, or the window's own, when a visit is overdue), and the tick of the timer that brings the window's visits,
// which the system makes only once the player's posted messages are
// handled.
const UINT WM_LOG_WAKE = WM_APP + 0x4C;
const UINT_PTR ResumeTimerId = 0x4C4C;
// Sent as WM_LOG_WAKE's wParam on the window's thread by a reader of the
// list (a test): every line that waits goes in now, whatever the pace.
const WPARAM LogCatchUpNow = 2;

// A new window: no visit is due, nothing waits, the window is not paused.
void ResetPacing();

// The resume timer's tick: a visit.
void Visit(HWND window);
// A WM_LOG_WAKE.
void OnWake(HWND window, WPARAM kind);
void StopResumeTimer(HWND window);

// The watch that looks, a few times a second on a thread of the system's
// pool, whether a visit is overdue, and then wakes `window`.  Stopped, no
// watch runs any more (any thread).
void StartVisitWatch(HWND window);
void StopVisitWatch();

// True while a visit hands lines to the list.
bool InDelivery();
// Lines went into the list: a visit of the window's own catches the screen
// up, unless one is under way.
void NoteLinesShown(HWND window);

// Pauses the window, or resumes it (PauseCommand, the Pause key; End
// resumes too).  While paused the list does not change at all, whatever
// is written: the lines wait in the sink's queue, and the log file gets
// them at once.  Resumed, the waiting lines come in, and the window
// follows the newest line again, unless the reader holds a place of their
// own: that stays (End follows).  Window's thread.
void PauseLogWindow(bool paused);
