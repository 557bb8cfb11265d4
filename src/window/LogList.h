// The list the log window shows, as all the window's pieces share it: its
// handle, its count of lines, its painting held and released, and a line
// selected for the reader.  Everything here runs on the window's thread.
#pragma once

#include <windows.h>

// The list box itself; null while there is no window.
extern HWND LogWindowHandle;
// The list box's own window procedure, to which LogWindowProc passes on.
extern WNDPROC ListBoxClassProc;
// Log lines in the list, not counting the blank item below them.
extern unsigned int LogLineCount;

const unsigned int MaxLogLines = 10000;

// The list stops painting (WM_SETREDRAW off) until ReleasePainting.
void HoldPainting(HWND listBox);
// The list paints again, and the screen catches up with it now; without
// `now`, at the next WM_PAINT (for a WM_PAINT already on its way).
void ReleasePainting(HWND listBox, bool now = true);
bool PaintingIsHeld();
// Handles a WM_PAINT of the list: its rows are painted off the screen and
// put on it in one copy.  False when that could not be (no memory, the
// painting held): the list box then paints as it does by itself.
bool PaintListAtOnce(HWND listBox);
// A new window: painting is on.
void ForgetPaintingHold();

// Around every change of the list made while its painting is held.  A list
// box whose first line in view changes scrolls the screen's pixels even
// with its painting held (Wine does), and then paints nothing into the
// rows it uncovered: the screen would show rows shifted, or twice, until
// the next repaint.  Between these two the list is not drawable (the
// window's visible bit is off, as WM_SETREDRAW does it for any window), so
// nothing is scrolled and the screen keeps the last picture it was
// painted, which is true of the list as it was.  The bit is back on before
// any other code can look.  The two flips cost about 0.3 ms under Wine;
// painting the rows the scroll uncovered would cost a repaint, some
// milliseconds.  So a change that cannot scroll goes without them, and a
// delivery of many lines has one pair for all of them.
void BeginUnseenChange(HWND listBox);
void EndUnseenChange(HWND listBox);
// Between the two: the list is not drawable now.
bool UnseenChangeIsOn();

// The log line alone selected, with the caret and the anchor on it, in the
// middle of the view when it was out of it; the newest line with the end
// of the list in view.  The screen catches up at once, or with the lines'
// own catch-up when they hold the painting.
void SelectLineInView(HWND listBox, unsigned int index);
// The line a find found.
void SelectFoundLine(unsigned int index);

// The window's clock, in microseconds.
long long NowUs();

// The lines by number: every line that goes into the list gets the next
// number, and keeps it while it stays, so that a line the reader saw can be
// found again once lines have gone from the top.  Item `i` of the list is
// line FirstLineNumber() + i.  Each piece that takes lines out of the top
// of the list (or all of them) says how many.
unsigned long long FirstLineNumber();
void NoteLinesGone(unsigned int count);

// What the screen shows, which while painting is held is the list as it
// stood when the hold began: the number of the line in the top row, and
// those of the caret and the anchor.
struct ShownPlace {
    unsigned long long top, caret, anchor;
};
ShownPlace PlaceOnScreen(HWND listBox);
