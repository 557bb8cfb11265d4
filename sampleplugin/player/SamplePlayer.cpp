#include "SamplePlayer.h"

#include "Utf8Text.h"

namespace sampleplayer {

void InstallSamplePlayer(In_Module *module)
{
    testhost::Fakes().Install(module);
    InstallHalvingDsp(module);
    module->outMod = testhost::PlayerOutModule();
}

void ResetSamplePlayer(const std::string &wavPath)
{
    testhost::Fakes().Reset();
    testhost::OutputSetup setup;
    setup.wavPath = testhost::WideFromUtf8(wavPath);
    setup.journal = &testhost::Fakes().journal;
    testhost::SetUpPlayerOutput(setup);
}

In_Module *LoadWithSamplePlayer(testhost::PluginHost &host, const std::string &wavPath)
{
    ResetSamplePlayer(wavPath);
    In_Module *module = host.Load();
    if (module == nullptr)
        return nullptr;
    host.Connect();
    InstallSamplePlayer(module);
    return module;
}

} // namespace sampleplayer
