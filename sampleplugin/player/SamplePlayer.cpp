#include "SamplePlayer.h"

namespace sampleplayer {

void InstallSamplePlayer(In_Module *module)
{
    InstallPlayerCallbacks(module);
    module->outMod = WavOutModule();
}

void ResetSamplePlayer()
{
    ForgetPlayerCalls();
    ResetWavOutput();
}

} // namespace sampleplayer
