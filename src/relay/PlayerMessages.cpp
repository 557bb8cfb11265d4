#include "PlayerMessages.h"

static const IpcQuery IpcQueries[] = {
    { 0, "IPC_GETVERSION", IpcNumber },
    { 1, "IPC_GETVERSIONSTRING", IpcText },
    { 104, "IPC_ISPLAYING", IpcNumber },
    { 105, "IPC_GETOUTPUTTIME", IpcNumber },
    { 106, "IPC_JUMPTOTIME", IpcNumber },
    { 122, "IPC_SETVOLUME", IpcNumber },
    { 123, "IPC_SETPANNING", IpcNumber },
    { 124, "IPC_GETLISTLENGTH", IpcNumber },
    { 125, "IPC_GETLISTPOS", IpcNumber },
    { 126, "IPC_GETINFO", IpcNumber },
    { 127, "IPC_GETEQDATA", IpcNumber },
    { 243, "IPC_UPDTITLE", IpcNumber },
    { 290, "IPC_GET_EXTENDED_FILE_INFO", IpcNumber },
    { 334, "IPC_GETINIFILE", IpcText },
    { 335, "IPC_GETINIDIRECTORY", IpcText },
    { 400, "IPC_ISFULLSTOP", IpcNumber },
    { 1334, "IPC_GETINIFILEW", IpcWideText },
    { 1335, "IPC_GETINIDIRECTORYW", IpcWideText },
    { 1336, "IPC_GETPLUGINDIRECTORYW", IpcWideText },
    { 3025, "IPC_GET_API_SERVICE", IpcNumber },
    { 3026, "IPC_GET_EXTENDED_FILE_INFOW", IpcNumber },
};

const IpcQuery *FindIpcQuery(LPARAM number)
{
    for (const IpcQuery &query : IpcQueries) {
        if (query.number == number)
            return &query;
    }
    return nullptr;
}

const char *PlayerMessageName(UINT message)
{
    switch (message) {
    case EndOfTrackMessage: return "WM_USER+2 (end of track)";
    case PlayerIpcMessage: return "WM_USER (IPC)";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_COPYDATA: return "WM_COPYDATA";
    default: return nullptr;
    }
}
