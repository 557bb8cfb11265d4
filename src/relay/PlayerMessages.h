// The messages a plug-in sends the player's main window, as the log names
// them: the end of a track (WM_USER + 2, posted), the player's IPC queries
// (WM_USER, the query's number in lParam), and commands.
#pragma once

#include <windows.h>

const UINT PlayerIpcMessage = WM_USER;
const UINT EndOfTrackMessage = WM_USER + 2;

// What an IPC query's answer is: a number, or the address of a text the
// player holds, ANSI or wide.
enum IpcAnswer { IpcNumber, IpcText, IpcWideText };

struct IpcQuery {
    int number;          // lParam
    const char *name;    // "IPC_GETVERSION"
    IpcAnswer answer;
};

// The query of that number, or null for one the table does not name.
const IpcQuery *FindIpcQuery(LPARAM number);

// The message's name as the log shows it ("WM_USER+2 (end of track)"), or
// null for a message without one.
const char *PlayerMessageName(UINT message);
