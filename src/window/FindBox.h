// The find box: a small modeless dialog of the log window's, opened with
// Ctrl+F (or from the settings menu), that finds a text among the log
// lines: the text, whether case matters, up or down.  While the window
// follows its newest line a search runs up from the newest line.  Enter and F3 find
// the next match in the direction chosen, Shift+F3 the one in the other
// direction; the line found is selected alone and scrolled into view, and
// a search that passes the end of the lines goes on from the other end
// and says so.  Lines keep arriving while the box is open.
//
// The box belongs to the log window's thread and is destroyed with the
// window.  The player's message loop does not know it, so its controls
// take its keys themselves (SmallBox.h).
#pragma once

#include <windows.h>

// The box's caption and its controls, as a user (or a test) finds them.
inline constexpr wchar_t FindBoxCaption[] = L"Find";
const int FindTextControl = 1001;
const int MatchCaseControl = 1002;
const int FindUpControl = 1003;
const int FindDownControl = 1004;
const int FindStatusControl = 1005;

// Opens the box, or brings it forward with its text selected.
void OpenFindBox(HWND logWindow);
// F3 in the log window: finds again in the box's direction, or in the
// other one when `reverse`; opens the box when there is no text yet.
void FindAgain(HWND logWindow, bool reverse);
// The box, or null.
HWND FindBoxHandle();

// A new run: the box opens beside the log window again, wherever the
// reader had moved it before.
void ForgetFindBoxPlace();

// The window is closed from another thread: the box's procedure is taken
// from it, so nothing of ours runs when the window's thread destroys it.
void LetGoOfFindBox();
