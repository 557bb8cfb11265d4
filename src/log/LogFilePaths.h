// The log file's names and the words about it (LogFilePaths.cpp); the
// public ones are in LogFile.h.
#pragma once

#include <windows.h>

#include <cstddef>

// Why the log must not go into the file at `path`, or null when it may: a
// module loaded in this process, any executable image (a file that begins
// with "MZ"), and the settings' profile file.
const char *LogFileRefusalOf(const wchar_t *path);

// The name of the record that the writers of the open file `file` (at
// `path`) share: a hash of its path as the system resolves it (links,
// short names and case made one), so that every writer finds the same one.
void SharedStateNameOf(HANDLE file, const wchar_t *path, wchar_t *name, size_t nameSize);

// The line that says the log file at `path` `what` ("could not be
// opened"), for `error`, in UTF-8.
void DescribeLogFileFailure(const char *what, const wchar_t *path, DWORD error, char *message, size_t size);
