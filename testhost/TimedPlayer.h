// The player's main thread as the real player runs it while a track
// plays: it drains its message queue and runs a 50 ms timer whose every
// tick asks the input module for the output time (the seek bar); now and
// then it sets the volume, as a user moving the slider.  The decoder runs
// on its own thread and posts its end-of-track message to the player's
// main window when the track has played out.  Every message the thread
// handles and every call it makes into the module is timed, and a
// watching procedure in front of the log window (when there is one) tells
// when the window put lines into its list and when it let its painting go.
#pragma once

#include "PlayerModules.h"
#include "PlayerWindow.h"

#include <windows.h>

#include <functional>

namespace testhost {

const UINT_PTR PlayerTimerId = 0x504C;
const DWORD PlayerTimerMs = 50;

struct PlayerLoopFigures {
    bool ended = false;            // the end-of-track message came
    int ticks = 0;                 // of the player's timer
    double runMs = 0;              // from the start to the end of the loop
    double longestGapMs = 0;       // between two ticks, the start and the end counting as ticks
    double logMessagesMs = 0;      // inside the log window's messages
    double longestLogMessageMs = 0;
    UINT longestLogMessage = 0;    // which message that was
    double callsMs = 0;            // inside the player's calls into the module
    double longestCallMs = 0;      // GetOutputTime or SetVolume (Play not counted)
    double playMs = 0;             // IsOurFile and Play at the start
    double longestSetVolumeMs = 0;
    int setVolumeCalls = 0;
    double endOfTrackWaitMs = -1;  // from the decoder's posting to the handling
    int logMessagesAheadOfEndOfTrack = 0;   // log messages handled in that time
    // From the end-of-track message's posting (the decoder's last line
    // just before it) to the end of the last repaint; -1 for none since.
    double screenAfterEndMs = -1;
    int wakeUps = 0;               // posted messages of the log window's own, handled
    int deliveries = 0;            // visits of the thread that put lines into the list
    int repaints = 0;              // times the list let its painting go
    unsigned long linesShown = 0;  // lines put into the list
    // The relay's share of the thread: its window's messages and the
    // player's calls into it, against the whole run.
    double RelayShare() const { return runMs > 0 ? (logMessagesMs + callsMs) / runMs : 0; }
};

struct PlayerLoopSetup {
    In_Module *module = nullptr;   // Init called, the player's slots filled
    HWND logWindow = nullptr;      // the relay's log window, or null
    // IsOurFile and Play are called with this at the start, unless it is
    // null.
    char *file = nullptr;
    // The loop ends at the end-of-track message, or after this long.
    DWORD runMs = 10000;
    // SetVolume at every this many ticks (0: never).
    int setVolumeEveryTicks = 5;
    // When the end-of-track message was posted (counter value), for the
    // wait: PlayerOutputEndedAt, say.  Null: the wait is not measured.
    std::function<long long()> postedAt;
    // The loop goes on this long after the end-of-track message, for the
    // screen to catch up.
    DWORD afterEndMs = 0;
};

// Runs the loop on the calling thread, which must own the module's main
// window and the log window.  Stop is not called.
PlayerLoopFigures RunPlayerLoop(const PlayerLoopSetup &setup);

} // namespace testhost
