#include "SamplePlayer.h"

namespace sampleplayer {

void InstallSamplePlayer(In_Module *module)
{
    testhost::Fakes().Install(module);
    InstallHalvingDsp(module);
    module->outMod = WavOutModule();
}

void ResetSamplePlayer()
{
    testhost::Fakes().Reset();
    ResetWavOutput();
}

} // namespace sampleplayer
