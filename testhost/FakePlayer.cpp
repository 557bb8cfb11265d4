#include "FakePlayer.h"

namespace testhost {

namespace {

char gOutputDescription[] = "Morvix test host output";

intptr_t Value(const void *pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

// The callbacks.

void SAVSAInit(int maxlatency_in_ms, int srate)
{
    Fakes().Record("Core::SAVSAInit", { maxlatency_in_ms, srate });
}

void SAVSADeInit()
{
    Fakes().Record("Core::SAVSADeInit", {});
}

void SAAddPCMData(void *PCMData, int nch, int bps, int timestamp)
{
    Fakes().Record("Core::SAAddPCMData", { Value(PCMData), nch, bps, timestamp });
}

int SAGetMode()
{
    Fakes().Record("Core::SAGetMode", {});
    return Fakes().answers.SAGetMode;
}

void SAAdd(void *data, int timestamp, int csa)
{
    Fakes().Record("Core::SAAdd", { Value(data), timestamp, csa });
}

void VSAAddPCMData(void *PCMData, int nch, int bps, int timestamp)
{
    Fakes().Record("Core::VSAAddPCMData", { Value(PCMData), nch, bps, timestamp });
}

int VSAGetMode(int *specNch, int *waveNch)
{
    Fakes().Record("Core::VSAGetMode", { Value(specNch), Value(waveNch) });
    if (specNch != nullptr)
        *specNch = Fakes().answers.VSAGetModeSpecNch;
    if (waveNch != nullptr)
        *waveNch = Fakes().answers.VSAGetModeWaveNch;
    return Fakes().answers.VSAGetMode;
}

void VSAAdd(void *data, int timestamp)
{
    Fakes().Record("Core::VSAAdd", { Value(data), timestamp });
}

void VSASetInfo(int srate, int nch)
{
    Fakes().Record("Core::VSASetInfo", { srate, nch });
}

int dsp_isactive()
{
    Fakes().Record("Core::dsp_isactive", {});
    return Fakes().answers.dsp_isactive;
}

int dsp_dosamples(short int *samples, int numsamples, int bps, int nch, int srate)
{
    Fakes().Record("Core::dsp_dosamples", { Value(samples), numsamples, bps, nch, srate });
    return Fakes().answers.dsp_dosamples;
}

void SetInfo(int bitrate, int srate, int stereo, int synched)
{
    Fakes().Record("Core::SetInfo", { bitrate, srate, stereo, synched });
}

// The output plug-in.

void OutConfig(HWND hwndParent)
{
    Fakes().Record("Output::Config", { Value(hwndParent) });
}

void OutAbout(HWND hwndParent)
{
    Fakes().Record("Output::About", { Value(hwndParent) });
}

void OutInit()
{
    Fakes().Record("Output::Init", {});
}

void OutQuit()
{
    Fakes().Record("Output::Quit", {});
}

int OutOpen(int sr, int nch, int bps, int bufferlenms, int prebufferms)
{
    Fakes().Record("Output::Open", { sr, nch, bps, bufferlenms, prebufferms });
    return Fakes().answers.Open;
}

void OutClose()
{
    Fakes().Record("Output::Close", {});
}

int OutWrite(char *data, int size)
{
    Fakes().Record("Output::Write", { Value(data), size });
    return Fakes().answers.Write;
}

int OutCanWrite()
{
    Fakes().Record("Output::CanWrite", {});
    return Fakes().answers.CanWrite;
}

int OutIsPlaying()
{
    Fakes().Record("Output::IsPlaying", {});
    return Fakes().answers.IsPlaying;
}

int OutPause(int new_state)
{
    Fakes().Record("Output::Pause", { new_state });
    return Fakes().answers.Pause;
}

void OutSetVolume(int v)
{
    Fakes().Record("Output::SetVolume", { v });
}

void OutSetPan(int p)
{
    Fakes().Record("Output::SetPan", { p });
}

void OutFlush(int pos)
{
    Fakes().Record("Output::Flush", { pos });
}

int OutGetOutputTime()
{
    Fakes().Record("Output::GetOutputTime", {});
    return Fakes().answers.GetOutputTime;
}

int OutGetWrittenTime()
{
    Fakes().Record("Output::GetWrittenTime", {});
    return Fakes().answers.GetWrittenTime;
}

Out_Module MakeOutModule()
{
    Out_Module module = {};
    module.version = OUT_MODULE_VERSION;
    module.description = gOutputDescription;
    module.id = 4321;
    module.hDllInstance = GetModuleHandleA(nullptr);
    module.Config = OutConfig;
    module.About = OutAbout;
    module.Init = OutInit;
    module.Quit = OutQuit;
    module.Open = OutOpen;
    module.Close = OutClose;
    module.Write = OutWrite;
    module.CanWrite = OutCanWrite;
    module.IsPlaying = OutIsPlaying;
    module.Pause = OutPause;
    module.SetVolume = OutSetVolume;
    module.SetPan = OutSetPan;
    module.Flush = OutFlush;
    module.GetOutputTime = OutGetOutputTime;
    module.GetWrittenTime = OutGetWrittenTime;
    return module;
}

Out_Module gOutModule = MakeOutModule();

} // namespace

void FakePlayer::Install(In_Module *module)
{
    module->SAVSAInit = SAVSAInit;
    module->SAVSADeInit = SAVSADeInit;
    module->SAAddPCMData = SAAddPCMData;
    module->SAGetMode = SAGetMode;
    module->SAAdd = SAAdd;
    module->VSAAddPCMData = VSAAddPCMData;
    module->VSAGetMode = VSAGetMode;
    module->VSAAdd = VSAAdd;
    module->VSASetInfo = VSASetInfo;
    module->dsp_isactive = dsp_isactive;
    module->dsp_dosamples = dsp_dosamples;
    module->SetInfo = SetInfo;
    module->outMod = &gOutModule;
}

Out_Module *FakePlayer::OutModule()
{
    return &gOutModule;
}

std::vector<FakeCall> FakePlayer::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<FakeCall> FakePlayer::CallsNamed(const std::string &name) const
{
    std::vector<FakeCall> named;
    for (const FakeCall &call : Calls()) {
        if (call.name == name)
            named.push_back(call);
    }
    return named;
}

void FakePlayer::Reset()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    for (std::atomic<int> *answer : { &answers.SAGetMode, &answers.VSAGetMode,
             &answers.VSAGetModeSpecNch, &answers.VSAGetModeWaveNch, &answers.dsp_isactive,
             &answers.dsp_dosamples, &answers.Open, &answers.Write, &answers.CanWrite,
             &answers.IsPlaying, &answers.Pause, &answers.GetOutputTime,
             &answers.GetWrittenTime })
        answer->store(0);
}

void FakePlayer::Record(const char *name, std::vector<intptr_t> args)
{
    FakeCall call{ name, std::move(args), GetCurrentThreadId() };
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

FakePlayer &Fakes()
{
    static FakePlayer fakes;
    return fakes;
}

} // namespace testhost
