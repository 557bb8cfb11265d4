// "Show nesting": the records the slave makes on the player's thread from
// inside a relayed call stand under that call's record, two blanks a
// level, and a call that returns nothing gets "   (returned)" once it came
// back, when something was written inside it; the log file has the same
// lines.  Off, the records are as they always were.  The switch is an item
// of the settings menu and is kept in plugin.ini after every other key.
#include "PluginTestSupport.h"

#include "MenuDriver.h"
#include "MessagePump.h"
#include "PlayerWindow.h"

#include <ostream>
#include <string>
#include <vector>

using testhost::StripTimePrefix;

namespace {

const DWORD PatienceMs = 60000;   // a bound against hanging, not a measure of speed
char gTrack[] = "C:\\Music\\Track.scr";

const char SendHeaderA[] = "Message::SendMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char PostHeaderA[] = "Message::PostMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char TimeoutHeaderA[] = "Message::SendMessageTimeoutA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, "
                              "UINT fuFlags, UINT uTimeout, PDWORD_PTR lpdwResult )";
const char NotifyHeaderA[] = "Message::SendNotifyMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";

// What the slave's hooks need: its module and system, and the player's
// window it sends to.
struct Slave {
    SlaveScript *script = nullptr;
    const SlaveSystem *system = nullptr;
    HANDLE thread = nullptr;
};

void Hook(Slave *slave, SlaveCall call, SlaveHook hook)
{
    slave->script->hooks[SlaveCallIndex(call)] = hook;
    slave->script->hookContexts[SlaveCallIndex(call)] = slave;
}

// The slave's Stop closes its output and the visualisation, as real
// decoders do.
void CloseAtStop(SlaveCall, void *context)
{
    In_Module *module = static_cast<Slave *>(context)->script->module;
    module->outMod->Close();
    module->SAVSADeInit();
}

// The slave's Init asks the player's version and posts to its window.
void AskAtInit(SlaveCall, void *context)
{
    Slave *slave = static_cast<Slave *>(context);
    HWND player = slave->script->module->hMainWindow;
    slave->system->SendMessageA(player, WM_USER, 0, 0);
    slave->system->PostMessageA(player, WM_USER + 2, 0, 0);
}

DWORD WINAPI AskWhetherPlaying(void *context)
{
    static_cast<Slave *>(context)->script->module->outMod->IsPlaying();
    return 0;
}

// The slave's Play: a thread of its own asks the output first (its record
// stands as it is: that thread is inside no call), then the slave starts
// the visualisation and asks the player for the output time, which the
// player takes from the input plug-in while the query waits: the relay's
// GetOutputTime runs inside the message, and the slave's inside that asks
// its output.
void PlayAndAsk(SlaveCall, void *context)
{
    Slave *slave = static_cast<Slave *>(context);
    In_Module *module = slave->script->module;
    slave->thread = CreateThread(nullptr, 0, AskWhetherPlaying, slave, 0, nullptr);
    WaitForSingleObject(slave->thread, PatienceMs);
    module->SAVSAInit(0, 44100);
    slave->system->SendMessageA(module->hMainWindow, WM_USER, 0, 105);
}

// The slave's Pause asks the output time with a time-out, and notifies.
void AskInTheOtherFormsAtPause(SlaveCall, void *context)
{
    Slave *slave = static_cast<Slave *>(context);
    HWND player = slave->script->module->hMainWindow;
    DWORD_PTR answer = 0;
    slave->system->SendMessageTimeoutA(player, WM_USER, 0, 105, SMTO_NORMAL, 1000, &answer);
    slave->system->SendNotifyMessageA(player, WM_USER + 77, 1, 2);
}

void AskOutputAtGetOutputTime(SlaveCall, void *context)
{
    static_cast<Slave *>(context)->script->module->outMod->IsPlaying();
}

// A record's line as a case expects it: the text as it stands without
// nesting, and how many levels deep it stands with it.  A line of level -1
// is there only with nesting ("   (returned)" and its closing line).
struct Line {
    int level;
    std::string text;
};

std::vector<std::string> Form(const std::vector<Line> &lines, bool nested)
{
    std::vector<std::string> shown;
    for (const Line &line : lines) {
        if (line.level < 0 && !nested)
            continue;
        int level = line.level < 0 ? 0 : line.level;
        shown.push_back((nested ? std::string(2 * level, ' ') : "") + line.text);
    }
    return shown;
}

std::vector<Line> Returned()
{
    return { { -1, "   (returned)" }, { -1, " " } };
}

std::vector<Line> operator+(std::vector<Line> first, const std::vector<Line> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string WindowLine(HWND window)
{
    return "   hWnd = " + std::to_string(static_cast<int>(reinterpret_cast<intptr_t>(window)));
}

// The lines from the last one that equals `first` on; empty when none does.
std::vector<std::string> LinesFromLast(const std::vector<std::string> &lines, const std::string &first)
{
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i] == first)
            return LinesFrom(lines, i);
    }
    return {};
}

