// Finding a text among the log lines, as the find box asks for it.
#pragma once

#include <windows.h>

enum SearchOutcome {
    SearchFound,          // found between the start and the end it went to
    SearchFoundWrapped,   // found once the search passed the end and went on from the other
    SearchNotFound,
};

// Looks for `text` in the log lines of the list, from the line after the
// caret (down) or before it (up), wrapping around at the end of the lines
// and coming back to the caret's own line last; with nothing selected,
// from the first line (down) or the last (up).  The blank item is never
// searched.  With `fromEnd` the search begins beyond the last line, as if
// nothing were selected.  The line found comes back in *found.  Case is
// ignored unless `matchCase`.  Window's thread.
SearchOutcome SearchLogLines(HWND listBox, const wchar_t *text, bool matchCase, bool down,
                             unsigned int *found, bool fromEnd = false);
