// Whether the log window follows its newest line.  It does, as it always
// has, until the reader takes a place of their own: a click or a key that
// selects lines other than the newest alone, Ctrl+A, a find, or a scroll
// that leaves the end out of view.  Lines then go in without moving the
// selection or the view.  Going back to the end (End, Ctrl+End, or a
// scroll that brings the last line into view) makes the list follow again.
// Only the reader's own doings count: a program that selects or scrolls
// the list with messages leaves it following.  Window's thread only.
#pragma once

#include <windows.h>

enum ReaderAction {
    ReaderScrolled,    // the view moved; the selection did not
    ReaderSelected,    // the selection changed, and maybe the view with it
    ReaderWentToEnd,   // End or Ctrl+End
};

// True while new lines select and scroll to themselves.
bool FollowsNewestLine();

// A new window, or a list just cleared: follow.
void FollowNewestLineAgain();

// After the list box has handled what the reader did.
void NoteReaderAction(HWND listBox, ReaderAction action);

// Sent to the log window by a piece of its own that moved the reader's
// place from outside the window's procedure (the find box): the window
// then shows its state in its caption at once.
const UINT WM_LOG_READER_MOVED = WM_APP + 0x4D;

// Whether the window is paused (PauseLogWindow, LogPacing.h): the lines
// then wait in the sink, and the reader alone changes the list.
bool LogWindowPaused();
void NoteWindowPaused(bool paused);
