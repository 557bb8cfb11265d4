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

// A call as the log and the player's journal name it: "Core::SAVSAInit".
std::string CallName(CallId call)
{
    return std::string(GroupNames[CallTable[call].group]) + "::" + CallTable[call].name;
}

std::vector<Forwarded> ForwardedCalls()
{
    std::vector<Forwarded> calls;
    for (const PlayerCall &call : Fakes().Calls())
        calls.push_back({ call.name, call.args });
    return calls;
}

// The lines of a call's record: the header, the lines before and after
// the forward, the result if the call has one, and the blank line that
// ends it.
size_t RecordLength(CallId call)
{
    return 1 + LinesBefore(call) + LinesAfter(call) + (CallTable[call].hasResult ? 1 : 0) + 1;
}

// Where the result line stands in a call's record.
size_t ResultLine(CallId call)
{
    return 1 + LinesBefore(call) + LinesAfter(call);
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
    CallId id;
    std::function<int(In_Module &)> call;   // made as the slave makes it
    std::vector<std::string> record;        // the log lines, with the result 5
    std::vector<intptr_t> forwarded;        // the arguments that the player side received
};

char Data[16];
short Samples[8] = { 100, -100, 200, -200, 300, -300, 400, -400 };

std::vector<RelayCase> RelayCases()
{
    intptr_t data = Value(Data), samples = Value(Samples);
    return {
        { CoreSAVSAInit, [](In_Module &s) { s.SAVSAInit(30, 44100); return 0; },
          { "Core::SAVSAInit( int maxlatency_in_ms, int srate )", "   maxlatency_in_ms = 30",
            "   srate = 44100", " " }, { 30, 44100 } },
        { CoreSAVSADeInit, [](In_Module &s) { s.SAVSADeInit(); return 0; },
          { "Core::SAVSADeInit()", " " }, {} },
        { CoreSAAddPCMData, [](In_Module &s) { s.SAAddPCMData(Data, 2, 16, -7); return 0; },
          { "Core::SAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
            "   PCMData = ...", "   nch = 2", "   bps = 16", "   timestamp = -7", " " },
          { data, 2, 16, -7 } },
        { CoreSAGetMode, [](In_Module &s) { return s.SAGetMode(); },
          { "Core::SAGetMode()", "result = 5", " " }, {} },
        { CoreSAAdd, [](In_Module &s) { s.SAAdd(Data, 1000, 3); return 0; },
          { "Core::SAAdd( void * data, int timestamp, int csa )", "   data = ...",
            "   timestamp = 1000", "   csa = 3", " " }, { data, 1000, 3 } },
        { CoreVSAAddPCMData, [](In_Module &s) { s.VSAAddPCMData(Data, 1, 8, 9); return 0; },
          { "Core::VSAAddPCMData( void * PCMData, int nch, int bps, int timestamp )",
            "   PCMData = ...", "   nch = 1", "   bps = 8", "   timestamp = 9", " " },
          { data, 1, 8, 9 } },
        { CoreVSAAdd, [](In_Module &s) { s.VSAAdd(Data, 12); return 0; },
          { "Core::VSAAdd( void * data, int timestamp )", "   data = ...", "   timestamp = 12", " " },
          { data, 12 } },
        { CoreVSASetInfo, [](In_Module &s) { s.VSASetInfo(48000, 2); return 0; },
          { "Core::VSASetInfo( int srate, int nch )", "   srate = 48000", "   nch = 2", " " },
          { 48000, 2 } },
        { Coredsp_isactive, [](In_Module &s) { return s.dsp_isactive(); },
          { "Core::dsp_isactive()", "result = 5", " " }, {} },
        { Coredsp_dosamples, [](In_Module &s) { return s.dsp_dosamples(Samples, 4, 16, 2, 44100); },
          { "Core::dsp_dosamples( short int * samples, int numsamples, int bps, int nch, int srate )",
            "   samples = ...", "   numsamples = 4", "   bps = 16", "   nch = 2",
            "   srate = 44100", "result = 5", " " },
          { samples, 4, 16, 2, 44100 } },
        { CoreSetInfo, [](In_Module &s) { s.SetInfo(128, 44, 1, -1); return 0; },
          { "Core::SetInfo( int bitrate, int srate, int stereo, int synched )", "   bitrate = 128",
            "   srate = 44", "   stereo = 1", "   synched = -1", " " }, { 128, 44, 1, -1 } },

        { OutputOpen, [](In_Module &s) { return s.outMod->Open(44100, 2, 16, -1, 0); },
          { "Output::Open( int sr, int nch, int bps, int bufferlenms, int prebufferms )",
            "   sr = 44100", "   nch = 2", "   bps = 16", "   bufferlenms = -1",
            "   prebufferms = 0", "result = 5", " " }, { 44100, 2, 16, -1, 0 } },
        { OutputClose, [](In_Module &s) { s.outMod->Close(); return 0; },
          { "Output::Close()", " " }, {} },
        { OutputWrite, [](In_Module &s) { return s.outMod->Write(Data, 16); },
          { "Output::Write( char * data, int size )", "   data = ...", "   size = 16",
            "result = 5", " " }, { data, 16 } },
        { OutputCanWrite, [](In_Module &s) { return s.outMod->CanWrite(); },
          { "Output::CanWrite()", "result = 5", " " }, {} },
        { OutputIsPlaying, [](In_Module &s) { return s.outMod->IsPlaying(); },
          { "Output::IsPlaying()", "result = 5", " " }, {} },
        { OutputPause, [](In_Module &s) { return s.outMod->Pause(1); },
          { "Output::Pause( int new_state )", "   new_state = 1", "result = 5", " " }, { 1 } },
        { OutputSetVolume, [](In_Module &s) { s.outMod->SetVolume(-255); return 0; },
          { "Output::SetVolume( int v )", "   v = -255", " " }, { -255 } },
        { OutputSetPan, [](In_Module &s) { s.outMod->SetPan(-127); return 0; },
          { "Output::SetPan( int p )", "   p = -127", " " }, { -127 } },
        { OutputFlush, [](In_Module &s) { s.outMod->Flush(3000); return 0; },
          { "Output::Flush( int pos )", "   pos = 3000", " " }, { 3000 } },
        { OutputGetOutputTime, [](In_Module &s) { return s.outMod->GetOutputTime(); },
          { "Output::GetOutputTime()", "result = 5", " " }, {} },
        { OutputGetWrittenTime, [](In_Module &s) { return s.outMod->GetWrittenTime(); },
          { "Output::GetWrittenTime()", "result = 5", " " }, {} },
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
        std::string name = CallName(c.id);
        if (CallTable[c.id].hasResult) {
            EXPECT_EQ(result, 5) << name;
        }
        EXPECT_EQ(ForwardedCalls(), (std::vector<Forwarded>{ { name, c.forwarded } })) << name;
        std::vector<std::string> texts = LogTexts(LogWindowHandle);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()), c.record) << name;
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
        std::string name = CallName(c.id);
        if (CallTable[c.id].hasResult) {
            EXPECT_EQ(result, -3) << name;
        }
        EXPECT_EQ(ForwardedCalls(), (std::vector<Forwarded>{ { name, c.forwarded } })) << name;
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
    EXPECT_EQ(ForwardedCalls(), (std::vector<Forwarded>{ { CallName(CoreVSAGetMode), { 0, Value(&wave) } } }));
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
    EXPECT_EQ(on, 26 + 12 + 3);   // the Export group: 12 on, 3 off; the Message group all on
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
    // The four records, one after the other.
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    const size_t closeStart = RecordLength(OutputWrite);
    const size_t dspStart = closeStart + RecordLength(OutputClose);
    const size_t initStart = dspStart + RecordLength(Coredsp_dosamples);
    ASSERT_EQ(texts.size(), initStart + RecordLength(CoreSAVSAInit));
    EXPECT_EQ(texts[ResultLine(OutputWrite)], "result = 0");
    EXPECT_EQ(texts[closeStart], "Output::Close()");
    EXPECT_EQ(texts[dspStart + ResultLine(Coredsp_dosamples)], "result = 0");
}

// A text argument too long for the line buffer gives a line cut cleanly to
// the buffer, never an overrun.
TEST_F(CoreOutputRelay, ALongTextArgumentIsCutToTheLineBuffer)
{
    std::string name(5000, 'n');
    SetSwitch(InputPlay, true);
    LogCallStart<InputPlay>(name.c_str());
    // The header and the argument line; the result line waits for the
    // forward.
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    ASSERT_EQ(texts.size(), 1u + LinesBefore(InputPlay));
    EXPECT_EQ(texts[0], "Input::Play( char * fn )");
    const std::string start = "   fn = \"";
    EXPECT_EQ(texts[1], start + std::string(LineBufferSize - 1 - start.size(), 'n'));
}

} // namespace
