// What the stand-in player's main window does with the messages a plug-in
// sends or posts it: it keeps each one, as it arrived, and answers the IPC
// queries (WM_USER, the number in lParam) the tests send, as the player
// would: its version, its settings folder and file in both forms; any
// other number answers 1.  Messages arrive on the window's own thread, the
// player's main thread, which is also the thread the tests read them on.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testhost {

// A message the window received from a plug-in: WM_USER and above,
// WM_COMMAND and WM_COPYDATA (not the system's own).
struct PlayerWindowMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

const LRESULT PlayerVersion = 0x5010;
// The answers to IPC_GETINIDIRECTORY and IPC_GETINIFILE (ASCII, the same
// in every code page), and to IPC_GETINIDIRECTORYW and IPC_GETINIFILEW,
// here in UTF-8.
extern const char *const PlayerSettingsFolder;
extern const char *const PlayerSettingsFile;
extern const char *const PlayerSettingsFolderW;
extern const char *const PlayerSettingsFileW;

// Keeps a plug-in's message and gives the window's answer in `result`;
// false for a message the window leaves to DefWindowProc.
bool AnswerPlayerWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);

// The messages kept since the last ForgetPlayerWindowMessages.
const std::vector<PlayerWindowMessage> &PlayerWindowMessages();
void ForgetPlayerWindowMessages();

// Makes the window answer the IPC query `number` with `answer` instead,
// until the next ForgetPlayerWindowMessages.
void AnswerIpcQueryWith(LPARAM number, LRESULT answer);

} // namespace testhost
