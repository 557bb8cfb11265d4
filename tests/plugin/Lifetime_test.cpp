// A player that misuses the plug-in's life, through the real DLL: the
// entry called a second time without Quit, the entry called again after
// Quit without unloading, and calls after Quit (Quit twice included).
// Each must leave one working log window and one slave reference, start
// afresh, or answer as an empty slot does, without touching a slave that
// is gone.
#include "MenuDriver.h"
#include "PluginTestSupport.h"

#include <string>
#include <vector>

using testhost::Fakes;

namespace {

char gTrack[] = "C:\\Music\\Track.scr";

In_Module *CallEntryAgain(const PluginHost &host)
{
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(GetProcAddress(host.PluginModule(), "winampGetInModule2")));
    return entry != nullptr ? entry() : nullptr;
}

struct WindowSearch {
    std::string caption;
    int count;
};

BOOL CALLBACK CountIfLogWindow(HWND window, LPARAM context)
{
    WindowSearch *search = reinterpret_cast<WindowSearch *>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (process == GetCurrentProcessId() && lstrcmpiA(className, "ListBox") == 0 &&
        lstrcmpiA(testhost::WindowCaption(window).c_str(), search->caption.c_str()) == 0)
        search->count++;
    return TRUE;
}

// The plug-in's log windows: top-level list boxes of this process with the
// plug-in's file name for caption.
int LogWindowCount(const PluginHost &host)
{
    WindowSearch search = { host.PluginName(), 0 };
    EnumWindows(CountIfLogWindow, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

bool Contains(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &each : lines) {
        if (each == line)
            return true;
    }
    return false;
}

// The texts of a list such as FileExtensions: each ended by its
// terminator, the list by an empty text.
std::vector<std::string> TextList(const char *list)
{
    std::vector<std::string> texts;
    while (list != nullptr && *list != '\0') {
        texts.push_back(list);
        list += texts.back().size() + 1;
    }
    return texts;
}

} // namespace

// Before: the second window kept its blank item only (lines landed past
// its end), the first window stayed, and the slave was loaded twice and
// freed once.
TEST(Lifetime, ASecondEntryLeavesOneWorkingWindowAndOneSlaveReference)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    ASSERT_EQ(CallEntryAgain(host), host.Module());
    host.Connect();
    host.Init();

    EXPECT_EQ(LogWindowCount(host), 1);
    std::vector<std::string> lines = host.LogLines();
    ASSERT_FALSE(lines.empty()) << "lines go into the window";
    EXPECT_TRUE(StartsWithBanner(lines));
    EXPECT_TRUE(Contains(lines, "Input::Init()"));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->entryCalls, 1) << "the slave of the second entry is a fresh load";

    host.Quit();
    EXPECT_EQ(host.SlaveModule(), nullptr) << "one Quit frees the one slave reference";
    EXPECT_EQ(LogWindowCount(host), 0);
}

