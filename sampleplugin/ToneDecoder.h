// The decoding thread of the tone plug-in.  It makes the calls that a
// real decoder makes, block by block, through the module's callbacks and
// output plug-in, which it reads afresh at every call (the player or a
// relay may replace them).
#pragma once

#include "ToneTrack.h"
#include "PlayerModules.h"

// Sample frames in one block, as many decoders use.
const int ToneBlockFrames = 576;

// Starts decoding the track from its beginning; false when no thread
// could be started.
bool StartToneDecoder(In_Module *module, const ToneTrack &track);

// Tells the thread to end and waits for it.  It pumps no messages while
// it waits, as many real plug-ins do not.
void StopToneDecoder();

// The thread goes on from this time at its next block.
void SeekToneDecoder(int timeMs);
