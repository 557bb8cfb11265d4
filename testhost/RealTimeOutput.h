// An output plug-in that plays in real time, as a sound card does: it
// takes at most RealTimeBufferMs of samples ahead of what has played, its
// output time runs with the clock from Open (standing still while paused
// or while it has nothing left to play), and it is playing until all it
// was given has played.  A decoder that writes through it therefore
// decodes at the pace of the music and ends its track by polling
// IsPlaying, as with the player's real output.  It records nothing, so
// that it adds no work of its own to the threads it times.
#pragma once

#include "PlayerModules.h"

namespace testhost {

Out_Module *RealTimeOutModule();

// How far ahead of the playing position the output takes samples.
const int RealTimeBufferMs = 500;

// The performance counter's value when IsPlaying first answered 0 since
// the last Open (the decoder then posts its end-of-track message); 0
// before that.
long long RealTimeTrackEndedAt();

} // namespace testhost
