// The player side for the tone plug-in, as the tests and the demo use it:
// the test host's recording callbacks (FakePlayer.h) with the halving DSP
// (HalvingDsp.h) in place of the fake one, and the stand-in player's
// output (PlayerOutput.h) writing a WAV file at the fast pace, read back
// with WavFile.h.  What reached them is in the test host's journal,
// Fakes().Calls().
#pragma once

#include "FakePlayer.h"
#include "HalvingDsp.h"
#include "PluginHost.h"
#include "PlayerOutput.h"
#include "WavFile.h"

#include <windows.h>

#include <string>

namespace sampleplayer {

// Puts the twelve callbacks and the output into the player's slots of a
// module, over whatever was there.
void InstallSamplePlayer(In_Module *module);

// Forgets the journal (and the fakes' answers, which stay 0: the
// visualisation wants nothing) and sets the output up afresh, writing
// `wavPath` (UTF-8) and entering its calls in the journal.
void ResetSamplePlayer(const std::string &wavPath);

// Loads the host's plug-in and connects it with the sample player in its
// slots, its WAV file at `wavPath`, everything before it forgotten: a
// player ready to call Init.  Null when the plug-in does not load.
In_Module *LoadWithSamplePlayer(testhost::PluginHost &host, const std::string &wavPath);

} // namespace sampleplayer
