// The Core and Output relays, reached the way the slave reaches them: the
// Core functions through the callback slots that Init installs into the
// slave's module, the Output functions through RelayOutModule.  The
// player's side is the test host's fakes (FakePlayer.h).
#include "FakePlayer.h"
#include "LogTestWindow.h"
#include "ModuleState.h"
#include "ProfileFormat.h"

#include "CallRecord.h"
#include "RelayState.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testhost::Fakes;
using testhost::PlayerCall;

intptr_t Value(const void *pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

// A call as it reached the player: its name and raw arguments.
struct Forwarded {
    std::string name;
    std::vector<intptr_t> args;
    bool operator==(const Forwarded &other) const { return name == other.name && args == other.args; }
};

std::ostream &operator<<(std::ostream &out, const Forwarded &call)
{
    out << call.name << "(";
    for (size_t i = 0; i < call.args.size(); i++)
        out << (i ? "," : "") << call.args[i];
    return out << ")";
}

std::vector<Forwarded> ForwardedCalls()
{
    std::vector<Forwarded> calls;
    for (const PlayerCall &call : Fakes().Calls())
        calls.push_back({ call.name, call.args });
    return calls;
}

class CoreOutputRelay : public ::testing::Test {
protected:
    // Switches, placement, profile, window and records, given back.
    KeepsModuleState keepsModuleState;
    void SetUp() override
    {
        ASSERT_TRUE(OpenHiddenLogWindow());
        Fakes().Reset();
        Fakes().Install(&RelayInModule);
        InstallCoreRelay(&slave);
        SyncOutputModule();
    }
    void TearDown() override { Fakes().Reset(); }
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
    Forwarded forwarded;                    // what the player side received
};

char Data[16];
short Samples[8] = { 100, -100, 200, -200, 300, -300, 400, -400 };

std::vector<RelayCase> RelayCases()
{
    intptr_t data = Value(Data), samples = Value(Samples);
    return {
        { "SAVSAInit", [](In_Module &s) { s.SAVSAInit(30, 44100); return 0; },
          { "Core::SAVSAInit( int maxlatency_in_ms, int srate )", "   maxlatency_in_ms = 30",
            "   srate = 44100", " " }, { "Core::SAVSAInit", { 30, 44100 } } },
        { "SAVSADeInit", [](In_Module &s) { s.SAVSADeInit(); return 0; },
          { "Core::SAVSADeInit()", " " }, { "Core::SAVSADeInit", {} } },
        { "SAAddPCMData", [](In_Module &s) { s.SAAddPCMData(Data, 2, 16, -7); return 0; },
          { "Core::SAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
            "   PCMData = ...", "   nch = 2", "   bps = 16", "   timestamp = -7", " " },
          { "Core::SAAddPCMData", { data, 2, 16, -7 } } },
        { "SAGetMode", [](In_Module &s) { return s.SAGetMode(); },
          { "Core::SAGetMode()", "result = 5", " " }, { "Core::SAGetMode", {} } },
        { "SAAdd", [](In_Module &s) { s.SAAdd(Data, 1000, 3); return 0; },
          { "Core::SAAdd( void * data, int timestamp, int csa )", "   data = ...",
            "   timestamp = 1000", "   csa = 3", " " }, { "Core::SAAdd", { data, 1000, 3 } } },
        { "VSAAddPCMData", [](In_Module &s) { s.VSAAddPCMData(Data, 1, 8, 9); return 0; },
          { "Core::VSAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
            "   PCMData = ...", "   nch = 1", "   bps = 8", "   timestamp = 9", " " },
          { "Core::VSAAddPCMData", { data, 1, 8, 9 } } },
        { "VSAAdd", [](In_Module &s) { s.VSAAdd(Data, 12); return 0; },
          { "Core::VSAAdd( void * data, int timestamp )", "   data = ...", "   timestamp = 12", " " },
          { "Core::VSAAdd", { data, 12 } } },
        { "VSASetInfo", [](In_Module &s) { s.VSASetInfo(48000, 2); return 0; },
          { "Core::VSASetInfo( int srate, int nch )", "   srate = 48000", "   nch = 2", " " },
          { "Core::VSASetInfo", { 48000, 2 } } },
        { "dsp_isactive", [](In_Module &s) { return s.dsp_isactive(); },
          { "Core::dsp_isactive()", "result = 5", " " }, { "Core::dsp_isactive", {} } },
        { "dsp_dosamples", [](In_Module &s) { return s.dsp_dosamples(Samples, 4, 16, 2, 44100); },
          { "Core::dsp_dosamples( short int * samples, int numsamples, int bps, int nch, int srate )",
            "   samples = ...", "   numsamples = 4", "   bps = 16", "   nch = 2",
            "   srate = 44100", "result = 5", " " },
          { "Core::dsp_dosamples", { samples, 4, 16, 2, 44100 } } },
        { "SetInfo", [](In_Module &s) { s.SetInfo(128, 44, 1, -1); return 0; },
          { "Core::SetInfo( int bitrate, int srate, int stereo, int synched )", "   bitrate = 128",
            "   srate = 44", "   stereo = 1", "   synched = -1", " " }, { "Core::SetInfo", { 128, 44, 1, -1 } } },

        { "Open", [](In_Module &s) { return s.outMod->Open(44100, 2, 16, -1, 0); },
          { "Output::Open( int sr, int nch, int bps, int bufferlenms, int prebufferms )",
            "   sr = 44100", "   nch = 2", "   bps = 16", "   bufferlenms = -1",
            "   prebufferms = 0", "result = 5", " " }, { "Output::Open", { 44100, 2, 16, -1, 0 } } },
        { "Close", [](In_Module &s) { s.outMod->Close(); return 0; },
          { "Output::Close()", " " }, { "Output::Close", {} } },
        { "Write", [](In_Module &s) { return s.outMod->Write(Data, 16); },
          { "Output::Write( char * data, int size )", "   data = ...", "   size = 16",
            "result = 5", " " }, { "Output::Write", { data, 16 } } },
        { "CanWrite", [](In_Module &s) { return s.outMod->CanWrite(); },
          { "Output::CanWrite()", "result = 5", " " }, { "Output::CanWrite", {} } },
        { "IsPlaying", [](In_Module &s) { return s.outMod->IsPlaying(); },
          { "Output::IsPlaying()", "result = 5", " " }, { "Output::IsPlaying", {} } },
        { "Pause", [](In_Module &s) { return s.outMod->Pause(1); },
          { "Output::Pause( int new_state )", "   new_state = 1", "result = 5", " " }, { "Output::Pause", { 1 } } },
        { "SetVolume", [](In_Module &s) { s.outMod->SetVolume(-255); return 0; },
          { "Output::SetVolume( int v )", "   v = -255", " " }, { "Output::SetVolume", { -255 } } },
        { "SetPan", [](In_Module &s) { s.outMod->SetPan(-127); return 0; },
          { "Output::SetPan( int p )", "   p = -127", " " }, { "Output::SetPan", { -127 } } },
        { "Flush", [](In_Module &s) { s.outMod->Flush(3000); return 0; },
          { "Output::Flush( int pos )", "   pos = 3000", " " }, { "Output::Flush", { 3000 } } },
        { "GetOutputTime", [](In_Module &s) { return s.outMod->GetOutputTime(); },
          { "Output::GetOutputTime()", "result = 5", " " }, { "Output::GetOutputTime", {} } },
        { "GetWrittenTime", [](In_Module &s) { return s.outMod->GetWrittenTime(); },
          { "Output::GetWrittenTime()", "result = 5", " " }, { "Output::GetWrittenTime", {} } },
    };
}

TEST_F(CoreOutputRelay, EveryCallIsForwardedAndRecordedExactlyWithItsSwitchOn)
{
    SetAllSwitches(true);
    slave.outMod = &RelayOutModule;
    Fakes().AnswerEverything(5);
    for (const RelayCase &c : RelayCases()) {
        Fakes().journal.Forget();
        unsigned int before = LogLineCount;
        int result = c.call(slave);
        if (c.record[c.record.size() - 2] == "result = 5") {
            EXPECT_EQ(result, 5) << c.name;
        }
        EXPECT_EQ(ForwardedCalls(), std::vector<Forwarded>{ c.forwarded }) << c.name;
        std::vector<std::string> texts = LogTexts(LogWindowHandle);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()), c.record) << c.name;
    }
}

