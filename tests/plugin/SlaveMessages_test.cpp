// What the slave sends or posts the player's main window through its own
// imports reaches the window unchanged, with the window's answer, and is
// recorded as the Message group: the function as called, its arguments,
// the message and an IPC query's number named, a text answer shown as
// text; each kind under its own switch.  Messages to any other window are
// not recorded.  The slave has the window from Init on, and a player that
// calls no IsOurFile still gets its end-of-track message.
#include "PluginTestSupport.h"

#include "MessagePump.h"
#include "PlayerWindow.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using testhost::PlayerWindowMessage;
using testhost::PlayerWindowMessages;

namespace testhost {

bool operator==(const PlayerWindowMessage &a, const PlayerWindowMessage &b)
{
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

std::ostream &operator<<(std::ostream &out, const PlayerWindowMessage &m)
{
    return out << "{" << m.message << ", " << m.wParam << ", " << m.lParam << "}";
}

} // namespace testhost

namespace {

const UINT EndOfTrack = WM_USER + 2;

const LPARAM IpcGetVersion = 0;
const LPARAM IpcGetIniDirectory = 335;
const LPARAM IpcGetIniDirectoryW = 1335;

const char PostHeaderA[] = "Message::PostMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char PostHeaderW[] = "Message::PostMessageW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char SendHeaderA[] = "Message::SendMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";
const char SendHeaderW[] = "Message::SendMessageW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )";

std::string WindowLine(HWND window)
{
    return "   hWnd = " + std::to_string(static_cast<int>(reinterpret_cast<intptr_t>(window)));
}

// The lines from the first one that equals `first` on; empty when none does.
std::vector<std::string> LinesFromFirst(const std::vector<std::string> &lines, const std::string &first)
{
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] == first)
            return LinesFrom(lines, i);
    }
    return {};
}

// The records of the Message group among the lines, whole.
std::vector<std::string> MessageRecords(const std::vector<std::string> &lines)
{
    std::vector<std::string> records;
    bool inRecord = false;
    for (const std::string &line : lines) {
        if (line.rfind("Message::", 0) == 0)
            inRecord = true;
        if (inRecord)
            records.push_back(line);
        if (line == " ")
            inRecord = false;
    }
    return records;
}

// The slave's system and script, for a hook of the test's.
struct SlaveAtHand {
    const SlaveSystem *system = nullptr;
    SlaveScript *script = nullptr;
};

// Load and Connect, and the hook set on the slave's call (before Init, so
// that it may be Init's).
template <typename Context>
::testing::AssertionResult ConnectedWithHook(PluginHost &host, SlaveCall call, SlaveHook hook, Context *context)
{
    ::testing::AssertionResult loaded = Loaded(host);
    if (!loaded)
        return loaded;
    host.Connect();
    context->system = SystemOf(host);
    context->script = ScriptOf(host);
    if (!context->system || !context->script)
        return ::testing::AssertionFailure() << "the slave is not the test slave";
    context->script->hooks[SlaveCallIndex(call)] = hook;
    context->script->hookContexts[SlaveCallIndex(call)] = context;
    return ::testing::AssertionSuccess();
}

// What the slave's Init does: asks the player's version and settings
// folder in both forms, then posts an end of track, to the window its
// module holds.
struct InitQueries : SlaveAtHand {
    HWND window = nullptr;
    LRESULT version = 0;
    std::string folder;
    std::string folderW;
};

void AskThePlayerAtInit(SlaveCall, void *context)
{
    InitQueries *q = static_cast<InitQueries *>(context);
    HWND player = q->script->module->hMainWindow;
    q->window = player;
    q->version = q->system->SendMessageA(player, WM_USER, 0, IpcGetVersion);
    auto folder = reinterpret_cast<const char *>(q->system->SendMessageA(player, WM_USER, 0, IpcGetIniDirectory));
    auto folderW = reinterpret_cast<const wchar_t *>(q->system->SendMessageW(player, WM_USER, 0, IpcGetIniDirectoryW));
    q->folder = folder ? folder : "<null>";
    q->folderW = folderW ? testhost::Utf8FromWide(folderW) : "<null>";
    q->system->PostMessageA(player, EndOfTrack, 0, 0);
}

// The decoding thread of the slave's Play: it posts the end of the track
// to the window the slave's module holds once it has played.
struct Decoding : SlaveAtHand {
    HANDLE thread = nullptr;
    BOOL posted = FALSE;
};

DWORD WINAPI DecodeAndEnd(void *context)
{
    Decoding *d = static_cast<Decoding *>(context);
    Sleep(20);
    d->posted = d->system->PostMessageW(d->script->module->hMainWindow, EndOfTrack, 0, 0);
    return 0;
}

