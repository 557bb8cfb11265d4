// The log window's caption (LogCaption.cpp): the title, and after it
// whether the window holds the reader's place or is paused, with the count
// of lines that came since it stopped following.  Window's thread.
#pragma once

#include <windows.h>

enum WindowState { StateFollowing, StateHeld, StatePaused };

// The tick that keeps the caption's count of new lines up to date while
// the window is paused or holds the reader's place.
const UINT_PTR CaptionTimerId = 0x4C4D;

// A new window captioned `title`, following.
void StartCaption(const wchar_t *title);

// The caption says whether the window follows, holds the reader's place
// or is paused, and how many lines came since it stopped following.  A
// change of state shows at once; the count at most every quarter second
// (without `now`), kept up to date by a timer of its own while the window
// does not follow.
void UpdateCaption(HWND window, bool now = true);
// At a visit: the caption brought up to date when it shows or should show
// more than the title.
void KeepCaptionCurrent(HWND window);

// What the filter adds after the title: "filtered, 812 of 10,000 lines"
// (shown of `of`), or nothing when not `filtered`.  A filter set or
// cleared shows at once; a new count with the caption's next update, or
// at once with `now`.
void SetCaptionFilterCounts(HWND window, bool filtered, unsigned long shown, unsigned long long of,
                            bool now);
// A notice for the reader after the rest ("the line clicked has left the
// list"), until the next one; null or empty takes it away.
void SayInCaption(HWND window, const wchar_t *notice);
