// The optional log file: every line of the log appended to a file as it is
// logged, so that the last calls before a crash of the player survive it.
// The line sink hands it the rows in the order in which their lines
// reached the sink, one thread writing at a time; other copies of the
// relay and other processes that name the same file take turns with it
// row by row, so every row stays whole and each writer's in its order.
// After a normal end the file holds exactly its rows, one CRLF a row.  A
// file that is an executable image or a loaded module, or the profile file
// that holds the settings, is refused.
#pragma once

#include <windows.h>

#include <cstddef>

// Opens (or creates) the file at the full path `path` for appending.  On
// failure (also for a module loaded in this process, any file that begins
// with "MZ", and the settings' profile file, which are never written to)
// nothing is open, and `message` holds the line (UTF-8) that tells the
// user which file and why; on success it is empty.
bool OpenLogFile(const wchar_t *path, char *message, size_t messageSize);
// Closes the file, if one is open.
void CloseLogFile();

// The profile file of the settings (its full path; null or empty for
// none): OpenLogFile refuses it from now on, however a path spells it.
void SetSettingsFilePath(const wchar_t *path);

// True while a file is open.
bool LogFileIsOpen();

// Appends one row: the `length` characters of `line` and a CRLF, whole,
// in the file's turn among its writers, and in the file (the system's)
// when it returns.  False when the file could not take it (a full disk):
// `message`, unless null (a handler with little stack left), then holds
// the line that says so.  The file stays open for the sink to close under
// its lock.  One thread at a time.
bool AppendLogFileRow(const char *line, size_t length, char *message, size_t messageSize);
// The line that says the file could not be written, for `error`.
void DescribeLogFileWriteFailure(DWORD error, char *message, size_t messageSize);

// The full path of a log file named in the settings: an absolute path as
// it stands, a relative one taken from the plug-in's folder (`folder`,
// ending in a backslash).  False when the result would not fit.
bool ResolveLogFilePath(const wchar_t *setting, const wchar_t *folder, wchar_t *path, size_t pathSize);
