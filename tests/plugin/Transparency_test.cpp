// The relay changes nothing that it passes on.  The same track, played by
// the host straight from the tone plug-in and played through the relay
// with the tone plug-in as its slave, reaches the player as the same
// calls with the same arguments and ends as the same WAV file, byte for
// byte, whichever switches are on.  And a slave whose Stop waits for its
// decoding thread, which logs all the while, does not hang the player and
// loses no line.
#include "PluginTestSupport.h"
#include "MessagePump.h"
#include "SamplePlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using testhost::CallsOffThread;
using testhost::CallsOnThread;
using testhost::PlayerCall;

namespace {

const DWORD PatienceMs = 60000;
const char ToneName[] = "in_tone.dll";
const char UnicodeToneName[] = "in_tone_unicode.dll";
char gTrack[] = "C:\\Music\\440hz_100ms.tone";   // 4410 frames in 8 blocks
// The same track for the Unicode module, in a folder named in Greek.
const wchar_t gWideTrack[] = L"C:\\\u03A4\u03CC\u03BD\u03BF\u03B9\\440hz_100ms.tone";

enum class Switches { Defaults, AllOff, AllOn };

// Writes every one of the relay's switches into its profile, the Message
// group's too: with the end of track's switch left on, its record would be
// in the log or not by the moment the log is read after Stop.
void WriteEverySwitch(const PluginHost &host, bool on)
{
    for (size_t n = 0; n < testhost::SwitchKeyCount; n++)
        WriteSwitch(host, testhost::SwitchKey(n).key, on);
}

// The log window takes lines far faster hidden than shown under Wine; the
// lines are the same.
void HideLogWindow(const PluginHost &host)
{
    HWND log = host.LogWindow();
    if (log)
        ShowWindow(log, SW_HIDE);
}

// A call as the player saw it, without its thread: "Output::Write 2304".
std::vector<std::string> Described(const std::vector<PlayerCall> &calls)
{
    std::vector<std::string> described;
    for (const PlayerCall &call : calls) {
        std::string text = call.name;
        for (intptr_t number : call.numbers)
            text += " " + std::to_string(number);
        described.push_back(text);
    }
    return described;
}

// The call named by a record's header line ("Output::Write" for
// "Output::Write( char * data, int size )"); empty for any other line.
std::string HeaderCall(const std::string &line)
{
    if (line.compare(0, 7, "Input::") != 0 && line.compare(0, 6, "Core::") != 0 &&
        line.compare(0, 8, "Output::") != 0)
        return "";
    size_t paren = line.find('(');
    return paren == std::string::npos ? "" : line.substr(0, paren);
}

std::vector<std::string> HeaderCalls(const std::vector<std::string> &lines)
{
    std::vector<std::string> calls;
    for (const std::string &line : lines) {
        std::string call = HeaderCall(line);
        if (!call.empty())
            calls.push_back(call);
    }
    return calls;
}

size_t CountOf(const std::vector<std::string> &items, const std::string &item)
{
    return static_cast<size_t>(std::count(items.begin(), items.end(), item));
}

// The mark that a thread of its own writes once every other thread of the
// slave has ended: Flush with a position that nothing else uses.
const int MarkPosition = -424242;
const std::string MarkLine = "   pos = " + std::to_string(MarkPosition);

// Lines from threads other than the window's reach the log in the order
// in which they were written.  So once a line written after the decoding
// thread ended is in the log, every line of that thread is too.  The mark
// goes through the relay's own output module, as a slave's thread would
// call it; its record is taken out of the lines returned.
::testing::AssertionResult LinesAfterTheSlaveThreads(const PluginHost &host,
                                                     std::vector<std::string> *lines)
{
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(host.SlaveExport("winampGetInModule2")));
    if (!entry)
        return ::testing::AssertionFailure() << "the slave is not loaded";
    Out_Module *relayOutput = entry()->outMod;
    std::thread([relayOutput] { relayOutput->Flush(MarkPosition); }).join();