// Before: the new window stayed empty, and the new slave never got the
// player's main window, as the hand-over was still marked done.
TEST(Lifetime, AnEntryAfterQuitStartsAfresh)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    CallThroughModule(*host.Module(), SlaveCall::Config);   // hands the main window over
    host.Module()->Play(gTrack);
    host.Quit();
    In_Module *module = host.Module();
    void (*relayConfig)(HWND) = module->Config;
    // A player that scribbles over the module's own slots, and a switch
    // turned off in the profile in between.
    static char scribble[] = "scribbled";
    module->description = scribble;
    module->is_seekable = 5;
    module->Config = nullptr;
    WriteSwitch(host, InputSwitchKey(SlaveCall::Stop), false);

    ASSERT_EQ(CallEntryAgain(host), module);
    EXPECT_EQ(module->Config, relayConfig);
    EXPECT_STREQ(module->description, "Morvix test slave");
    EXPECT_EQ(module->is_seekable, 1);
    // The output plug-in the first run took up is forgotten until the next
    // Play takes it up again.
    Out_Module *relayOut = ScriptOf(host)->module->outMod;
    EXPECT_EQ(relayOut->id, 0);
    EXPECT_EQ(relayOut->description, nullptr);
    EXPECT_EQ(relayOut->hMainWindow, nullptr);
    host.Connect();
    host.Init();
    CallThroughModule(*module, SlaveCall::Config);
    module->Stop();

    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(SlaveCallsFrom(script, 0),
              (std::vector<SlaveCall>{ SlaveCall::Init, SlaveCall::Config, SlaveCall::Stop }));
    EXPECT_EQ(script->calls[1].hMainWindow, host.MainWindow()) << "handed over again";
    EXPECT_EQ(LogWindowCount(host), 1);
    std::vector<std::string> lines = host.LogLines();
    ASSERT_FALSE(lines.empty()) << "lines go into the new window";
    EXPECT_TRUE(StartsWithBanner(lines));
    EXPECT_TRUE(Contains(lines, "Input::Config( HWND hwndParent )"));
    EXPECT_FALSE(Contains(lines, "Input::Stop()")) << "the switches were loaded again";

    // Quit, as the host's end would, a second time.
    module->Quit();
    EXPECT_EQ(host.SlaveModule(), nullptr);
    EXPECT_EQ(LogWindowCount(host), 0);
}

namespace {

class CallAfterQuit : public ::testing::TestWithParam<SlaveCall> {};

const SlaveCall EveryInputCall[] = {
    SlaveCall::Config, SlaveCall::About, SlaveCall::Init, SlaveCall::Quit,
    SlaveCall::GetFileInfo, SlaveCall::InfoBox, SlaveCall::IsOurFile, SlaveCall::Play,
    SlaveCall::Pause, SlaveCall::UnPause, SlaveCall::IsPaused, SlaveCall::Stop,
    SlaveCall::GetLength, SlaveCall::GetOutputTime, SlaveCall::SetOutputTime,
    SlaveCall::SetVolume, SlaveCall::SetPan, SlaveCall::EQSet,
};

} // namespace

// Every input call after Quit answers 0 and reaches no slave.  First with
// the slave unloaded, as Quit leaves it: before, the call went through the
// unloaded slave's module and faulted.  Then with the slave kept loaded by
// a reference of the test's own, so that a call that still reached it would
// show: before, it did (Quit a second time freed the test's reference too).
TEST_P(CallAfterQuit, AnswersZeroWithoutTheSlave)
{
    SlaveCall call = GetParam();
    {
        PluginHost host;
        SwitchOnFrequentCalls(host);
        ASSERT_TRUE(Started(host));
        host.Quit();
        ASSERT_EQ(host.SlaveModule(), nullptr);
        EXPECT_EQ(CallThroughModule(*host.Module(), call), 0);
    }
    PluginHost host;
    SwitchOnFrequentCalls(host);
    PreloadedSlave preloaded(host);
    SlaveScript *script = preloaded.Script();
    ASSERT_NE(script, nullptr);
    for (int each = 0; each < SlaveCallCount; each++)
        script->results[each] = 7;
    ASSERT_TRUE(Started(host));
    host.Quit();
    LONG callsAtQuit = script->callCount;

    EXPECT_EQ(CallThroughModule(*host.Module(), call), 0);
    EXPECT_EQ(script->callCount, callsAtQuit) << "nothing reached the slave";
    EXPECT_NE(host.SlaveModule(), nullptr) << "the test's own reference to the slave stands";
}

INSTANTIATE_TEST_SUITE_P(Lifetime, CallAfterQuit, ::testing::ValuesIn(EveryInputCall),
                         [](const ::testing::TestParamInfo<SlaveCall> &info) {
                             return std::string(SlaveCallName(info.param));
                         });

