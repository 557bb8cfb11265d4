// The player side for the tone plug-in, as the tests and the demo use it:
// the callbacks (PlayerCallbacks.h), the WAV writer as the output plug-in
// (WavOutput.h) and reading its files back (WavFile.h), the journal of
// what reached them (PlayerJournal.h), and waiting the way a player
// waits, with its messages handled.
#pragma once

#include "PlayerCallbacks.h"
#include "PlayerJournal.h"
#include "WavFile.h"
#include "WavOutput.h"

#include <windows.h>

namespace sampleplayer {

// Puts the twelve callbacks and the WAV writer into the player's slots of
// a module, over whatever was there.
void InstallSamplePlayer(In_Module *module);

// Forgets the journal and the output's write count, hold and events.
void ResetSamplePlayer();

} // namespace sampleplayer