void StartDecodingAtPlay(SlaveCall, void *context)
{
    Decoding *d = static_cast<Decoding *>(context);
    d->thread = CreateThread(nullptr, 0, DecodeAndEnd, d, 0, nullptr);
}

bool EndOfTrackArrived()
{
    for (const PlayerWindowMessage &m : PlayerWindowMessages()) {
        if (m.message == EndOfTrack)
            return true;
    }
    return false;
}

} // namespace

TEST(SlaveMessages, InitsQueriesAndEndOfTrackReachThePlayerAndTheLog)
{
    PluginHost host;
    // A wide settings folder beyond ASCII, shown as the text it is.
    static const wchar_t WideFolder[] = L"C:\\Player\\Settings \u00e9t\u00e9";
    testhost::AnswerIpcQueryWith(1335, reinterpret_cast<LRESULT>(WideFolder));
    const std::string wideFolder = "C:\\Player\\Settings \xc3\xa9t\xc3\xa9";
    InitQueries queries;
    ASSERT_TRUE(ConnectedWithHook(host, SlaveCall::Init, AskThePlayerAtInit, &queries));
    host.Init();
    ASSERT_TRUE(testhost::PumpUntil(EndOfTrackArrived, 5000));

    EXPECT_EQ(queries.window, host.MainWindow()) << "the window is handed over before Init";
    EXPECT_EQ(queries.version, testhost::PlayerVersion);
    EXPECT_EQ(queries.folder, testhost::PlayerSettingsFolder());
    EXPECT_EQ(queries.folderW, wideFolder);
    const std::vector<PlayerWindowMessage> arrived = {
        { WM_USER, 0, IpcGetVersion }, { WM_USER, 0, IpcGetIniDirectory },
        { WM_USER, 0, IpcGetIniDirectoryW }, { EndOfTrack, 0, 0 },
    };
    EXPECT_EQ(PlayerWindowMessages(), arrived);

    const std::string window = WindowLine(host.MainWindow());
    const std::vector<std::string> expected = {
        "Input::Init()", " ",
        SendHeaderA, window, "   Msg = WM_USER (IPC)", "   wParam = 0", "   lParam = 0 (IPC_GETVERSION)",
        "result = " + std::to_string(testhost::PlayerVersion), " ",
        SendHeaderA, window, "   Msg = WM_USER (IPC)", "   wParam = 0", "   lParam = 335 (IPC_GETINIDIRECTORY)",
        std::string("result = \"") + testhost::PlayerSettingsFolder() + "\"", " ",
        SendHeaderW, window, "   Msg = WM_USER (IPC)", "   wParam = 0",
        "   lParam = 1335 (IPC_GETINIDIRECTORYW)",
        "result = \"" + wideFolder + "\"", " ",
        PostHeaderA, window, "   Msg = WM_USER+2 (end of track)", "   wParam = 0", "   lParam = 0", " ",
    };
    EXPECT_EQ(LinesFromFirst(host.LogLines(), "Input::Init()"), expected);
}

// A player that calls Init and Play without IsOurFile: the end of the
// track that the decoding thread posts reaches it, whether it filled its
// window in before Init or only before Play.
TEST(SlaveMessages, TheDecodingThreadsEndOfTrackReachesAPlayerThatCallsNoIsOurFile)
{
    for (bool windowBeforeInit : { true, false }) {
        SCOPED_TRACE(windowBeforeInit ? "window before Init" : "window before Play");
        PluginHost host;
        Decoding decoding;
        ASSERT_TRUE(ConnectedWithHook(host, SlaveCall::Play, StartDecodingAtPlay, &decoding));
        if (!windowBeforeInit)
            host.Module()->hMainWindow = nullptr;
        host.Init();
        host.Module()->hMainWindow = host.MainWindow();
        ASSERT_EQ(host.Module()->Play(const_cast<char *>("C:\\Music\\Track.scr")), 0);
        ASSERT_NE(decoding.thread, nullptr);
        EXPECT_TRUE(testhost::PumpUntil(EndOfTrackArrived, 5000));
        WaitForSingleObject(decoding.thread, 5000);
        CloseHandle(decoding.thread);
        EXPECT_TRUE(decoding.posted);

        const std::vector<std::string> expected = {
            PostHeaderW, WindowLine(host.MainWindow()), "   Msg = WM_USER+2 (end of track)",
            "   wParam = 0", "   lParam = 0", " ",
        };
        EXPECT_TRUE(testhost::PumpUntil([&] { return !MessageRecords(host.LogLines()).empty(); }, 5000));
        EXPECT_EQ(MessageRecords(host.LogLines()), expected);
    }
}