// Before: description and FileExtensions pointed into the unloaded slave,
// and reading them faulted.
TEST(Lifetime, TheSlaveTextsStayReadableAfterQuit)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    host.Quit();
    ASSERT_EQ(host.SlaveModule(), nullptr);
    EXPECT_STREQ(host.Module()->description, "Morvix test slave");
    EXPECT_EQ(TextList(host.Module()->FileExtensions),
              (std::vector<std::string>{ "SCR", "Scripted test file (*.SCR)" }));
}

// Texts without an end, each up to a page that cannot be read: the copies
// made at Quit stop at their own size, cut and terminated.
TEST(Lifetime, UnterminatedSlaveTextsAreCopiedCutAtQuit)
{
    const size_t DescriptionCopy = 511;      // the copy's room, less its terminator
    const size_t FileExtensionsCopy = 4094;  // less the text's and the list's terminators
    UnterminatedText description(DescriptionCopy, 'd');
    UnterminatedText extensions(FileExtensionsCopy, 'e');
    ASSERT_NE(description.Text(), nullptr);
    ASSERT_NE(extensions.Text(), nullptr);
    PluginHost host;
    ASSERT_TRUE(Started(host));
    In_Module *slave = ScriptOf(host)->module;
    slave->description = description.Text();
    slave->FileExtensions = extensions.Text();
    host.Quit();

    EXPECT_EQ(std::string(host.Module()->description), std::string(DescriptionCopy, 'd'));
    EXPECT_EQ(TextList(host.Module()->FileExtensions),
              (std::vector<std::string>{ std::string(FileExtensionsCopy, 'e') }));
}

namespace {

struct LateCalls {
    In_Module *slave;
    int results;
};

DWORD WINAPI CallTheRelaysLate(void *context)
{
    static short samples[2304];
    static char data[2304];
    LateCalls *late = static_cast<LateCalls *>(context);
    In_Module &slave = *late->slave;
    slave.SAAddPCMData(samples, 2, 16, 0);
    late->results = slave.dsp_dosamples(samples, 576, 16, 2, 44100);
    late->results += slave.outMod->Write(data, sizeof data);
    late->results += slave.outMod->GetOutputTime();
    return 0;
}

} // namespace

// A slave thread that still runs after Quit (its DLL kept loaded) calls
// the Core and Output relays: they go on to the player's callbacks and
// output plug-in only, as before, and touch no slave.
TEST(Lifetime, CoreAndOutputCallsAfterQuitReachOnlyThePlayer)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    ASSERT_NE(preloaded.Script(), nullptr);
    ASSERT_TRUE(Started(host));
    host.Module()->Play(gTrack);
    host.Quit();
    Fakes().answers.dsp_dosamples = 576;
    Fakes().answers.Write = 0;
    Fakes().answers.GetOutputTime = 1000;
    LONG callsAtQuit = preloaded.Script()->callCount;

    LateCalls late = { preloaded.Script()->module, 0 };
    HANDLE thread = CreateThread(nullptr, 0, CallTheRelaysLate, &late, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    CloseHandle(thread);

    EXPECT_EQ(late.results, 1576);
    EXPECT_EQ(Fakes().CallsNamed("Core::SAAddPCMData").size(), 1u);
    EXPECT_EQ(Fakes().CallsNamed("Output::Write").size(), 1u);
    EXPECT_EQ(preloaded.Script()->callCount, callsAtQuit);
}

namespace {

void PumpFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        testhost::PumpMessages();
    }
}

DWORD WINAPI QuitFromHere(void *context)
{
    static_cast<In_Module *>(context)->Quit();
    return 0;
}

// Once the plug-in is unloaded, the window it had may be gone or may be
// the list box's own again: either way a message to it runs nothing of
// the plug-in's (before, this crashed the test).
void ExpectNothingOfThePluginRuns(HWND window)
{
    PumpFor(200);
    if (IsWindow(window)) {
        SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("still here"));
        SendMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), 0);
        SendMessageA(window, WM_TIMER, 0x4C4C, 0);
        PumpFor(50);
    }
    EXPECT_FALSE(IsWindow(window)) << "the window outlived the plug-in";
}

} // namespace

