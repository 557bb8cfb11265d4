// The player's DSP: always active, it halves every 16-bit sample in place,
// so that the processed buffer, not the plug-in's original, is what must
// reach the output.  Both of its callbacks are entered in the player's
// journal.
#pragma once

#include "PlayerModules.h"

namespace sampleplayer {

// Puts dsp_isactive and dsp_dosamples into a module's player slots.
void InstallHalvingDsp(In_Module *module);

// What the DSP makes of one sample.
inline short HalvedSample(short sample)
{
    return static_cast<short>(sample / 2);
}

} // namespace sampleplayer
