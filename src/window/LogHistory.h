// The log history (LogHistory.cpp): the newest lines the window was handed,
// kept in memory beyond what the list shows, so that a filter set, changed
// or cleared can show at once the newest lines that pass it.  Each line
// keeps its stamp and the record it belongs to.  Window's thread.
//
// A record is the lines of one call as the relay writes them: its header
// ("Group::Call(...)"), then its lines, up to its closing line (a lone
// blank), all on one thread; the lines of other threads that come between
// its two halves are not its own.  A line outside any record (the banner,
// the relay's own fault and file lines) belongs to record 0.
#pragma once

#include "LinePrefix.h"

#include <cstddef>

// The time of day of a composed line, in milliseconds.
unsigned long TimeOfDayMs(const char *line, const LineStamp &stamp);

// The most lines kept; fewer when their text outgrows its room.
const unsigned int HistoryLines = 100000;
// The text a line keeps at most; a longer line is kept cut short.
const size_t HistoryLineBytes = 2048;

// The memory for the history, taken once for the window's life so that it
// stays flat; false when there was none (the history then keeps nothing).
bool StartHistory();
void EndHistory();
// Forgets every line (Clear log).
void ClearHistory();

// Keeps a composed line (its prefix in the form of `stamp`) and returns its
// number; numbers go up by one a line for the window's life.
unsigned long long AddToHistory(const char *line, const LineStamp &stamp);

// The lines kept are numbered from FirstInHistory() up to, not including,
// EndOfHistory().
unsigned long long FirstInHistory();
unsigned long long EndOfHistory();

struct HistoryLine {
    const char *text;          // the composed line, prefix included
    const char *body;          // the text after the prefix
    LineStamp stamp;
    unsigned long record;      // 0 for a line outside any record
    unsigned long long start;  // the number of its record's header
    bool closing;              // its record's closing line
    unsigned long playAt;      // the time of day, in ms, of the newest Play
                               // record at or before it (or of the first line)
};
// A kept line; false when it is no longer (or not yet) kept.
bool HistoryLineAt(unsigned long long number, HistoryLine *line);
