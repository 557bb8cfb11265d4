// The stamps of the line sink's lines: the time of day that begins every
// line, and, in the other forms, its milliseconds and the writing
// thread's mark.  Everything here is called under the sink's lock
// (LineQueue.h), which also guards the thread numbers of LinePrefix.h.
#pragma once

#include "LinePrefix.h"

#include <windows.h>

#include <cstddef>

// Chooses the cheapest of the system's clocks that the system has; until
// then the lines take the one every system has.  As the sink opens.
void ChooseLineClock();

// Reads the clock for the lines of one holding of the lock, which all
// carry the same time: under Wine a read of the system's clock costs a
// writer more than the rest of a line's stamp.  Fills in the stamp's
// milliseconds and the writing thread's number (the owner's thread is
// "main").  Without `mayLookUpZone` (a handler with little stack left) the
// local time comes from the offset to UTC that the last lookup found.
void ReadLineClock(bool mayLookUpZone, DWORD ownerThread, LineStamp *stamp);

// Writes the time of day that the clock was last read at into the line's
// first eleven characters, and, in the other forms, its milliseconds and
// the writing thread's mark from `stamp`, moving the text, which waits
// `room` characters in, up to the prefix.  Sets the stamp's form; returns
// the prefix's length.
size_t StampLine(char *line, PrefixForm form, size_t room, size_t textLength, LineStamp *stamp);

// The row that begins a run in the log file: the prefix in the form the
// switches ask for now, stamped as the lines are, then the date, time and
// offset from UTC of the prefix's own second.  `row` has room for
// MaxPrefixLength + LogStartTextSize characters; returns the row's length.
size_t StampLogStartRow(char *row, DWORD ownerThread);
