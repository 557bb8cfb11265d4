// The row that begins each run in the log file: "Log started " and the
// date, time and offset from UTC of the start, as in
//     Log started 2027-01-02 04:25:58 UTC+01:00
// behind the usual prefix, so that a file that gathers many runs tells
// them apart by more than the time of day.  The window's banner has no
// such row: a window holds one run only.
#pragma once

#include <cstddef>
#include <ctime>

// Room for the row's text and its terminator.
const size_t LogStartTextSize = 48;

// Local time less UTC, in seconds, at the moment `utcSecond` (seconds
// since 1970, UTC) whose local time is `local`: east of Greenwich
// positive, daylight saving included, whatever the local date.
long long UtcOffsetAt(long long utcSecond, const struct tm &local);

// The row's text for the moment `utcSecond` whose local time is `local`,
// into `text` (LogStartTextSize bytes).  The offset is hours and minutes,
// "UTC+05:30", "UTC-03:00", and its seconds too for a zone whose offset
// has any (the local mean times of old dates).
void FormatLogStartText(long long utcSecond, const struct tm &local, char *text, size_t size);
