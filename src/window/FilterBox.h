// The filter box: a small modeless dialog of the log window's, opened with
// Ctrl+L (or "Filter..." in the settings menu), with a line of terms (see
// LogFilter.h), "Show", which sets the filter, and "Clear", which takes it
// away; either shows at once the newest lines that pass.  Escape closes it.
//
// Like the find box it belongs to the log window's thread and is destroyed
// with the window; its controls take its keys themselves (SmallBox.h).
#pragma once

#include <windows.h>

// The box's caption and its controls, as a user (or a test) finds them.
inline constexpr wchar_t FilterBoxCaption[] = L"Filter";
const int FilterTextControl = 1101;
const int FilterClearControl = 1102;

// Opens the box with the filter in force, or brings it forward.
void OpenFilterBox(HWND logWindow);
HWND FilterBoxHandle();

// A new run: the box opens beside the log window again.
void ForgetFilterBoxPlace();
// The window is closed from another thread (LetGoOfFindBox).
void LetGoOfFilterBox();
