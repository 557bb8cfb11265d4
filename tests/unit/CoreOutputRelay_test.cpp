// The Core and Output relays, reached the way the slave reaches them: the
// Core functions through the callback slots that Init installs into the
// slave's module, the Output functions through RelayOutModule.
#include "LogTestWindow.h"
#include "ModuleState.h"
#include "ProfileFormat.h"

#include "CallRecord.h"
#include "RelayState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gHostCalls;
int gHostResult = 0;

int Record(const char *format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    gHostCalls.push_back(text);
    return gHostResult;
}

// The player's callbacks.
void HostSAVSAInit(int a, int b) { Record("SAVSAInit(%d,%d)", a, b); }
void HostSAVSADeInit() { Record("SAVSADeInit()"); }
void HostSAAddPCMData(void *d, int a, int b, int c) { Record("SAAddPCMData(%p,%d,%d,%d)", d, a, b, c); }
int HostSAGetMode() { return Record("SAGetMode()"); }
void HostSAAdd(void *d, int a, int b) { Record("SAAdd(%p,%d,%d)", d, a, b); }
void HostVSAAddPCMData(void *d, int a, int b, int c) { Record("VSAAddPCMData(%p,%d,%d,%d)", d, a, b, c); }
int HostVSAGetMode(int *specNch, int *waveNch)
{
    if (specNch)
        *specNch = 2;
    if (waveNch)
        *waveNch = 1;
    return Record("VSAGetMode(%p,%p)", (void *)specNch, (void *)waveNch);
}
void HostVSAAdd(void *d, int a) { Record("VSAAdd(%p,%d)", d, a); }
void HostVSASetInfo(int a, int b) { Record("VSASetInfo(%d,%d)", a, b); }
int HostDspIsActive() { return Record("dsp_isactive()"); }
int HostDspDoSamples(short int *s, int a, int b, int c, int d)
{
    for (int i = 0; i < a * c; i++)
        s[i] = (short)(s[i] / 2);
    return Record("dsp_dosamples(%p,%d,%d,%d,%d)", (void *)s, a, b, c, d);
}
void HostSetInfo(int a, int b, int c, int d) { Record("SetInfo(%d,%d,%d,%d)", a, b, c, d); }

// The player's output plug-in.
int HostOpen(int a, int b, int c, int d, int e) { return Record("Open(%d,%d,%d,%d,%d)", a, b, c, d, e); }
void HostClose() { Record("Close()"); }
int HostWrite(char *d, int a) { return Record("Write(%p,%d)", (void *)d, a); }
int HostCanWrite() { return Record("CanWrite()"); }
int HostIsPlaying() { return Record("IsPlaying()"); }
int HostPause(int a) { return Record("Pause(%d)", a); }
void HostSetVolume(int a) { Record("SetVolume(%d)", a); }
void HostSetPan(int a) { Record("SetPan(%d)", a); }
void HostFlush(int a) { Record("Flush(%d)", a); }
int HostGetOutputTime() { return Record("GetOutputTime()"); }
int HostGetWrittenTime() { return Record("GetWrittenTime()"); }

char OutputName[] = "Test output";
Out_Module HostOutput = {
    OUT_MODULE_VERSION, OutputName, 77, (HWND)(intptr_t)0x1234, (HINSTANCE)(intptr_t)0x5678,
    nullptr, nullptr, nullptr, nullptr,
    HostOpen, HostClose, HostWrite, HostCanWrite, HostIsPlaying, HostPause, HostSetVolume,
    HostSetPan, HostFlush, HostGetOutputTime, HostGetWrittenTime,
};

void FillPlayerCallbacks()
{
    RelayInModule.SAVSAInit = HostSAVSAInit;
    RelayInModule.SAVSADeInit = HostSAVSADeInit;
    RelayInModule.SAAddPCMData = HostSAAddPCMData;
    RelayInModule.SAGetMode = HostSAGetMode;
    RelayInModule.SAAdd = HostSAAdd;
    RelayInModule.VSAAddPCMData = HostVSAAddPCMData;
    RelayInModule.VSAGetMode = HostVSAGetMode;
    RelayInModule.VSAAdd = HostVSAAdd;
    RelayInModule.VSASetInfo = HostVSASetInfo;
    RelayInModule.dsp_isactive = HostDspIsActive;
    RelayInModule.dsp_dosamples = HostDspDoSamples;
    RelayInModule.SetInfo = HostSetInfo;
}

