// The log file's rows.
//
// Each row is copied into the file's mapped view (LogFile.cpp) in the same
// holding of the sink's lock as its line is queued: a copy, where a write
// to the file cost a writer some microseconds under Wine, so the lock is
// held no longer for it than for the line itself, and the file gets the
// rows in the queue's order, also those that the queue or the list let go
// later.  A row copied is the system's: a crash of the process next keeps
// it.
//
// Invariants (under the sink's lock):
//   - Every row queued while the file is open is in the file, unless a
//     row could not be put there (the file could not grow): then the file
//     is closed at once, and gFailure holds the line that says why until
//     the writer takes it (TakeFileRowsFailure) to show it in the list.
#include "FileRows.h"

#include "LineSink.h"
#include "LineStamps.h"
#include "LinePrefix.h"
#include "LogFile.h"
#include "LogStartRow.h"

static char gFailure[FileMessageSize];

void QueueFileRow(const char *line, size_t length, bool mayDescribe)
{
    if (!LogFileIsOpen())
        return;
    if (AppendLogFileRow(line, length, mayDescribe ? gFailure : nullptr, sizeof gFailure))
        return;
    CloseLogFile();
}

void TakeFileRowsFailure(char *message, size_t messageSize)
{
    message[0] = '\0';
    if (!gFailure[0])
        return;
    lstrcpynA(message, gFailure, (int)messageSize);
    gFailure[0] = '\0';
}

void CloseFileRows()
{
    CloseLogFile();
    gFailure[0] = '\0';
}

bool OpenFileRows(const wchar_t *path, DWORD ownerThread, char *message, size_t messageSize)
{
    CloseFileRows();
    if (!OpenLogFile(path, message, messageSize))
        return false;
    char row[MaxPrefixLength + LogStartTextSize];
    size_t length = StampLogStartRow(row, ownerThread);
    if (AppendLogFileRow(row, length, message, messageSize))
        return true;
    CloseLogFile();
    return false;
}

bool FileRowsOpen()
{
    return LogFileIsOpen();
}