std::vector<std::string> LogFileLines(const PluginHost &host)
{
    std::vector<std::string> lines;
    for (const std::string &row : WithoutStartRows(FileRowsAt(host.Folder() + "relay.log")))
        lines.push_back(StripTimePrefix(row));
    return lines;
}

struct NestingCase {
    const char *name;
    SlaveCall hooked;
    SlaveHook hook;
    // The call the test makes, once the plug-in is loaded and connected,
    // and the first line of its record.
    void (*call)(PluginHost &host);
    const char *header;
    // The lines expected from the header on, given the player's window.
    std::vector<Line> (*expected)(HWND player);
};

const NestingCase NestingCases[] = {
    { "Stop", SlaveCall::Stop, CloseAtStop,
      [](PluginHost &host) {
          host.Init();
          host.Module()->Stop();
      },
      "Input::Stop()",
      [](HWND) {
          return std::vector<Line>{ { 0, "Input::Stop()" }, { 0, " " },
                                    { 1, "Output::Close()" }, { 1, " " },
                                    { 1, "Core::SAVSADeInit()" }, { 1, " " } } +
                 Returned();
      } },
    { "Init", SlaveCall::Init, AskAtInit, [](PluginHost &host) { host.Init(); }, "Input::Init()",
      [](HWND player) {
          return std::vector<Line>{ { 0, "Input::Init()" }, { 0, " " },
                                    { 1, SendHeaderA }, { 1, WindowLine(player) },
                                    { 1, "   Msg = WM_USER (IPC)" }, { 1, "   wParam = 0" },
                                    { 1, "   lParam = 0 (IPC_GETVERSION)" },
                                    { 1, "result = " + std::to_string(testhost::PlayerVersion) },
                                    { 1, " " },
                                    { 1, PostHeaderA }, { 1, WindowLine(player) },
                                    { 1, "   Msg = WM_USER+2 (end of track)" }, { 1, "   wParam = 0" },
                                    { 1, "   lParam = 0" }, { 1, " " } } +
                 Returned();
      } },
    { "PlayThatSendsAMessage", SlaveCall::Play, PlayAndAsk,
      [](PluginHost &host) {
          host.Init();
          testhost::SetPlayerModule(host.Module());
          testhost::SetPlayerState(testhost::PlayerState::Playing);
          host.Module()->Play(gTrack);
          testhost::SetPlayerState(testhost::PlayerState::Stopped);
          testhost::SetPlayerModule(nullptr);
      },
      "Input::Play( char * fn )",
      [](HWND player) {
          return std::vector<Line>{
              { 0, "Input::Play( char * fn )" }, { 0, "   fn = \"C:\\Music\\Track.scr\"" },
              { 0, "Output::IsPlaying()" }, { 0, "result = 0" }, { 0, " " },
              { 1, "Core::SAVSAInit( int maxlatency_in_ms, int srate )" },
              { 1, "   maxlatency_in_ms = 0" }, { 1, "   srate = 44100" }, { 1, " " },
              { 1, SendHeaderA }, { 1, WindowLine(player) }, { 1, "   Msg = WM_USER (IPC)" },
              { 1, "   wParam = 0" }, { 1, "   lParam = 105 (IPC_GETOUTPUTTIME)" },
              { 2, "Input::GetOutputTime()" },
              { 3, "Output::IsPlaying()" }, { 3, "result = 0" }, { 3, " " },
              { 2, "result = 0" }, { 2, " " },
              { 1, "result = 0" }, { 1, " " },
              { 0, "result = 0" }, { 0, " " },
          };
      } },
    { "PauseThatSendsWithATimeOutAndNotifies", SlaveCall::Pause, AskInTheOtherFormsAtPause,
      [](PluginHost &host) {
          host.Init();
          testhost::SetPlayerModule(host.Module());
          testhost::SetPlayerState(testhost::PlayerState::Playing);
          host.Module()->Pause();
          testhost::SetPlayerState(testhost::PlayerState::Stopped);
          testhost::SetPlayerModule(nullptr);
      },
      "Input::Pause()",
      [](HWND player) {
          return std::vector<Line>{
              { 0, "Input::Pause()" }, { 0, " " },
              { 1, TimeoutHeaderA }, { 1, WindowLine(player) }, { 1, "   Msg = WM_USER (IPC)" },
              { 1, "   wParam = 0" }, { 1, "   lParam = 105 (IPC_GETOUTPUTTIME)" },
              { 1, "   fuFlags = 0" }, { 1, "   uTimeout = 1000" },
              { 2, "Input::GetOutputTime()" },
              { 3, "Output::IsPlaying()" }, { 3, "result = 0" }, { 3, " " },
              { 2, "result = 0" }, { 2, " " },
              { 1, "   *lpdwResult = 0" }, { 1, "result = 1" }, { 1, " " },
              { 1, NotifyHeaderA }, { 1, WindowLine(player) }, { 1, "   Msg = 1101" },
              { 1, "   wParam = 1" }, { 1, "   lParam = 2" }, { 1, "result = 1" }, { 1, " " },
          } + Returned();
      } },
};

