// The log window: a top-level list box that shows every recorded call as
// time-stamped lines.  The lines come from the line sink (LineSink.h),
// which the window opens when it is created.  What the rest of the
// plug-in asks of the window besides its life is in the headers below:
// clearing the list and showing it in a new form (LogLines.h), pausing
// (LogPacing.h, ReaderPlace.h), the settings menu being open
// (ReaderInput.h).
#pragma once

#include "LogCaption.h"
#include "LogLines.h"
#include "LogList.h"
#include "LogPacing.h"
#include "LogWindowPlacement.h"
#include "ReaderInput.h"

#include <windows.h>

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

LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