// Quit on another thread than the window's: that thread cannot destroy
// the window, so the window gets its own procedure back and is closed by
// its thread.
TEST(Lifetime, QuitOnAnotherThreadLeavesNothingThatRuns)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND window = host.LogWindow();
    ASSERT_NE(window, nullptr);
    HANDLE quitter = CreateThread(nullptr, 0, QuitFromHere, host.Module(), 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(quitter, 60000), WAIT_OBJECT_0);
    CloseHandle(quitter);
    host.Unload();
    ExpectNothingOfThePluginRuns(window);
    EXPECT_EQ(LogWindowCount(host), 0);
}

// A player that unloads the plug-in without Quit: the window goes with it.
// (The slave stays loaded: freeing a library while one is being unloaded
// is not allowed, and the player never quit it.)
TEST(Lifetime, UnloadWithoutQuitLeavesNoWindow)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND window = host.LogWindow();
    ASSERT_NE(window, nullptr);
    host.Unload();
    ExpectNothingOfThePluginRuns(window);
    EXPECT_EQ(LogWindowCount(host), 0);
}

namespace {

const UINT WM_QUIT_AND_UNLOAD = WM_APP + 9;
PluginHost *gMenuHost = nullptr;
bool gUnloadedInsideMenu = false;

LRESULT CALLBACK QuitterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUIT_AND_UNLOAD) {
        gMenuHost->Quit();
        gMenuHost->Unload();
        gUnloadedInsideMenu = true;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

struct MenuWatch {
    HWND quitter;
    bool menuSeen;
};

// From a watcher thread: once the settings menu is open, asks the player's
// thread (busy inside the menu) to quit and unload the plug-in.
DWORD WINAPI QuitWhileTheMenuIsOpen(void *context)
{
    MenuWatch *watch = static_cast<MenuWatch *>(context);
    watch->menuSeen = testhost::WaitFor([] { return !testhost::OpenMenuWindows().empty(); });
    if (watch->menuSeen) {
        PostMessageA(watch->quitter, WM_QUIT_AND_UNLOAD, 0, 0);
        // The menu closes when the window goes; if it did not, end it.
        if (!testhost::WaitFor([] { return testhost::OpenMenuWindows().empty(); })) {
            for (HWND menu : testhost::OpenMenuWindows())
                PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    }
    return 0;
}

} // namespace

// The player quits and unloads the plug-in from a message that runs while
// the settings menu is open: the menu closes with the window, and the code
// the menu returns into is still there.
TEST(Lifetime, QuitAndUnloadWhileTheMenuIsOpen)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    HWND window = host.LogWindow();
    ASSERT_NE(window, nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = QuitterProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MorvixMenuQuitter";
    RegisterClassA(&windowClass);
    HWND quitter = CreateWindowExA(0, "MorvixMenuQuitter", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(quitter, nullptr);
    gMenuHost = &host;
    gUnloadedInsideMenu = false;
    std::string pluginPath = host.PluginPath();

    MenuWatch watch = { quitter, false };
    HANDLE watcher = CreateThread(nullptr, 0, QuitWhileTheMenuIsOpen, &watch, 0, nullptr);
    RECT rect;
    GetWindowRect(window, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    SendMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
    ASSERT_EQ(WaitForSingleObject(watcher, 60000), WAIT_OBJECT_0);
    CloseHandle(watcher);
    ASSERT_TRUE(watch.menuSeen) << "the settings menu did not open";
    EXPECT_TRUE(gUnloadedInsideMenu) << "the quit message did not run inside the menu";
    ExpectNothingOfThePluginRuns(window);
    EXPECT_EQ(LogWindowCount(host), 0);
    // The menu's code returned into a module that is still there: it keeps
    // itself loaded once the player has let it go from inside the menu.
    EXPECT_NE(GetModuleHandleA(pluginPath.c_str()), nullptr);
    DestroyWindow(quitter);
    gMenuHost = nullptr;
}