void PrintTo(const NestingCase &c, std::ostream *out)
{
    *out << c.name;
}

class Nesting : public ::testing::TestWithParam<NestingCase> {};

// The same calls with the switch off and on: off, the lines are the
// records as they stand without nesting; on, the same lines indented and
// the returns added, in the window and in the log file alike.
TEST_P(Nesting, IndentsTheRecordsInsideACallAndOffLeavesThemAsTheyWere)
{
    const NestingCase &c = GetParam();
    for (bool nested : { false, true }) {
        SCOPED_TRACE(nested ? "nesting shown" : "nesting off");
        PluginHost host;
        WriteSwitch(host, "bShowNesting", nested);
        WriteSwitch(host, "bLogInput_GetOutputTime", true);
        SetLogFile(host, "relay.log");
        ASSERT_TRUE(Loaded(host));
        host.Connect();
        Slave slave;
        slave.script = ScriptOf(host);
        slave.system = SystemOf(host);
        ASSERT_NE(slave.script, nullptr);
        ASSERT_NE(slave.system, nullptr);
        Hook(&slave, c.hooked, c.hook);
        Hook(&slave, SlaveCall::GetOutputTime, AskOutputAtGetOutputTime);

        c.call(host);
        if (slave.thread)
            CloseHandle(slave.thread);
        const std::vector<std::string> expected = Form(c.expected(host.MainWindow()), nested);
        std::vector<std::string> lines;
        EXPECT_TRUE(testhost::PumpUntil(
            [&] {
                lines = LinesFromLast(host.LogLines(), c.header);
                return lines.size() >= expected.size();
            },
            PatienceMs));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(LinesFromLast(LogFileLines(host), c.header), expected) << "the log file";
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, Nesting, ::testing::ValuesIn(NestingCases),
                         [](const ::testing::TestParamInfo<NestingCase> &info) { return std::string(info.param.name); });

// A call with nothing written inside it keeps its record as it is, nesting
// or not: no "(returned)" behind a Stop that made no call, nor a Play whose
// slave did nothing on the player's thread.
TEST(NestingShown, ACallWithNothingInsideKeepsItsRecord)
{
    PluginHost host;
    WriteSwitch(host, "bShowNesting", true);
    ASSERT_TRUE(Started(host));
    size_t before = host.LogLines().size();
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    host.Module()->Stop();
    host.Module()->SetVolume(100);
    EXPECT_EQ(LinesFrom(host.LogLines(), before),
              (std::vector<std::string>{ "Input::Play( char * fn )", "   fn = \"C:\\Music\\Track.scr\"",
                                         "result = 0", " ", "Input::Stop()", " ",
                                         "Input::SetVolume( int volume )", "   volume = 100", " " }));
}

// Inside the slave's Play the user turns Play's switch off in the menu.
void TurnPlayOffAtPlay(SlaveCall, void *context)
{
    PluginHost *host = static_cast<PluginHost *>(context);
    // "Input" is the first group, "Play" its eighth item.
    testhost::ChooseMenuItem(host->LogWindow(), POINT{ 300, 200 }, 0, 7);
}

// A call whose record lost its second half (its switch went off while it
// ran) leaves its level all the same: the next records stand at the
// player's level again, not under the Play that is long over.
TEST(NestingShown, ACallWhoseSwitchGoesOffWhileItRunsLeavesItsLevel)
{
    PluginHost host;
    WriteSwitch(host, "bShowNesting", true);
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    Slave slave;
    slave.script = ScriptOf(host);
    ASSERT_NE(slave.script, nullptr);
    Hook(&slave, SlaveCall::Stop, CloseAtStop);
    slave.script->hooks[SlaveCallIndex(SlaveCall::Play)] = TurnPlayOffAtPlay;
    slave.script->hookContexts[SlaveCallIndex(SlaveCall::Play)] = &host;
    host.Init();
    ASSERT_EQ(host.Module()->Play(gTrack), 0);
    host.Module()->Stop();
    EXPECT_EQ(LinesFromLast(host.LogLines(), "Input::Play( char * fn )"),
              (std::vector<std::string>{ "Input::Play( char * fn )", "   fn = \"C:\\Music\\Track.scr\"",
                                         "Input::Stop()", " ", "  Output::Close()", "   ",
                                         "  Core::SAVSADeInit()", "   ", "   (returned)", " " }));
}

int StoredValue(const PluginHost &host, const char *key)
{
    std::string section = "Morvix, " + host.PluginName();
    return (int)GetPrivateProfileIntA(section.c_str(), key, -12345, (host.Folder() + "plugin.ini").c_str());
}

// The row of the plug-in's section in plugin.ini before its last one (the
// filter's, which came after "Show nesting").
std::string RowBeforeTheLast(const PluginHost &host)
{
    std::vector<std::string> rows = FileRowsAt(host.Folder() + "plugin.ini");
    return rows.size() < 2 ? "" : rows[rows.size() - 2];
}

// Chosen in the real menu, the switch holds at once, from the next record
// on, and after a restart: Quit writes it after the other switches, the
// filter's key last.
TEST(NestingShown, IsChosenInTheMenuAndKeptInThePluginsProfile)
{
    PluginHost first;
    ASSERT_TRUE(Loaded(first));
    first.Connect();
    Slave slave;
    slave.script = ScriptOf(first);
    ASSERT_NE(slave.script, nullptr);
    Hook(&slave, SlaveCall::Stop, CloseAtStop);
    first.Init();
    const std::vector<std::string> flat = { "Input::Stop()", " ", "Output::Close()", " ",
                                            "Core::SAVSADeInit()", " " };
    const std::vector<std::string> nested = { "Input::Stop()", " ", "  Output::Close()", "   ",
                                              "  Core::SAVSADeInit()", "   ", "   (returned)", " " };
    first.Module()->Stop();
    EXPECT_EQ(LinesFromLast(first.LogLines(), "Input::Stop()"), flat);
    ASSERT_TRUE(testhost::ChooseRootItem(first.LogWindow(), POINT{ 300, 200 }, "Show nesting"));
    first.Module()->Stop();
    EXPECT_EQ(LinesFromLast(first.LogLines(), "Input::Stop()"), nested);
    first.Quit();
    EXPECT_EQ(StoredValue(first, "bShowNesting"), 1);
    EXPECT_EQ(RowBeforeTheLast(first), "bShowNesting=1");

    PluginHost second;
    ASSERT_TRUE(CopyFileA((first.Folder() + "plugin.ini").c_str(), (second.Folder() + "plugin.ini").c_str(), FALSE));
    ASSERT_TRUE(Loaded(second));
    second.Connect();
    slave.script = ScriptOf(second);
    ASSERT_NE(slave.script, nullptr);
    Hook(&slave, SlaveCall::Stop, CloseAtStop);
    second.Init();
    second.Module()->Stop();
    EXPECT_EQ(LinesFromLast(second.LogLines(), "Input::Stop()"), nested);
    // And chosen again, off: the records as before.
    ASSERT_TRUE(testhost::ChooseRootItem(second.LogWindow(), POINT{ 300, 200 }, "Show nesting"));
    second.Module()->Stop();
    EXPECT_EQ(LinesFromLast(second.LogLines(), "Input::Stop()"), flat);
    second.Quit();
    EXPECT_EQ(StoredValue(second, "bShowNesting"), 0);
}

} // namespace
