// The player's twelve callbacks for an input plug-in.  A DSP is always
// active and halves every 16-bit sample in place, so that the processed
// buffer, not the plug-in's original, is what must reach the output.
// The visualisation wants nothing (SAGetMode and VSAGetMode answer 0).
// Every callback is entered in the journal.
#pragma once

#include "PlayerModules.h"

namespace sampleplayer {

void InstallPlayerCallbacks(In_Module *module);

// What the DSP makes of one sample.
inline short HalvedSample(short sample)
{
    return static_cast<short>(sample / 2);
}

} // namespace sampleplayer
