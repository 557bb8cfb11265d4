// The stand-in player's main window: a real top-level window that is
// never shown, whose handle goes into an input module's hMainWindow.  It
// answers the queries that plug-ins send the player's main window
// (version, settings file and folder in both forms, whether it plays,
// the output time, volume and panning, the service) and counts the
// end-of-track messages that decoders post it.  Other numbers answer 1,
// as the player's do, unless another answer is set for them.
#pragma once

#include "PlayerModules.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testhost {

// WM_USER is the player's message for queries, the number in lParam.
const UINT WM_WA_IPC = WM_USER;
// What a decoder posts to the player's main window at the end of a track.
const UINT WM_WA_MPEG_EOF = WM_USER + 2;

// The version the window gives, 0x50yx for 5.yx.
const int PlayerVersion = 0x5091;

// Whether the player plays: as IPC_ISPLAYING answers.
enum class PlayerState { Stopped = 0, Playing = 1, Paused = 3 };

// Creates the window on the calling thread, which must pump its messages.
// The settings file is "winamp.ini" in `settingsFolder` (no trailing
// backslash needed); the plug-in folder is `pluginFolder`.
HWND CreatePlayerWindow(const std::wstring &settingsFolder, const std::wstring &pluginFolder);

// What the window answers about the track; set by whoever plays.
void SetPlayerState(PlayerState state);
PlayerState CurrentPlayerState();
// The module asked for the output time and length; null: none.
void SetPlayerModule(In_Module *module);
// What the service slot and the service query hand out: a service that
// offers nothing (every request answers "not handled").
void *PlayerService();

// End-of-track messages the window has handled since it was created.
int EndOfTrackMessages();

// The texts the settings-folder queries answer with (IPC_GETINIDIRECTORY,
// ANSI, and IPC_GETINIDIRECTORYW); they stay where they are until the
// next CreatePlayerWindow.
const char *PlayerSettingsFolder();
const wchar_t *PlayerSettingsFolderW();

// For the tests: a message the window received from a plug-in (WM_USER
// and above, below the registered messages; WM_COMMAND; WM_COPYDATA).
struct PlayerWindowMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// From now on the window keeps every such message, as it arrived, until
// ForgetPlayerWindowMessages.  Off at first, so that a long run keeps
// nothing.  On the window's thread, as are the two below.
void KeepPlayerWindowMessages();
const std::vector<PlayerWindowMessage> &PlayerWindowMessages();
// Forgets the messages kept and the answers scripted.
void ForgetPlayerWindowMessages();
// Makes the window answer the IPC query `number` with `answer` instead,
// until the next ForgetPlayerWindowMessages.
void AnswerIpcQueryWith(LPARAM number, LRESULT answer);

// What the window saw, shown as it comes: each IPC query (`known`: one
// the window answers of itself) and each end of the track (`posted`:
// taken from the queue, else sent).  Null: nobody sees.
struct PlayerWindowObserver {
    void (*ipcQuery)(LPARAM number, bool known, void *context);
    void (*endOfTrack)(bool posted, void *context);
    void *context;
};
void ObservePlayerWindow(const PlayerWindowObserver *observer);

// What a number the window does not know answers (1 at first).
void AnswerUnknownIpcQueriesWith(LRESULT answer);

// What the information queries (IPC_GETINFO) answer: as the decoder last
// told the player through SetInfo (bitrate in kbps, rate in kHz).
void SetPlayerInfo(int bitrate, int sampleRateKhz, int channels);

} // namespace testhost