    DWORD start = GetTickCount();
    for (;;) {
        *lines = host.LogLines();
        auto mark = std::find(lines->begin(), lines->end(), MarkLine);
        if (mark != lines->end()) {
            lines->erase(mark - 1, lines->end());
            return ::testing::AssertionSuccess();
        }
        if (GetTickCount() - start > PatienceMs)
            return ::testing::AssertionFailure() << "the mark never reached the log";
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Everything that one playing of the track showed.
struct Playback {
    int isOurFile = 0;
    std::string title;
    int fileInfoLength = 0;
    int playResult = 0;
    int length = 0;
    int outputTime = 0;
    std::vector<PlayerCall> mainCalls;      // on the player's thread
    std::vector<PlayerCall> decoderCalls;   // on any other thread
    std::vector<unsigned char> wav;
    std::vector<std::string> log;           // the relay's, without the banner
};

// How the log is read after Stop: not at all (no relay), after the mark,
// or, when Flush is not recorded and the mark cannot be seen, as far as
// the messages waiting for the window bring it.
enum class LogReading { None, AfterTheMark, AsPosted };

// Plays the track as a player plays one: it asks about the file, plays
// it, sets volume and pan, waits with its messages handled until the
// plug-in has written the whole track, asks for length and time, stops
// and quits.
void PlayTheTrack(PluginHost &host, LogReading reading, Playback *playback)
{
    ASSERT_TRUE(host.SetupError().empty()) << host.SetupError();
    std::string wavPath = host.Folder() + "track.wav";
    In_Module *module = sampleplayer::LoadWithSamplePlayer(host, wavPath);
    ASSERT_NE(module, nullptr) << "the plug-in's winampGetInModule2 returned null";
    HideLogWindow(host);
    module->Init();

    if (HasUnicodeTexts(module->version)) {
        playback->isOurFile = module->IsOurFileW(gWideTrack);
        wchar_t title[2048] = L"";
        module->GetFileInfoW(gWideTrack, title, &playback->fileInfoLength);
        playback->title = testhost::Utf8FromWide(title);
        playback->playResult = module->PlayW(gWideTrack);
    } else {
        playback->isOurFile = module->IsOurFile(gTrack);
        char title[512] = "";
        module->GetFileInfo(gTrack, title, &playback->fileInfoLength);
        playback->title = title;
        playback->playResult = module->Play(gTrack);
    }
    module->SetVolume(200);
    module->SetPan(-30);
    ASSERT_TRUE(testhost::PumpUntilSignalled(testhost::PlayerOutputEndedEvent(), PatienceMs))
        << "the track never ended";
    playback->length = module->GetLength();
    playback->outputTime = module->GetOutputTime();
    module->Stop();

    std::vector<PlayerCall> calls = testhost::Fakes().Calls();
    playback->mainCalls = CallsOnThread(calls, GetCurrentThreadId());
    playback->decoderCalls = CallsOffThread(calls, GetCurrentThreadId());
    std::vector<std::string> lines;
    if (reading == LogReading::AfterTheMark)
        ASSERT_TRUE(LinesAfterTheSlaveThreads(host, &lines));
    else if (reading == LogReading::AsPosted)
        lines = host.LogLines();
    playback->log = LinesFrom(lines, BannerLineCount);
    host.Quit();
    playback->wav = testhost::ReadWholeFile(wavPath);
}

// The tone plug-in is `tone`, the plain module's or the Unicode one's;
// the relay takes the plain one's name.
void PlayDirectAndThroughTheRelay(Switches switches, Playback *direct, Playback *relayed,
                                  const char *tone = ToneName)
{
    {
        PluginHost host(tone, "", tone);
        PlayTheTrack(host, LogReading::None, direct);
    }
    {
        PluginHost host(ToneName, tone);
        if (switches != Switches::Defaults)
            WriteEverySwitch(host, switches == Switches::AllOn);
        PlayTheTrack(host, switches == Switches::AllOff ? LogReading::AsPosted : LogReading::AfterTheMark,
                     relayed);
    }
}

void ExpectTheSame(const Playback &direct, const Playback &relayed)
{
    EXPECT_EQ(direct.isOurFile, 1);
    EXPECT_EQ(direct.playResult, 0);
    ASSERT_EQ(direct.wav.size(), 44u + 4410 * 4) << "the direct playing wrote the whole track";

    EXPECT_EQ(relayed.isOurFile, direct.isOurFile);
    EXPECT_EQ(relayed.title, direct.title);
    EXPECT_EQ(relayed.fileInfoLength, direct.fileInfoLength);
    EXPECT_EQ(relayed.playResult, direct.playResult);
    EXPECT_EQ(relayed.length, direct.length);
    EXPECT_EQ(relayed.outputTime, direct.outputTime);
    EXPECT_EQ(Described(relayed.mainCalls), Described(direct.mainCalls));
    EXPECT_EQ(Described(relayed.decoderCalls), Described(direct.decoderCalls));
    EXPECT_TRUE(relayed.wav == direct.wav) << "the WAV files differ";
}

} // namespace

TEST(Transparency, SameCallsAndSameWavWithTheDefaultSwitches)
{
    Playback direct, relayed;
    PlayDirectAndThroughTheRelay(Switches::Defaults, &direct, &relayed);
    ExpectTheSame(direct, relayed);
    std::vector<std::string> calls = HeaderCalls(relayed.log);
    EXPECT_EQ(CountOf(calls, "Input::Play"), 1u);
    EXPECT_EQ(CountOf(calls, "Output::Open"), 1u);
    EXPECT_EQ(CountOf(calls, "Output::Write"), 0u) << "Write is off by default";
}

// The sample plug-in's Unicode form plays the same through the relay, and
// the log shows its track's name as it is.
TEST(Transparency, TheUnicodeModuleGivesTheSameCallsAndTheSameWav)
{
    Playback direct, relayed;
    PlayDirectAndThroughTheRelay(Switches::Defaults, &direct, &relayed, UnicodeToneName);
    ExpectTheSame(direct, relayed);
    EXPECT_EQ(relayed.title, "Tone 440 Hz, 100 ms");
    std::string fn = "   fn = \"" + testhost::Utf8FromWide(gWideTrack) + "\"";
    EXPECT_EQ(CountOf(relayed.log, "Input::Play( wchar_t * fn )"), 1u);
    EXPECT_EQ(CountOf(relayed.log, fn), 2u) << "IsOurFile's and Play's";
}

TEST(Transparency, SameCallsAndSameWavWithEverySwitchOff)
{
    Playback direct, relayed;
    PlayDirectAndThroughTheRelay(Switches::AllOff, &direct, &relayed);
    ExpectTheSame(direct, relayed);
    EXPECT_EQ(relayed.log, std::vector<std::string>()) << "nothing but the banner";
}

TEST(Transparency, SameCallsAndSameWavWithEverySwitchOn)
{
    Playback direct, relayed;
    PlayDirectAndThroughTheRelay(Switches::AllOn, &direct, &relayed);
    ExpectTheSame(direct, relayed);

    // Every call that reached the player has its record, and nothing else
    // has one but the player's own Input calls.
    std::vector<std::string> expected = { "Input::Init", "Input::IsOurFile", "Input::GetFileInfo",
                                          "Input::Play", "Input::SetVolume", "Input::SetPan",
                                          "Input::GetLength", "Input::GetOutputTime",
                                          "Input::Stop" };
    for (const PlayerCall &call : relayed.mainCalls)
        expected.push_back(call.name);
    for (const PlayerCall &call : relayed.decoderCalls)
        expected.push_back(call.name);
    std::vector<std::string> recorded = HeaderCalls(relayed.log);
    std::sort(expected.begin(), expected.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, expected);
}

TEST(Transparency, StopWhileTheDecodingThreadLogsReturnsAndLosesNoLine)
{
    const std::vector<std::string> decoderRecords = { "Output::Write", "Output::CanWrite",
                                                      "Core::dsp_dosamples", "Output::IsPlaying" };
    PluginHost host(ToneName, ToneName);
    WriteSwitch(host, "bLogOutput_Write", true);
    WriteSwitch(host, "bLogOutput_CanWrite", true);
    WriteSwitch(host, "bLogCore_dsp_dosamples", true);
    ASSERT_TRUE(host.SetupError().empty()) << host.SetupError();
    In_Module *module = sampleplayer::LoadWithSamplePlayer(host, host.Folder() + "stopped.wav");
    ASSERT_NE(module, nullptr) << "the plug-in's winampGetInModule2 returned null";
    HideLogWindow(host);
    module->Init();

    // Five seconds of tone: at most 383 blocks of sixteen lines, well
    // inside the log's 10,000 lines even if the whole track is written.
    char track[] = "C:\\Music\\440hz_5000ms.tone";
    testhost::HoldAtWrite(40);
    ASSERT_EQ(module->Play(track), 0);
    // The player handles no message from here until Stop has returned:
    // the decoding thread's lines pile up, and go on piling up while the
    // slave's Stop waits for that thread.
    ASSERT_EQ(WaitForSingleObject(testhost::WriteHeldEvent(), PatienceMs), WAIT_OBJECT_0);
    testhost::ReleaseHeldWrite();
    module->Stop();

    std::vector<PlayerCall> calls = testhost::Fakes().Calls();
    std::vector<PlayerCall> decoder = CallsOffThread(calls, GetCurrentThreadId());
    std::vector<std::string> lines;
    ASSERT_TRUE(LinesAfterTheSlaveThreads(host, &lines));

    size_t writes = 0;
    std::vector<std::string> decoderOrder;
    for (const PlayerCall &call : decoder) {
        if (call.name == "Output::Write")
            writes++;
        if (std::find(decoderRecords.begin(), decoderRecords.end(), call.name) != decoderRecords.end())
            decoderOrder.push_back(call.name);
    }
    ASSERT_GE(writes, 40u);
    EXPECT_EQ(CountOf(lines, "Output::Write( char * data, int size )"), writes);
    EXPECT_EQ(CountOf(lines, "   data = ..."), writes);
    EXPECT_EQ(CountOf(lines, "Core::dsp_dosamples( short int * samples, int numsamples, int bps, int nch, int srate )"),
              writes);

    // Each thread's records stand in the order in which it made its calls.
    std::vector<std::string> mainOrder, loggedDecoderOrder;
    for (const std::string &call : HeaderCalls(lines)) {
        if (std::find(decoderRecords.begin(), decoderRecords.end(), call) != decoderRecords.end())
            loggedDecoderOrder.push_back(call);
        else
            mainOrder.push_back(call);
    }
    EXPECT_EQ(loggedDecoderOrder, decoderOrder);
    EXPECT_EQ(mainOrder, (std::vector<std::string>{ "Input::Init", "Input::Play", "Output::Open",
                                                    "Core::SAVSAInit", "Core::VSASetInfo",
                                                    "Output::SetVolume", "Input::Stop",
                                                    "Output::Close", "Core::SAVSADeInit" }));
    host.Quit();
}
