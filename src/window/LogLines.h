// The log lines in the list (LogLines.cpp): the sink's lines go in, the
// oldest go out at the cap, and every line can be shown again in another
// prefix's form.  Window's thread.
#pragma once

// A new window: an empty list, shown in the prefix's current form, and an
// empty history, through the filter of the settings.
void StartLogLines();
// The window goes: the history's memory is given back.
void EndLogLines();

// A filter set, changed or cleared (LogFilter.h): the list starts afresh
// with the newest lines of the history that pass, and follows the newest.
void ShowHistoryThroughFilter();

// The sink's ShowLines (LineSink.h): puts composed lines into the list.
void ShowLines(char *const *lines, unsigned int count, unsigned int coming);

// Empties the list and the history: the blank item stays, LogLineCount is
// 0, and the next line goes in first, followed as in a new window.  The
// log file is left as it is.  Window's thread.
void ClearLogLines();

// A prefix switch was flipped: every line the list holds is shown again in
// the prefix's new form, the selection and the view kept.  Window's thread.
void ShowLinesInCurrentForm();
