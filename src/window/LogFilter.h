// The log filter (LogFilter.cpp): which lines of the history the window
// shows.  A filter is a line of terms: a text matched without regard to
// case, in double quotes when it holds blanks; a term with a leading '-'
// excludes.  The window then shows the records (LogHistory.h) that hold
// every plain term and none of the excluded ones, and every line outside a
// record (the banner, the relay's own fault and file lines).  Window's
// thread.
#pragma once

#include "LogHistory.h"

#include <cstddef>

const size_t FilterTextSize = 256;
// Its key in the settings, after every key written before it.
inline constexpr char FilterKey[] = "sFilter";

// The filter as the reader wrote it, kept in the settings ("sFilter");
// empty for none.  SetLogFilter takes it in.
extern wchar_t LogFilterText[FilterTextSize];

// Takes `text` as the filter (null or blank: none); true when a filter is
// set.
bool SetLogFilter(const wchar_t *text);
bool LogFilterIsSet();

// The numbers of the newest `most` kept lines that pass, oldest first, each
// record judged on all of its lines that are kept; returns how many.
unsigned int NewestPassingLines(unsigned long long *numbers, unsigned int most);

// A line just kept as `number`: into `shown` go the numbers of the lines
// to show for it, oldest first (the line itself, or nothing, or with it
// the earlier lines of its record, when only this line makes the record
// pass); returns how many, at most `room`.
unsigned int LinesToShowFor(unsigned long long number, unsigned long long *shown, unsigned int room);
