// The log file's rows as the line sink writes them: each line's row goes
// into the file in the same holding of the sink's lock as the line itself
// goes into the queue, so the file gets the rows in the queue's order,
// and each is in the file before the call that wrote the line goes on.
// Everything here runs under the sink's lock (LineQueue.h).
#pragma once

#include <windows.h>

#include <cstddef>

// Closes the file of the rows, if one is open, and opens the file at the
// full path `path`, whose first row says when this run began.  False (no
// file open) when it cannot be opened or that row not written: `message`
// then holds the line that tells the user which file and why.
bool OpenFileRows(const wchar_t *path, DWORD ownerThread, char *message, size_t messageSize);
void CloseFileRows();
bool FileRowsOpen();

// Puts a stamped line's row into the file: its `length` characters and a
// CRLF.  When the file cannot take it, the file is closed and, with
// `mayDescribe` (not for a handler with little stack), the line that says
// why waits for TakeFileRowsFailure.
void QueueFileRow(const char *line, size_t length, bool mayDescribe);
// The line that says why the file was closed since the last call, or an
// empty text.
void TakeFileRowsFailure(char *message, size_t messageSize);