std::string Pointer(const void *p)
{
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

class CoreOutputRelay : public ::testing::Test {
protected:
    // Switches, placement, profile, window and records, given back.
    KeepsModuleState keepsModuleState;
    void SetUp() override
    {
        ASSERT_TRUE(OpenHiddenLogWindow());
        FillPlayerCallbacks();
        InstallCoreRelay(&slave);
        RelayInModule.outMod = &HostOutput;
        SyncOutputModule();
    }
    void SetAllSwitches(bool on)
    {
        for (int call = 0; call < CallCount; call++)
            SetSwitch(CallId(call), on);
    }
    In_Module slave = {};
};

struct RelayCase {
    const char *name;
    std::function<int(In_Module &)> call;   // made as the slave makes it
    std::vector<std::string> record;        // the log lines, with the result 5
    std::string forwarded;                  // what the player side received
};

char Data[16];
short Samples[8] = { 100, -100, 200, -200, 300, -300, 400, -400 };

std::vector<RelayCase> RelayCases()
{
    std::string data = Pointer(Data), samples = Pointer(Samples);
    return {
        { "SAVSAInit", [](In_Module &s) { s.SAVSAInit(30, 44100); return 0; },
          { "Core::SAVSAInit( int maxlatency_in_ms, int srate )", "   maxlatency_in_ms = 30",
            "   srate = 44100", " " }, "SAVSAInit(30,44100)" },
        { "SAVSADeInit", [](In_Module &s) { s.SAVSADeInit(); return 0; },
          { "Core::SAVSADeInit()", " " }, "SAVSADeInit()" },
        { "SAAddPCMData", [](In_Module &s) { s.SAAddPCMData(Data, 2, 16, -7); return 0; },
          { "Core::SAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
            "   PCMData = ...", "   nch = 2", "   bps = 16", "   timestamp = -7", " " },
          "SAAddPCMData(" + data + ",2,16,-7)" },
        { "SAGetMode", [](In_Module &s) { return s.SAGetMode(); },
          { "Core::SAGetMode()", "result = 5", " " }, "SAGetMode()" },
        { "SAAdd", [](In_Module &s) { s.SAAdd(Data, 1000, 3); return 0; },
          { "Core::SAAdd( void * data, int timestamp, int csa )", "   data = ...",
            "   timestamp = 1000", "   csa = 3", " " }, "SAAdd(" + data + ",1000,3)" },
        { "VSAAddPCMData", [](In_Module &s) { s.VSAAddPCMData(Data, 1, 8, 9); return 0; },
          { "Core::VSAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
            "   PCMData = ...", "   nch = 1", "   bps = 8", "   timestamp = 9", " " },
          "VSAAddPCMData(" + data + ",1,8,9)" },
        { "VSAAdd", [](In_Module &s) { s.VSAAdd(Data, 12); return 0; },
          { "Core::VSAAdd( void * data, int timestamp )", "   data = ...", "   timestamp = 12", " " },
          "VSAAdd(" + data + ",12)" },
        { "VSASetInfo", [](In_Module &s) { s.VSASetInfo(48000, 2); return 0; },
          { "Core::VSASetInfo( int srate, int nch )", "   srate = 48000", "   nch = 2", " " },
          "VSASetInfo(48000,2)" },
        { "dsp_isactive", [](In_Module &s) { return s.dsp_isactive(); },
          { "Core::dsp_isactive()", "result = 5", " " }, "dsp_isactive()" },
        { "dsp_dosamples", [](In_Module &s) { return s.dsp_dosamples(Samples, 4, 16, 2, 44100); },
          { "Core::dsp_dosamples( short int * samples, int numsamples, int bps, int nch, int srate )",
            "   samples = ...", "   numsamples = 4", "   bps = 16", "   nch = 2",
            "   srate = 44100", "result = 5", " " },
          "dsp_dosamples(" + samples + ",4,16,2,44100)" },
        { "SetInfo", [](In_Module &s) { s.SetInfo(128, 44, 1, -1); return 0; },
          { "Core::SetInfo( int bitrate, int srate, int stereo, int synched )", "   bitrate = 128",
            "   srate = 44", "   stereo = 1", "   synched = -1", " " }, "SetInfo(128,44,1,-1)" },

        { "Open", [](In_Module &s) { return s.outMod->Open(44100, 2, 16, -1, 0); },
          { "Output::Open( int sr, int nch, int bps, int bufferlenms, int prebufferms )",
            "   sr = 44100", "   nch = 2", "   bps = 16", "   bufferlenms = -1",
            "   prebufferms = 0", "result = 5", " " }, "Open(44100,2,16,-1,0)" },
        { "Close", [](In_Module &s) { s.outMod->Close(); return 0; },
          { "Output::Close()", " " }, "Close()" },
        { "Write", [](In_Module &s) { return s.outMod->Write(Data, 16); },
          { "Output::Write( char * data, int size )", "   data = ...", "   size = 16",
            "result = 5", " " }, "Write(" + data + ",16)" },
        { "CanWrite", [](In_Module &s) { return s.outMod->CanWrite(); },
          { "Output::CanWrite()", "result = 5", " " }, "CanWrite()" },
        { "IsPlaying", [](In_Module &s) { return s.outMod->IsPlaying(); },
          { "Output::IsPlaying()", "result = 5", " " }, "IsPlaying()" },
        { "Pause", [](In_Module &s) { return s.outMod->Pause(1); },
          { "Output::Pause( int new_state )", "   new_state = 1", "result = 5", " " }, "Pause(1)" },
        { "SetVolume", [](In_Module &s) { s.outMod->SetVolume(-255); return 0; },
          { "Output::SetVolume( int v )", "   v = -255", " " }, "SetVolume(-255)" },
        { "SetPan", [](In_Module &s) { s.outMod->SetPan(-127); return 0; },
          { "Output::SetPan( int p )", "   p = -127", " " }, "SetPan(-127)" },
        { "Flush", [](In_Module &s) { s.outMod->Flush(3000); return 0; },
          { "Output::Flush( int pos )", "   pos = 3000", " " }, "Flush(3000)" },
        { "GetOutputTime", [](In_Module &s) { return s.outMod->GetOutputTime(); },
          { "Output::GetOutputTime()", "result = 5", " " }, "GetOutputTime()" },
        { "GetWrittenTime", [](In_Module &s) { return s.outMod->GetWrittenTime(); },
          { "Output::GetWrittenTime()", "result = 5", " " }, "GetWrittenTime()" },
    };
}

TEST_F(CoreOutputRelay, EveryCallIsForwardedAndRecordedExactlyWithItsSwitchOn)
{
    SetAllSwitches(true);
    slave.outMod = &RelayOutModule;
    gHostResult = 5;
    for (const RelayCase &c : RelayCases()) {
        gHostCalls.clear();
        unsigned int before = LogLineCount;
        int result = c.call(slave);
        if (c.record[c.record.size() - 2] == "result = 5") {
            EXPECT_EQ(result, 5) << c.name;
        }
        EXPECT_EQ(gHostCalls, std::vector<std::string>{ c.forwarded }) << c.name;
        std::vector<std::string> texts = LogTexts(LogWindowHandle);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()), c.record) << c.name;
    }
}

