// The log window: a top-level list box that shows every recorded call as
// time-stamped lines, and the line sink through which all lines go.
#pragma once

#include <windows.h>

// Where the log window stands, in screen pixels.  Applied when the window
// is created, captured when it is destroyed, loaded and saved with the
// settings.
struct LogWindowPlacementValues {
    int iShowCmd;
    int xMaxPosition;
    int yMaxPosition;
    int xNormalPosition;
    int yNormalPosition;
    int cxNormalPosition;
    int cyNormalPosition;
};

extern LogWindowPlacementValues LogWindowPlacement;

// The list box itself; null while there is no window.  Main thread only.
extern HWND LogWindowHandle;
// The list box's own window procedure, to which LogWindowProc passes on.
extern WNDPROC ListBoxClassProc;
// Log lines in the list, not counting the blank item below them.
extern unsigned int LogLineCount;
// True while the settings menu is open from the window.
extern bool SettingsMenuOpen;

const unsigned int MaxLogLines = 10000;

// Creates the window with the placement in LogWindowPlacement; 1 on
// success, 0 when the window could not be created.  Main thread.
int CreateLogWindow(const char *title);

// Appends one line, behind the time of day; 1 when the line was handed to
// the window, 0 when there is none.  Any thread; never waits for the
// window's thread.
int AddLogLine(const char *text);

// Captures the placement and destroys the window; 1 when a window was
// destroyed, 0 when there was none.  Main thread.
int DestroyLogWindow();

LRESULT CALLBACK LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
