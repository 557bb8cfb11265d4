// A slave written to misbehave, run through the relay and, where it
// matters, without it in the same test: whatever the slave does, the relay
// is never the cause of a fault, and never shows a value the calls did not
// give.  A thread of the slave inside a send across the unload; pages
// taken away while a text is read; texts without an end; the relay's own
// name in every spelling the loader takes; empty function slots; a null
// lpdwResult.
#include "ChildProcess.h"
#include "PlayerWindow.h"
#include "TempFolder.h"
#include "PluginTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using testhost::Fakes;

namespace {

const DWORD PatienceMs = 120000;
char gTrack[] = "C:\\Music\\Track.scr";

// The child's first line of output; `across` gets its second.
std::string ChildReport(const std::string &way, DWORD *code, std::string *across)
{
    std::string folder = testhost::CreateFreshFolder();
    std::string output = folder + "report.txt";
    *code = RunChild("child_player.exe", "slave-thread-across-unload " + way, folder, PatienceMs, output);
    std::vector<std::string> rows = FileRows(output);
    testhost::RemoveFolder(folder);
    *across = rows.size() > 1 ? rows[1] : "";
    return rows.empty() ? "" : rows[0];
}

} // namespace

// Before: the thread returned into the relay's code after the relay was
// unloaded, and the player died of 0xC0000005 at an address in no module.
TEST(SlaveThreadAcrossTheUnload, GetsWhatItGetsDirectAndThePlayerLives)
{
    DWORD directCode = 0;
    std::string across;
    std::string direct = ChildReport("direct", &directCode, &across);
    ASSERT_EQ(directCode, 0u) << direct;
    ASSERT_EQ(direct, "sends after the unload 1, failed 0, answer " + std::to_string(testhost::PlayerVersion) +
                          ", writes 1");
    DWORD relayCode = 0;
    std::string relay = ChildReport("relay", &relayCode, &across);
    EXPECT_EQ(relayCode, 0u) << std::hex << "0x5742: a fault inside the unloaded relay; exit code 0x"
                             << relayCode;
    // Most runs have a send out across the unload; the others still make
    // their sends and writes after it.
    RecordProperty("RelaySendAcrossTheUnload", across);
    EXPECT_EQ(relay, direct);
}

namespace {

// A settings folder answer that runs from near the end of one page into
// the next, which another thread takes away and gives back all the time.
struct VanishingAnswer {
    char *pages = nullptr;
    char *text = nullptr;
    std::atomic<bool> stop{ false };
    std::atomic<long> flips{ 0 };
};
VanishingAnswer *gAnswer = nullptr;

const size_t PageBytes = 4096;
const size_t OnFirstPage = 96;

LRESULT CALLBACK PlayerAnsweringFromVanishingPages(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER && lParam == 335)
        return reinterpret_cast<LRESULT>(gAnswer->text);
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI TakeThePageAwayAndBack(void *context)
{
    VanishingAnswer *answer = static_cast<VanishingAnswer *>(context);
    while (!answer->stop.load()) {
        DWORD old = 0;
        VirtualProtect(answer->pages + PageBytes, PageBytes, PAGE_NOACCESS, &old);
        VirtualProtect(answer->pages + PageBytes, PageBytes, PAGE_READWRITE, &old);
        answer->flips++;
    }
    return 0;
}

} // namespace