TEST_F(CoreOutputRelay, WithEverySwitchOffCallsPassUnchangedAndNothingIsWritten)
{
    SetAllSwitches(false);
    slave.outMod = &RelayOutModule;
    gHostResult = -3;
    for (const RelayCase &c : RelayCases()) {
        gHostCalls.clear();
        int result = c.call(slave);
        if (c.record[c.record.size() - 2] == "result = 5") {
            EXPECT_EQ(result, -3) << c.name;
        }
        EXPECT_EQ(gHostCalls, std::vector<std::string>{ c.forwarded }) << c.name;
    }
    EXPECT_EQ(LogLineCount, 0u);
}

TEST_F(CoreOutputRelay, DspProcessesTheSlavesOwnBuffer)
{
    SetSwitch(Coredsp_dosamples, true);
    short samples[4] = { 1000, -1000, 50, -50 };
    gHostResult = 2;
    EXPECT_EQ(slave.dsp_dosamples(samples, 2, 16, 2, 44100), 2);
    EXPECT_EQ(samples[0], 500);
    EXPECT_EQ(samples[1], -500);
    EXPECT_EQ(samples[3], -25);
}

TEST_F(CoreOutputRelay, VSAGetModeShowsWhatThePlayerStoredAndMinusOneForNull)
{
    SetSwitch(CoreVSAGetMode, true);
    gHostResult = 1;
    int wave = 0;
    gHostCalls.clear();
    EXPECT_EQ(slave.VSAGetMode(nullptr, &wave), 1);
    EXPECT_EQ(wave, 1);
    EXPECT_EQ(gHostCalls, std::vector<std::string>{ "VSAGetMode(" + Pointer(nullptr) + "," + Pointer(&wave) + ")" });
    slave.VSAGetMode(nullptr, nullptr);
    EXPECT_EQ(LogTexts(LogWindowHandle),
              (std::vector<std::string>{ "Core::VSAGetMode( int * specNch, int * waveNch )",
                                         "   *specNch = -1", "   *waveNch = 1", "result = 1", " ",
                                         "Core::VSAGetMode( int * specNch, int * waveNch )",
                                         "   *specNch = -1", "   *waveNch = -1", "result = 1", " " }));
}

