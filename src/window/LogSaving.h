// "Save log as...": the lines the log window holds, written to a file the
// user chooses in the standard save dialog, as UTF-8 text, one line a row,
// each ended by CR LF, time prefixes included.
#pragma once

#include <windows.h>

// The dialog's caption, which also heads the message of a failed save.
extern const wchar_t SaveLogCaption[];

// Asks for the file, then writes it; a file that cannot be written is
// reported in a message box.  Window's thread.
void SaveLogAs(HWND listBox);

// Writes the log lines of the list to the file at `path`, replacing it;
// false with the system's error code in *error when it could not.
bool WriteLogLines(HWND listBox, const wchar_t *path, DWORD *error);
