// The Output relay: the slave's output plug-in.  Each playback call goes on
// to the player's current output plug-in, HostOutModule, read at the
// forward itself, and its result comes back unchanged.  Write carries the
// audio data, so with the switch off a relay is the slave's output flags
// passed on, one flag test and the forward.  Before the player's output
// plug-in is known (no Play, SetVolume or SetPan yet, or the player left
// outMod empty) a call reaches nothing and returns 0; so does a call to a
// slot the output plug-in left empty.
#include "RelayState.h"

#include "CallRecord.h"

std::atomic<Out_Module *> HostOutModule { nullptr };

void ForgetOutputModule()
{
    HostOutModule.store(nullptr, std::memory_order_release);
    RelayOutModule.description = nullptr;
    RelayOutModule.id = 0;
    RelayOutModule.hMainWindow = nullptr;
    RelayOutModule.hDllInstance = nullptr;
}

void SyncOutputModule()
{
    Out_Module *host = RelayInModule.outMod;
    HostOutModule.store(host, std::memory_order_release);
    RelayOutModule.description = host ? host->description : nullptr;
    RelayOutModule.id = host ? host->id : 0;
    RelayOutModule.hMainWindow = host ? host->hMainWindow : nullptr;
    RelayOutModule.hDllInstance = host ? host->hDllInstance : nullptr;
}

namespace Output {

// The relay offers the slave no configuration, about box, start-up or
// shut-down of an output plug-in.  These slots hold functions that do
// nothing, so that a slave which calls them anyway does not crash.
static void Config(HWND) {}
static void About(HWND) {}
static void Init() {}
static void Quit() {}

int Open(int sr, int nch, int bps, int bufferlenms, int prebufferms)
{
    FollowSlaveOutputFlags();
    LogCallStart<OutputOpen>(sr, nch, bps, bufferlenms, prebufferms);
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    int result = out && out->Open ? out->Open(sr, nch, bps, bufferlenms, prebufferms) : 0;
    LogCallEnd<OutputOpen>(result);
    return result;
}

void Close()
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<OutputClose>();
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    if (out && out->Close)
        out->Close();
    LogCallReturned<OutputClose>(entered);
}

int Write(char *data, int size)
{
    FollowSlaveOutputFlags();
    LogCallStart<OutputWrite>(data, size);
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    int result = out && out->Write ? out->Write(data, size) : 0;
    LogCallEnd<OutputWrite>(result);
    return result;
}

int CanWrite()
{
    FollowSlaveOutputFlags();
    LogCallStart<OutputCanWrite>();
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    int result = out && out->CanWrite ? out->CanWrite() : 0;
    LogCallEnd<OutputCanWrite>(result);
    return result;
}

int IsPlaying()
{
    FollowSlaveOutputFlags();
    LogCallStart<OutputIsPlaying>();
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    int result = out && out->IsPlaying ? out->IsPlaying() : 0;
    LogCallEnd<OutputIsPlaying>(result);
    return result;
}

int Pause(int new_state)
{
    FollowSlaveOutputFlags();
    LogCallStart<OutputPause>(new_state);
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    int result = out && out->Pause ? out->Pause(new_state) : 0;
    LogCallEnd<OutputPause>(result);
    return result;
}

void SetVolume(int v)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<OutputSetVolume>(v);
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    if (out && out->SetVolume)
        out->SetVolume(v);
    LogCallReturned<OutputSetVolume>(entered);
}

void SetPan(int p)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<OutputSetPan>(p);
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    if (out && out->SetPan)
        out->SetPan(p);
    LogCallReturned<OutputSetPan>(entered);
}

void Flush(int pos)
{
    FollowSlaveOutputFlags();
    bool entered = LogCallStart<OutputFlush>(pos);
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    if (out && out->Flush)
        out->Flush(pos);
    LogCallReturned<OutputFlush>(entered);
}

int GetOutputTime()
{
    FollowSlaveOutputFlags();
    LogCallStart<OutputGetOutputTime>();
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    int result = out && out->GetOutputTime ? out->GetOutputTime() : 0;
    LogCallEnd<OutputGetOutputTime>(result);
    return result;
}

int GetWrittenTime()
{
    FollowSlaveOutputFlags();
    LogCallStart<OutputGetWrittenTime>();
    Out_Module *out = HostOutModule.load(std::memory_order_acquire);
    int result = out && out->GetWrittenTime ? out->GetWrittenTime() : 0;
    LogCallEnd<OutputGetWrittenTime>(result);
    return result;
}

} // namespace Output

Out_Module RelayOutModule = {
    OUT_MODULE_VERSION,
    nullptr,    // description: the player's output plug-in's, once taken up
    0,          // id
    nullptr,    // hMainWindow
    nullptr,    // hDllInstance
    Output::Config, Output::About, Output::Init, Output::Quit,
    Output::Open, Output::Close, Output::Write, Output::CanWrite, Output::IsPlaying,
    Output::Pause, Output::SetVolume, Output::SetPan, Output::Flush,
    Output::GetOutputTime, Output::GetWrittenTime,
};
