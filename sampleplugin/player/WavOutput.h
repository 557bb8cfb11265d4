// The player's output plug-in: it writes everything that reaches Write
// into a WAV file, whose format comes from Open and whose sizes are filled
// in at Close.  It has room for any block at any time and plays nothing
// aloud, so its times are those of the samples written since the last
// Flush, counted from the Flush position.  Every call is entered in the
// journal (the test host's, PlayerJournal.h).
#pragma once

#include "PlayerModules.h"

#include <windows.h>

#include <string>

namespace sampleplayer {

Out_Module *WavOutModule();

// The file that the next Open creates (replacing one of that name).
void SetWavFile(const std::string &path);

// What CanWrite answers: room for this many bytes.
const int WavOutputRoom = 1 << 20;

// Set when the plug-in asks IsPlaying, which a plug-in does once it has
// written the whole track.  Manual reset; ResetWavOutput clears it.
HANDLE TrackEndedEvent();

// Makes Write number `number` (counted from 1 since ResetWavOutput; 0 for
// none) wait inside the output, before it writes, until ReleaseHeldWrite.
// WriteHeldEvent is set once that write waits.  With it a test knows where
// the decoding thread stands when it acts.  A later hold may be set while
// an earlier write is held; each ReleaseHeldWrite lets one held write go.
void HoldAtWrite(int number);
HANDLE WriteHeldEvent();
void ReleaseHeldWrite();

// Forgets the write count and the hold, clears the events.  The file
// name stays.
void ResetWavOutput();

} // namespace sampleplayer
