// The log file's rows as the line sink writes them: each line's row is
// queued in the same holding of the sink's lock as the line itself, so the
// file gets the rows in the queue's order, and is in the file before the
// call that wrote the line goes on.  Everything here runs under the sink's
// lock (LineQueue.h) unless it says otherwise.
#pragma once

#include <windows.h>

#include <cstddef>

// Closes the file of the rows, if one is open, and opens the file at the
// full path `path`, whose first row says when this run began.  False (no
// file open) when it cannot be opened or that row not written: `message`
// then holds the line that tells the user which file and why.
bool OpenFileRows(const wchar_t *path, DWORD ownerThread, char *message, size_t messageSize);
// Closes the file once every row queued is in it.
void CloseFileRows();
bool FileRowsOpen();

// Queues a stamped line's row: its `length` characters and a CRLF.
void QueueFileRow(const char *line, size_t length);
// Returns once every row queued so far is in the file (or the file has been
// closed, for a failed write: `message` then says why).  Lets the lock go
// meanwhile.
void WaitForQueuedRows(char *message, size_t messageSize);

// For a line of a handler with little stack: true while a thread other
// than the caller writes rows with the lock let go.
bool AnotherThreadWritesRows();
// Writes the rows queued so far and then the line's own row, at once and
// without letting the lock go.  No one else writing.
void WriteRowsAndLineAtOnce(char *line, size_t length);

// True while the calling thread writes rows with the lock let go.  Any
// thread.
bool RowsWrittenByThisThread();