TEST_F(CoreOutputRelay, TheCallsOffByDefaultAreTheFrequentOnes)
{
    // The default switch set is the profile format's (ProfileFormat.h).
    int on = 0;
    for (int call = 0; call < CallCount; call++) {
        EXPECT_EQ(CallTable[call].defaultOn, testhost::SwitchOnByDefault(CallTable[call].key))
            << CallTable[call].key;
        on += CallTable[call].defaultOn;
    }
    EXPECT_EQ(on, 26);
}

TEST_F(CoreOutputRelay, OutputIdentityFollowsThePlayersOutputPlugin)
{
    EXPECT_EQ(RelayOutModule.version, 0x10);
    EXPECT_EQ(RelayOutModule.description, OutputName);
    EXPECT_EQ(RelayOutModule.id, 77);
    EXPECT_EQ(RelayOutModule.hMainWindow, HostOutput.hMainWindow);
    EXPECT_EQ(RelayOutModule.hDllInstance, HostOutput.hDllInstance);

    // The player switches to another output plug-in: output calls still go
    // to the old one until the next take-up.
    Out_Module other = HostOutput;
    char otherName[] = "Other output";
    other.description = otherName;
    other.id = 78;
    other.CanWrite = [] { return 1234; };
    RelayInModule.outMod = &other;
    gHostResult = 9;
    EXPECT_EQ(RelayOutModule.CanWrite(), 9);
    SyncOutputModule();
    EXPECT_EQ(RelayOutModule.CanWrite(), 1234);
    EXPECT_EQ(RelayOutModule.description, otherName);
    EXPECT_EQ(RelayOutModule.id, 78);

    RelayInModule.outMod = nullptr;
    SyncOutputModule();
    EXPECT_EQ(HostOutModule.load(), nullptr);
    EXPECT_EQ(RelayOutModule.description, nullptr);
    EXPECT_EQ(RelayOutModule.id, 0);
    EXPECT_EQ(RelayOutModule.hMainWindow, nullptr);
    EXPECT_EQ(RelayOutModule.hDllInstance, nullptr);
    EXPECT_EQ(RelayOutModule.version, 0x10);
    EXPECT_NE(RelayOutModule.Write, nullptr);
}

// No output plug-in taken up yet, or a player that left slots empty: the
// records are written, nothing is called, and calls with a result give 0.
TEST_F(CoreOutputRelay, MissingTargetsAreSkippedWithoutACrash)
{
    SetAllSwitches(true);
    RelayInModule.outMod = nullptr;
    SyncOutputModule();
    EXPECT_EQ(RelayOutModule.Write(Data, 16), 0);
    RelayOutModule.Close();
    // The four calls the relay does not offer do nothing.
    RelayOutModule.Config(nullptr);
    RelayOutModule.About(nullptr);
    RelayOutModule.Init();
    RelayOutModule.Quit();

    RelayInModule.dsp_dosamples = nullptr;
    RelayInModule.SAVSAInit = nullptr;
    EXPECT_EQ(slave.dsp_dosamples(Samples, 4, 16, 2, 44100), 0);
    slave.SAVSAInit(1, 2);
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    ASSERT_EQ(texts.size(), 5u + 2u + 8u + 4u);
    EXPECT_EQ(texts[3], "result = 0");
    EXPECT_EQ(texts[5], "Output::Close()");
    EXPECT_EQ(texts[13], "result = 0");
}

// A text argument too long for the line buffer gives a line cut cleanly to
// the buffer, never an overrun.
TEST_F(CoreOutputRelay, ALongTextArgumentIsCutToTheLineBuffer)
{
    std::string name(5000, 'n');
    SetSwitch(InputPlay, true);
    LogCallStart<InputPlay>(name.c_str());
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Input::Play( char * fn )");
    EXPECT_EQ(texts[1], "   fn = \"" + std::string(LineBufferSize - 1 - 9, 'n'));
}

} // namespace
