// What the plug-in did during a track, as the player's side saw it: how
// often it called each of the player's functions (the callbacks in its
// module, the output, the main window's queries), which threads called
// them, and the player's rules it broke on the way (the `checks` field).
// The callbacks of the module live here too.
#pragma once

#include "PlayerModules.h"
#include "PlayerOutput.h"
#include "Report.h"

#include <string>

// Puts the player's callbacks into the module (the visualisation wants
// nothing, the DSP is off, the information is taken and not shown) and
// watches the output and the main window from now on.
void InstallPlayerCallbacks(In_Module *module);

// The output's observer (OutputSetup) that notes who calls it.
void ObserveOutputCall(testhost::OutputFunction function, void *context);

// A track starts: counts and findings start afresh.
void StartTrackWatch();
// The player has asked GetOutputTime and got `ms`.
void NoteOutputTime(int ms);
// The player sought: the output time may go back.
void NoteSeek();
// Stop has returned: from now on a call from the plug-in's threads is one
// too many.  Waits a little for the threads the track ran to end.
void NoteStopReturned();
// The track's audio came to `decodedMs` while GetLength said `lengthMs`
// (asked only of a track played whole, without a seek).
void NoteDecodedLength(int decodedMs, int lengthMs);

// After Quit: how many threads the plug-in ran in any track are still
// running (after a moment to end).
int ThreadsRunningAfterQuit();

struct TrackCounts {
    int endOfTrack = 0;          // end-of-track messages
    int threads = 0;             // threads of the plug-in's seen during the track
    int threadsAfterStop = 0;    // of those, still running after Stop returned
    int unknownQueries = 0;      // IPC queries the player does not know
    std::string unknownNumbers;  // their numbers, "3,999"
};
TrackCounts TrackWatchCounts();

// The calls of the track as a JSON object: {"Output::Write":23,...}.
std::string TrackCallsJson();
// The rules broken in the track as a JSON array of {rule, call, count},
// and how many were broken.
std::string TrackChecksJson(int *broken);
