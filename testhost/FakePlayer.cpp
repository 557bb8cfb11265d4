/*
 * Stands in for the player around an input plug-in: its callbacks and output plug-in process no
 * sound, but journal each call with its arguments and return preset answers. Install puts the
 * function pointers into the plug-in's module. Plain function pointers carry no object, so the
 * functions reach the shared journal and answers through Fakes(). Reset clears that state between
 * uses.
 */
#include "FakePlayer.h"

namespace testhost {

namespace {

char gOutputDescription[] = "Morvix test host output";

// The callbacks.

void SAVSAInit(int maxlatency_in_ms, int srate)
{
    Fakes().journal.Record("Core::SAVSAInit", { maxlatency_in_ms, srate });
}

void SAVSADeInit()
{
    Fakes().journal.Record("Core::SAVSADeInit", {});
}

void SAAddPCMData(void *PCMData, int nch, int bps, int timestamp)
{
    Fakes().journal.Record("Core::SAAddPCMData", { PCMData, nch, bps, timestamp });
}

int SAGetMode()
{
    Fakes().journal.Record("Core::SAGetMode", {});
    return Fakes().answers.SAGetMode;
}

void SAAdd(void *data, int timestamp, int csa)
{
    Fakes().journal.Record("Core::SAAdd", { data, timestamp, csa });
}

void VSAAddPCMData(void *PCMData, int nch, int bps, int timestamp)
{
    Fakes().journal.Record("Core::VSAAddPCMData", { PCMData, nch, bps, timestamp });
}

int VSAGetMode(int *specNch, int *waveNch)
{
    Fakes().journal.Record("Core::VSAGetMode", { specNch, waveNch });
    // Either pointer may be null, in which case that channel count is not given.
    if (specNch != nullptr)
        *specNch = Fakes().answers.VSAGetModeSpecNch;
    if (waveNch != nullptr)
        *waveNch = Fakes().answers.VSAGetModeWaveNch;
    return Fakes().answers.VSAGetMode;
}

void VSAAdd(void *data, int timestamp)
{
    Fakes().journal.Record("Core::VSAAdd", { data, timestamp });
}

void VSASetInfo(int srate, int nch)
{
    Fakes().journal.Record("Core::VSASetInfo", { srate, nch });
}

int dsp_isactive()
{
    Fakes().journal.Record("Core::dsp_isactive", {});
    return Fakes().answers.dsp_isactive;
}

int dsp_dosamples(short int *samples, int numsamples, int bps, int nch, int srate)
{
    Fakes().journal.Record("Core::dsp_dosamples", { samples, numsamples, bps, nch, srate });
    // The samples are left untouched and the count is the preset one, whatever numsamples says:
    // after Reset, a call with 576 samples returns 0.
    return Fakes().answers.dsp_dosamples;
}

void SetInfo(int bitrate, int srate, int stereo, int synched)
{
    Fakes().journal.Record("Core::SetInfo", { bitrate, srate, stereo, synched });
}

// The output plug-in.

void OutConfig(HWND hwndParent)
{
    Fakes().journal.Record("Output::Config", { hwndParent });
}

void OutAbout(HWND hwndParent)
{
    Fakes().journal.Record("Output::About", { hwndParent });
}

void OutInit()
{
    Fakes().journal.Record("Output::Init", {});
}

void OutQuit()
{
    Fakes().journal.Record("Output::Quit", {});
}

int OutOpen(int sr, int nch, int bps, int bufferlenms, int prebufferms)
{
    Fakes().journal.Record("Output::Open", { sr, nch, bps, bufferlenms, prebufferms });
    // By the output plug-in convention a negative result means failure, so a negative answer makes
    // opening fail.
    return Fakes().answers.Open;
}

void OutClose()
{
    Fakes().journal.Record("Output::Close", {});
}

int OutWrite(char *data, int size)
{
    // Takes the module's UsesOutputPlug as it stands during the write, before the call is
    // journaled, so a journaled write has its flag already noted. With no module installed the
    // noted value stays as it was.
    In_Module *input = Fakes().installedModule.load();
    if (input != nullptr)
        Fakes().usesOutputPlugAtWrite.store(input->UsesOutputPlug);
    Fakes().journal.Record("Output::Write", { data, size });
    return Fakes().answers.Write;
}

int OutCanWrite()
{
    Fakes().journal.Record("Output::CanWrite", {});
    // The room does not shrink with writes. At 0, the value after Reset, a plug-in that waits for
    // room finds none until the answer is changed.
    return Fakes().answers.CanWrite;
}

int OutIsPlaying()
{
    Fakes().journal.Record("Output::IsPlaying", {});
    return Fakes().answers.IsPlaying;
}

int OutPause(int new_state)
{
    Fakes().journal.Record("Output::Pause", { new_state });
    return Fakes().answers.Pause;
}

void OutSetVolume(int v)
{
    Fakes().journal.Record("Output::SetVolume", { v });
}

void OutSetPan(int p)
{
    Fakes().journal.Record("Output::SetPan", { p });
}

void OutFlush(int pos)
{
    Fakes().journal.Record("Output::Flush", { pos });
}

int OutGetOutputTime()
{
    Fakes().journal.Record("Output::GetOutputTime", {});
    // The time stands still however much is written; it moves only when the answer is changed.
    return Fakes().answers.GetOutputTime;
}

int OutGetWrittenTime()
{
    Fakes().journal.Record("Output::GetWrittenTime", {});
    return Fakes().answers.GetWrittenTime;
}

Out_Module MakeOutModule()
{
    // Fields not set below stay zero or null.
    Out_Module module = {};
    module.version = OUT_MODULE_VERSION;
    module.description = gOutputDescription;
    module.id = 4321;
    // The handle is that of the running program, as no DLL holds this output plug-in.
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

// One module for the whole process, filled during static initialization; code that runs earlier
// than that would see it zeroed.
Out_Module gOutModule = MakeOutModule();

} // namespace

// Must run before the plug-in makes its first callback. The module is kept by pointer and OutWrite
// reads through it, so it must stay alive until Reset or another Install. The callbacks report to
// Fakes(), so this is meant for that object: on another one, the calls would still land in the
// journal of Fakes().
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
    installedModule.store(module);
}

Out_Module *FakePlayer::OutModule()
{
    return &gOutModule;
}

std::vector<PlayerCall> FakePlayer::CallsNamed(const std::string &name) const
{
    // Qualified, because the member of the same name hides the free function.
    return testhost::CallsNamed(Calls(), name);
}

// The function pointers stay in a module that was installed, so its later calls are still
// journaled. The -1 tells "no write noted yet" from a flag of 0 or 1.
void FakePlayer::Reset()
{
    journal.Forget();
    installedModule.store(nullptr);
    usesOutputPlugAtWrite.store(-1);
    AnswerEverything(0);
}

void FakePlayer::AnswerEverything(int value)
{
    // An answer missing from this list would keep its old value through Reset. The two channel
    // counts are included: after AnswerEverything(2), VSAGetMode returns 2 and also gives 2
    // through both pointers. Each store is atomic by itself, but the set is not, so a call made
    // meanwhile can meet old and new answers mixed.
    for (std::atomic<int> *answer : { &answers.SAGetMode, &answers.VSAGetMode,
             &answers.VSAGetModeSpecNch, &answers.VSAGetModeWaveNch, &answers.dsp_isactive,
             &answers.dsp_dosamples, &answers.Open, &answers.Write, &answers.CanWrite,
             &answers.IsPlaying, &answers.Pause, &answers.GetOutputTime,
             &answers.GetWrittenTime })
        answer->store(value);
}

FakePlayer &Fakes()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialization.
    static FakePlayer fakes;
    return fakes;
}

} // namespace testhost
