// The stamps of the line sink's lines: the time of day that begins every
// line, and, in the other forms, its milliseconds and the writing
// thread's mark.  Everything here is called under the sink's lock
// (LineQueue.h), which also guards the thread numbers of LinePrefix.h.
#pragma once

#include "LinePrefix.h"

#include <windows.h>

#include <cstddef>

// Writes the current time of day into the line's first eleven characters,
// and, in the other forms, its milliseconds and the writing thread's mark
// (the owner's thread is "main"), moving the text, which waits `room`
// characters in, up to the prefix.  Returns the prefix's length.  Without
// `mayLookUpZone` (a handler with little stack left) the local time comes
// from the offset to UTC that the last lookup found.
size_t StampLine(char *line, PrefixForm form, size_t room, size_t textLength, bool mayLookUpZone,
                 DWORD ownerThread, LineStamp *stamp);

// The row that begins a run in the log file: the prefix in the form the
// switches ask for now, stamped as the lines are, then the date, time and
// offset from UTC of the prefix's own second.  `row` has room for
// MaxPrefixLength + LogStartTextSize characters; returns the row's length.
size_t StampLogStartRow(char *row, DWORD ownerThread);
