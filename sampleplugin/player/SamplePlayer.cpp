/*
 * Puts the player's side together from the test host's fakes, the halving DSP and the WAV output.
 */
#include "SamplePlayer.h"

namespace sampleplayer {

void InstallSamplePlayer(In_Module *module)
{
    testhost::Fakes().Install(module);
    // Has to follow the fakes' Install, whose DSP it replaces.
    InstallHalvingDsp(module);
    module->outMod = WavOutModule();
}

void ResetSamplePlayer()
{
    testhost::Fakes().Reset();
    ResetWavOutput();
}

In_Module *LoadWithSamplePlayer(testhost::PluginHost &host, const std::string &wavPath)
{
    ResetSamplePlayer();
    In_Module *module = host.Load();
    if (module == nullptr)
        return nullptr;
    host.Connect();
    InstallSamplePlayer(module);
    SetWavFile(wavPath);
    return module;
}

} // namespace sampleplayer