// Before: the relay checked the answer's pages and read them afterwards;
// a page taken away in between faulted it within a few queries, where the
// slave alone survives every one.  Now each answer shows whole, or as far
// as it could be read with the mark that says it was cut.
TEST(PageTakenAway, WhileThePlayersTextAnswerIsReadTheRecordIsCutAndTheCallGoesOn)
{
    VanishingAnswer answer;
    answer.pages = static_cast<char *>(VirtualAlloc(nullptr, 2 * PageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(answer.pages, nullptr);
    answer.text = answer.pages + PageBytes - OnFirstPage;
    memset(answer.text, 's', OnFirstPage + 100);
    answer.text[OnFirstPage + 100] = '\0';
    gAnswer = &answer;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlayerAnsweringFromVanishingPages;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MorvixVanishingPlayer";
    RegisterClassA(&windowClass);
    HWND player = CreateWindowA("MorvixVanishingPlayer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(player, nullptr);

    PluginHost host;
    ASSERT_NE(host.Load(), nullptr);
    host.Connect();
    host.Module()->hMainWindow = player;
    host.Init();
    ShowWindow(host.LogWindow(), SW_HIDE);
    const SlaveSystem *system = SystemOf(host);
    ASSERT_NE(system, nullptr);
    HANDLE flipper = CreateThread(nullptr, 0, TakeThePageAwayAndBack, &answer, 0, nullptr);
    ASSERT_NE(flipper, nullptr);
    // Enough that a check of the page followed by a read of it (what the
    // relay did before) faults in every run here.
    const int Queries = 5000;
    int answered = 0;
    for (int i = 0; i < Queries; i++)
        answered += system->SendMessageA(player, WM_USER, 0, 335) == reinterpret_cast<LRESULT>(answer.text);
    answer.stop.store(true);
    WaitForSingleObject(flipper, 30000);
    CloseHandle(flipper);
    EXPECT_EQ(answered, Queries);
    EXPECT_GT(answer.flips.load(), 0);

    const std::string whole = "result = \"" + std::string(OnFirstPage + 100, 's') + "\"";
    const std::string cut = "result = \"" + std::string(OnFirstPage, 's') + "\" (cut: the memory after it cannot be read)";
    int results = 0;
    int cuts = 0;
    for (const std::string &line : host.LogLines()) {
        if (line.rfind("result = ", 0) != 0)
            continue;
        results++;
        cuts += line == cut;
        EXPECT_TRUE(line == whole || line == cut) << line;
    }
    RecordProperty("CutAnswers", cuts);
    // The window keeps its last 10,000 lines: some 1,400 records of 7.
    EXPECT_GE(results, 1000);
    host.Quit();
    DestroyWindow(player);
    VirtualFree(answer.pages, 0, MEM_RELEASE);
}

namespace {

struct UnterminatedCase {
    const char *name;
    size_t descriptionLength;
    size_t extensionsLength;
    size_t descriptionShown;    // what Quit's copy holds
    size_t extensionsShown;
};

class UnterminatedTexts : public ::testing::TestWithParam<UnterminatedCase> {};

} // namespace

// Before: Quit read both texts up to its copies' sizes, past the end of
// the readable page, and the player died at Quit; the slave alone ends
// normally.  The copies stop where the memory does, and at the bound the
// player reads a description to (1,024 characters).
TEST_P(UnterminatedTexts, AtAPageEndAreCopiedAsFarAsTheyCanBeReadAtQuit)
{
    const UnterminatedCase &test = GetParam();
    UnterminatedText description(test.descriptionLength, 'd');
    UnterminatedText extensions(test.extensionsLength, 'e');
    ASSERT_NE(description.Text(), nullptr);
    ASSERT_NE(extensions.Text(), nullptr);
    PluginHost host;
    ASSERT_TRUE(Started(host));
    In_Module *slave = ScriptOf(host)->module;
    slave->description = description.Text();
    slave->FileExtensions = extensions.Text();
    host.Quit();
    EXPECT_EQ(std::string(host.Module()->description), std::string(test.descriptionShown, 'd'));
    EXPECT_EQ(std::string(host.Module()->FileExtensions), std::string(test.extensionsShown, 'e'));
    EXPECT_EQ(host.Module()->FileExtensions[test.extensionsShown + 1], '\0') << "the list ends";
}

INSTANTIATE_TEST_SUITE_P(, UnterminatedTexts,
                         ::testing::Values(UnterminatedCase{ "Short", 300, 20, 300, 20 },
                                           UnterminatedCase{ "AcrossPages", 5000, 6000, 1024, 4094 },
                                           UnterminatedCase{ "AtTheBounds", 1024, 4094, 1024, 4094 }),
                         [](const ::testing::TestParamInfo<UnterminatedCase> &info) { return info.param.name; });

// Before: empty slots were driven as if they answered 0, and nothing in
// the log said so (the slave alone crashes the player at Init).  The entry
// names each empty slot once, and each call to one says so in its record.
TEST(EmptySlots, AreNamedOnceAtTheEntryAndAtEachCall)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    ASSERT_NE(preloaded.Script(), nullptr);
    preloaded.Script()->nullSlots[SlaveCallIndex(SlaveCall::Init)] = true;
    preloaded.Script()->nullSlots[SlaveCallIndex(SlaveCall::Play)] = true;
    preloaded.Script()->nullSlots[SlaveCallIndex(SlaveCall::Pause)] = true;
    ASSERT_TRUE(Started(host));
    EXPECT_EQ(host.Module()->Play(gTrack), 0);
    host.Module()->Pause();
    host.Module()->Pause();
    std::vector<std::string> lines = host.LogLines();
    auto count = [&](const std::string &text) {
        int found = 0;
        for (const std::string &line : lines)
            found += line == text;
        return found;
    };
    EXPECT_EQ(count("Input::Init is empty in the slave's record"), 1);
    EXPECT_EQ(count("Input::Play is empty in the slave's record"), 1);
    EXPECT_EQ(count("Input::Pause is empty in the slave's record"), 1);
    EXPECT_EQ(count("Input::Stop is empty in the slave's record"), 0);
    EXPECT_EQ(count("Input::Init is empty in the slave's record: not called"), 1);
    EXPECT_EQ(count("Input::Pause is empty in the slave's record: not called"), 2);
    std::vector<std::string> play = { "Input::Play( char * fn )", "   fn = \"C:\\Music\\Track.scr\"",
                                      "   (empty in the slave's record: not called)", "result = 0", " " };
    EXPECT_NE(std::search(lines.begin(), lines.end(), play.begin(), play.end()), lines.end());
    EXPECT_EQ(preloaded.Script()->callCount, 0);
}

// SendMessageTimeout with a null lpdwResult: the same result as without the
// relay, and a record that shows no value (before: "*lpdwResult = -1").
TEST(NullResultPointer, ShowsAsNullAndTheCallAnswersAsDirect)
{
    PluginHost direct("in_test.dll", "", "slave_script.dll");
    ASSERT_TRUE(direct.Start());
    const SlaveSystem *alone = SystemIn(direct.PluginModule());
    ASSERT_NE(alone, nullptr);
    LRESULT directResult = alone->SendMessageTimeoutA(direct.MainWindow(), WM_USER, 0, 0, SMTO_NORMAL, 1000, nullptr);
    direct.Quit();
    direct.Unload();

    PluginHost host;
    ASSERT_TRUE(Started(host));
    LRESULT result = SystemOf(host)->SendMessageTimeoutA(host.MainWindow(), WM_USER, 0, 0, SMTO_NORMAL, 1000, nullptr);
    EXPECT_EQ(result, directResult);
    std::vector<std::string> lines = host.LogLines();
    std::vector<std::string> end = { "   uTimeout = 1000", "   lpdwResult = NULL",
                                     "result = " + std::to_string(directResult), " " };
    EXPECT_NE(std::search(lines.begin(), lines.end(), end.begin(), end.end()), lines.end());
}

namespace {

// A spelling of the plug-in's own name, made from its folder (ending in a
// backslash, as the host gives it) and its file name.
struct Spelling {
    const char *name;
    std::wstring (*make)(const std::wstring &folder, const std::wstring &file);
};

std::wstring ShortForm(const std::wstring &path)
{
    wchar_t shortPath[MAX_PATH] = L"";
    DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH ? shortPath : path;
}

std::wstring WithoutDll(const std::wstring &file)
{
    return file.substr(0, file.size() - 4);
}

std::wstring Forward(std::wstring path)
{
    for (wchar_t &character : path)
        character = character == L'\\' ? L'/' : character;
    return path;
}

std::wstring Upper(std::wstring path)
{
    CharUpperW(&path[0]);
    return path;
}

const Spelling Spellings[] = {
    { "FullPath", [](const std::wstring &d, const std::wstring &f) { return d + f; } },
    { "TrailingDot", [](const std::wstring &d, const std::wstring &f) { return d + f + L"."; } },
    { "TrailingBlank", [](const std::wstring &d, const std::wstring &f) { return d + f + L" "; } },
    { "NoChangesPrefix", [](const std::wstring &d, const std::wstring &f) { return L"\\\\?\\" + d + f; } },
    { "ShortForm", [](const std::wstring &d, const std::wstring &f) { return ShortForm(d + f); } },
    { "ShortFormWithoutDll",
      [](const std::wstring &d, const std::wstring &f) { return WithoutDll(ShortForm(d + f)); } },
    { "DotFolder", [](const std::wstring &, const std::wstring &f) { return L".\\" + f; } },
    { "DoubledBackslash", [](const std::wstring &d, const std::wstring &f) { return d + L"\\" + f; } },
    { "ForwardSlashes", [](const std::wstring &d, const std::wstring &f) { return Forward(d + f); } },
    { "UpperCase", [](const std::wstring &d, const std::wstring &f) { return Upper(d + f); } },
    { "WithoutDll", [](const std::wstring &d, const std::wstring &f) { return d + WithoutDll(f); } },
    { "Bare", [](const std::wstring &, const std::wstring &f) { return f; } },
    { "BareWithoutDll", [](const std::wstring &, const std::wstring &f) { return Upper(WithoutDll(f)); } },
    { "BareTrailingDot", [](const std::wstring &, const std::wstring &f) { return f + L"."; } },
    { "BareDotNoExtension", [](const std::wstring &, const std::wstring &f) { return WithoutDll(f) + L"."; } },
    { "OtherFolder", [](const std::wstring &, const std::wstring &f) { return L"C:\\Elsewhere\\" + f; } },
    { "FolderUp", [](const std::wstring &d, const std::wstring &f) { return d + L"sub\\..\\" + f; } },
    { "OtherName", [](const std::wstring &d, const std::wstring &) { return d + L"in_tes.dll"; } },
};

// What each spelling finds, as the plug-in's own lookup of it through its
// own import of GetModuleHandleW: "own" (the plug-in's own module), "none"
// or "other".
std::vector<std::string> WhatEachSpellingFinds(const PluginHost &host, HMODULE own)
{
    std::vector<std::string> found;
    const SlaveSystem *system = SystemIn(own);
    std::wstring folder = testhost::WideFromUtf8(host.Folder());
    std::wstring file = testhost::WideFromUtf8(host.PluginName());
    CreateDirectoryW((folder + L"sub").c_str(), nullptr);
    wchar_t before[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(folder.c_str());
    for (const Spelling &spelling : Spellings) {
        HMODULE module = system ? system->GetModuleHandleW(spelling.make(folder, file).c_str()) : nullptr;
        found.push_back(std::string(spelling.name) + ": " +
                        (module == own ? "own" : module == nullptr ? "none" : "other"));
    }
    SetCurrentDirectoryW(before);
    return found;
}

} // namespace

// Before: a trailing dot or blank, "\\?\", the 8.3 form, ".\" and a doubled
// backslash each found the relay, where the loader finds the plug-in
// itself.  Each spelling finds through the relay what it finds without it.
TEST(OwnNameSpellings, FindWhatTheyFindWithoutTheRelay)
{
    std::vector<std::string> direct;
    {
        PluginHost alone("in_test.dll", "", "slave_script.dll");
        ASSERT_TRUE(alone.Start());
        direct = WhatEachSpellingFinds(alone, alone.PluginModule());
    }
    PluginHost host;
    ASSERT_TRUE(Started(host));
    std::vector<std::string> relayed = WhatEachSpellingFinds(host, host.SlaveModule());
    EXPECT_EQ(relayed, direct);
    EXPECT_EQ(direct.front(), "FullPath: own");
    EXPECT_EQ(direct.back(), "OtherName: none");
}

namespace {

struct LettingGo {
    const char *name;
    bool quit;   // Quit before the unload; else the player unloads without it
};

class StayingSlave : public ::testing::TestWithParam<LettingGo> {};

// The player's twelve callbacks, as a module's slots hold them.
std::vector<void *> PlayersCallbacks(const In_Module &module)
{
    void *const *all = reinterpret_cast<void *const *>(&module);
    std::vector<void *> slots(all + 24, all + 35);
    slots.push_back(reinterpret_cast<void *>(module.SetInfo));
    return slots;
}

} // namespace

// A slave that stays loaded when the relay lets it go finds the player's own
// callbacks and output plug-in in its record, as without the relay, and
// what it calls through them reaches the player.
TEST_P(StayingSlave, FindsThePlayersOwnFunctionsInItsRecord)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    ASSERT_NE(preloaded.Script(), nullptr);
    ASSERT_TRUE(Started(host));
    host.Module()->Play(gTrack);
    std::vector<void *> players = PlayersCallbacks(*host.Module());
    Out_Module *playersOutput = host.Module()->outMod;
    In_Module *record = preloaded.Script()->module;
    ASSERT_NE(record->outMod, playersOutput) << "the slave plays through the relay's output";
    if (GetParam().quit)
        host.Quit();
    host.Unload();

    EXPECT_EQ(PlayersCallbacks(*record), players);
    EXPECT_EQ(record->outMod, playersOutput);
    size_t writes = Fakes().CallsNamed("Output::Write").size();
    size_t pcm = Fakes().CallsNamed("Core::SAAddPCMData").size();
    static short samples[1152];
    record->SAAddPCMData(samples, 2, 16, 0);
    EXPECT_EQ(Fakes().CallsNamed("Core::SAAddPCMData").size(), pcm + 1);
    // The stand-in player's output reads the plug-in's module at each
    // Write, as the player reads UsesOutputPlug: only while it is loaded.
    if (GetParam().quit) {
        record->outMod->Write(reinterpret_cast<char *>(samples), sizeof samples);
        EXPECT_EQ(Fakes().CallsNamed("Output::Write").size(), writes + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(, StayingSlave,
                         ::testing::Values(LettingGo{ "AfterQuit", true }, LettingGo{ "UnloadedWithoutQuit", false }),
                         [](const ::testing::TestParamInfo<LettingGo> &info) { return info.param.name; });