struct SwitchCase {
    const char *key;
    const char *msgLine;   // the Msg line of the kind's records
};

const SwitchCase SwitchCases[] = {
    { "bLogMessage_EndOfTrack", "   Msg = WM_USER+2 (end of track)" },
    { "bLogMessage_Ipc", "   Msg = WM_USER (IPC)" },
    { "bLogMessage_Other", "   Msg = WM_COMMAND" },
};

class MessageSwitch : public ::testing::TestWithParam<SwitchCase> {};

// With a kind's switch off its messages still go on, unchanged, but leave
// no record; the other kinds are recorded all the same.  On, all three.
TEST_P(MessageSwitch, GovernsTheRecordsOfItsKindOnly)
{
    for (bool on : { false, true }) {
        SCOPED_TRACE(on ? "on" : "off");
        PluginHost host;
        WriteSwitch(host, GetParam().key, on);
        ASSERT_TRUE(Started(host));
        const SlaveSystem *system = SystemOf(host);
        ASSERT_NE(system, nullptr);
        HWND player = ScriptOf(host)->module->hMainWindow;
        EXPECT_EQ(system->SendMessageA(player, WM_USER, 0, IpcGetVersion), testhost::PlayerVersion);
        EXPECT_TRUE(system->PostMessageA(player, EndOfTrack, 0, 0));
        EXPECT_EQ(system->SendMessageA(player, WM_COMMAND, 40045, 0), 0);
        ASSERT_TRUE(testhost::PumpUntil(EndOfTrackArrived, 5000));
        const std::vector<PlayerWindowMessage> arrived = {
            { WM_USER, 0, IpcGetVersion }, { EndOfTrack, 0, 0 }, { WM_COMMAND, 40045, 0 },
        };
        // The post arrives when the window's thread next looks.
        std::vector<PlayerWindowMessage> got = PlayerWindowMessages();
        std::sort(got.begin(), got.end(), [](const PlayerWindowMessage &a, const PlayerWindowMessage &b) {
            return a.message < b.message;
        });
        std::vector<PlayerWindowMessage> want = arrived;
        std::sort(want.begin(), want.end(), [](const PlayerWindowMessage &a, const PlayerWindowMessage &b) {
            return a.message < b.message;
        });
        EXPECT_EQ(got, want);

        std::vector<std::string> records = MessageRecords(host.LogLines());
        for (const SwitchCase &kind : SwitchCases) {
            bool recorded = std::find(records.begin(), records.end(), kind.msgLine) != records.end();
            bool expected = kind.key != GetParam().key || on;
            EXPECT_EQ(recorded, expected) << kind.key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MessageSwitch, ::testing::ValuesIn(SwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase> &info) {
                             return std::string(info.param.key).substr(strlen("bLogMessage_"));
                         });

// The slave's own windows (a dialog of its own, say) are none of the
// log's business: what it sends them goes on, unrecorded.
TEST(SlaveMessages, MessagesToOtherWindowsAreNotRecorded)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    const SlaveSystem *system = SystemOf(host);
    ASSERT_NE(system, nullptr);
    HWND own = CreateWindowExA(0, "STATIC", "before", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(system->SendMessageA(own, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("after")));
    system->SendMessageW(own, WM_USER, 0, IpcGetVersion);
    system->PostMessageA(own, EndOfTrack, 0, 0);
    system->SendNotifyMessageA(own, WM_COMMAND, 1, 0);
    DWORD_PTR answer = 0;
    system->SendMessageTimeoutW(own, WM_USER, 0, IpcGetIniDirectoryW, SMTO_NORMAL, 1000, &answer);
    system->SendMessageA(nullptr, WM_USER, 0, 0);
    testhost::PumpMessages();
    char text[16] = "";
    GetWindowTextA(own, text, sizeof text);
    EXPECT_STREQ(text, "after");
    DestroyWindow(own);
    EXPECT_TRUE(MessageRecords(host.LogLines()).empty());
    EXPECT_TRUE(PlayerWindowMessages().empty());
}

// The other forms and messages, and answers that are no text to read.
TEST(SlaveMessages, EveryFormIsRecordedWithItsOwnLines)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    const SlaveSystem *system = SystemOf(host);
    ASSERT_NE(system, nullptr);
    HWND player = ScriptOf(host)->module->hMainWindow;
    const std::string window = WindowLine(player);
    // A settings folder whose text runs up to a page that cannot be read
    // (shown with the mark that says it was cut), and one longer than a
    // line can show (cut where the line ends, as any line).
    UnterminatedText unended(20 * sizeof(wchar_t), 'u');
    ASSERT_NE(unended.Text(), nullptr);
    wchar_t *unendedWide = reinterpret_cast<wchar_t *>(unended.Text());
    std::fill(unendedWide, unendedWide + 20, L'u');
    std::wstring longFile(3000, L'w');
    testhost::AnswerIpcQueryWith(1336, reinterpret_cast<LRESULT>(unendedWide));
    testhost::AnswerIpcQueryWith(1334, reinterpret_cast<LRESULT>(longFile.c_str()));
    // A player that gives no version text answers that query 1.
    testhost::AnswerIpcQueryWith(1, 1);
    size_t from = host.LogLines().size();

    DWORD_PTR answer = 0;
    EXPECT_NE(system->SendMessageTimeoutA(player, WM_USER, 0, IpcGetIniDirectory, SMTO_NORMAL, 1000, &answer), 0);
    EXPECT_EQ(answer, reinterpret_cast<DWORD_PTR>(testhost::PlayerSettingsFolder()));
    EXPECT_NE(system->SendMessageTimeoutW(player, WM_USER, 7, IpcGetVersion, SMTO_BLOCK, 500, nullptr), 0);
    EXPECT_TRUE(system->SendNotifyMessageW(player, WM_COMMAND, 40045, 0));
    EXPECT_TRUE(system->SendNotifyMessageA(player, WM_USER + 77, 1, 2));
    char data[] = "copied";
    COPYDATASTRUCT copy = { 5, sizeof data, data };
    system->SendMessageW(player, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    EXPECT_EQ(system->SendMessageA(player, WM_USER, 0, 1), 1) << "a text the player does not give";
    EXPECT_EQ(system->SendMessageA(player, WM_USER, 0, 4321), 1) << "a number the table lacks";
    system->SendMessageW(player, WM_USER, 0, 1336);
    system->SendMessageW(player, WM_USER, 0, 1334);
    system->PostMessageW(player, WM_USER, 0, 243);
    testhost::PumpMessages();

    const std::string cut(511 - strlen("result = \""), 'w');
    const std::vector<std::string> expected = {
        "Message::SendMessageTimeoutA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, "
        "UINT uTimeout, PDWORD_PTR lpdwResult )",
        window, "   Msg = WM_USER (IPC)", "   wParam = 0", "   lParam = 335 (IPC_GETINIDIRECTORY)",
        "   fuFlags = 0", "   uTimeout = 1000",
        std::string("   *lpdwResult = \"") + testhost::PlayerSettingsFolder() + "\"", "result = 1", " ",
        "Message::SendMessageTimeoutW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, "
        "UINT uTimeout, PDWORD_PTR lpdwResult )",
        window, "   Msg = WM_USER (IPC)", "   wParam = 7", "   lParam = 0 (IPC_GETVERSION)",
        "   fuFlags = 1", "   uTimeout = 500", "   lpdwResult = NULL", "result = 1", " ",
        "Message::SendNotifyMessageW( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )",
        window, "   Msg = WM_COMMAND", "   wParam = 40045", "   lParam = 0", "result = 1", " ",
        "Message::SendNotifyMessageA( HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam )",
        window, "   Msg = 1101", "   wParam = 1", "   lParam = 2", "result = 1", " ",
        SendHeaderW, window, "   Msg = WM_COPYDATA", "   wParam = 0",
        "   lParam = " + std::to_string(static_cast<int>(reinterpret_cast<intptr_t>(&copy))), "result = 0", " ",
        SendHeaderA, window, "   Msg = WM_USER (IPC)", "   wParam = 0", "   lParam = 1 (IPC_GETVERSIONSTRING)",
        "result = 1", " ",
        SendHeaderA, window, "   Msg = WM_USER (IPC)", "   wParam = 0", "   lParam = 4321", "result = 1", " ",
        SendHeaderW, window, "   Msg = WM_USER (IPC)", "   wParam = 0",
        "   lParam = 1336 (IPC_GETPLUGINDIRECTORYW)", "result = \"" + std::string(20, 'u') + "\" (cut: the memory after it cannot be read)", " ",
        SendHeaderW, window, "   Msg = WM_USER (IPC)", "   wParam = 0", "   lParam = 1334 (IPC_GETINIFILEW)",
        "result = \"" + cut, " ",
        PostHeaderW, window, "   Msg = WM_USER (IPC)", "   wParam = 0", "   lParam = 243 (IPC_UPDTITLE)", " ",
    };
    EXPECT_EQ(LinesFrom(host.LogLines(), from), expected);
}
