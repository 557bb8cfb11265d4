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

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

const DWORD PatienceMs = 120000;

// The child's one line of output.
std::string ChildReport(const std::string &way, DWORD *code)
{
    std::string folder = testhost::CreateFreshFolder();
    std::string output = folder + "report.txt";
    *code = RunChild("child_player.exe", "slave-thread-across-unload " + way, folder, PatienceMs, output);
    std::string report = FileBytes(output);
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
        report.pop_back();
    testhost::RemoveFolder(folder);
    return report;
}

} // namespace

// Before: the thread returned into the relay's code after the relay was
// unloaded, and the player died of 0xC0000005 at an address in no module.
TEST(SlaveThreadAcrossTheUnload, GetsWhatItGetsDirectAndThePlayerLives)
{
    DWORD directCode = 0;
    std::string direct = ChildReport("direct", &directCode);
    ASSERT_EQ(directCode, 0u) << direct;
    ASSERT_EQ(direct, "sends after the unload 1, failed 0, across the unload 1, answer " +
                          std::to_string(testhost::PlayerVersion) + ", writes 1");
    DWORD relayCode = 0;
    std::string relay = ChildReport("relay", &relayCode);
    EXPECT_EQ(relayCode, 0u) << std::hex << "0x5742: a fault inside the unloaded relay; exit code 0x"
                             << relayCode;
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
    const int Queries = 300;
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
    for (const std::string &line : host.LogLines()) {
        if (line.rfind("result = ", 0) != 0)
            continue;
        results++;
        EXPECT_TRUE(line == whole || line == cut) << line;
    }
    EXPECT_EQ(results, Queries);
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