TEST_F(CoreOutputRelay, WithEverySwitchOffCallsPassUnchangedAndNothingIsWritten)
{
    SetAllSwitches(false);
    slave.outMod = &RelayOutModule;
    Fakes().AnswerEverything(-3);
    for (const RelayCase &c : RelayCases()) {
        Fakes().journal.Forget();
        int result = c.call(slave);
        if (c.record[c.record.size() - 2] == "result = 5") {
            EXPECT_EQ(result, -3) << c.name;
        }
        EXPECT_EQ(ForwardedCalls(), std::vector<Forwarded>{ c.forwarded }) << c.name;
    }
    EXPECT_EQ(LogLineCount, 0u);
}

TEST_F(CoreOutputRelay, DspProcessesTheSlavesOwnBuffer)
{
    SetSwitch(Coredsp_dosamples, true);
    // The player's DSP halves the samples in place.
    RelayInModule.dsp_dosamples = [](short int *s, int numsamples, int, int nch, int) {
        for (int i = 0; i < numsamples * nch; i++)
            s[i] = static_cast<short>(s[i] / 2);
        return numsamples;
    };
    short samples[4] = { 1000, -1000, 50, -50 };
    EXPECT_EQ(slave.dsp_dosamples(samples, 2, 16, 2, 44100), 2);
    EXPECT_EQ(samples[0], 500);
    EXPECT_EQ(samples[1], -500);
    EXPECT_EQ(samples[3], -25);
}

TEST_F(CoreOutputRelay, VSAGetModeShowsWhatThePlayerStoredAndMinusOneForNull)
{
    SetSwitch(CoreVSAGetMode, true);
    Fakes().answers.VSAGetMode = 1;
    Fakes().answers.VSAGetModeSpecNch = 2;
    Fakes().answers.VSAGetModeWaveNch = 1;
    int wave = 0;
    EXPECT_EQ(slave.VSAGetMode(nullptr, &wave), 1);
    EXPECT_EQ(wave, 1);
    EXPECT_EQ(ForwardedCalls(), (std::vector<Forwarded>{ { "Core::VSAGetMode", { 0, Value(&wave) } } }));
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
    // The player's output plug-in, with the main window that a player
    // gives it.
    Out_Module output = *Fakes().OutModule();
    output.hMainWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    RelayInModule.outMod = &output;
    SyncOutputModule();
    EXPECT_EQ(RelayOutModule.version, 0x10);
    EXPECT_EQ(RelayOutModule.description, output.description);
    EXPECT_EQ(RelayOutModule.id, output.id);
    EXPECT_EQ(RelayOutModule.hMainWindow, output.hMainWindow);
    EXPECT_EQ(RelayOutModule.hDllInstance, output.hDllInstance);

    // The player switches to another output plug-in: output calls still go
    // to the old one until the next take-up.
    Out_Module other = output;
    char otherName[] = "Other output";
    other.description = otherName;
    other.id = 78;
    other.CanWrite = [] { return 1234; };
    RelayInModule.outMod = &other;
    Fakes().answers.CanWrite = 9;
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
