// The fault lines through the real DLL, in child processes that die of
// their faults: the filter chain whatever order copies go in, the fatal
// fault's line behind a burst that used up the cap, and the stack
// overflow's line on the player's thread and on the slave's own.
#include "ChildProcess.h"
#include "PluginTestSupport.h"
#include "TempFolder.h"

#include <cstdio>
#include <string>
#include <vector>

using testhost::HasTimePrefix;
using testhost::StripTimePrefix;

namespace {

const DWORD PatienceMs = 60000;   // a bound against hanging, not a measure of speed

bool IsFaultLine(const std::string &text)
{
    return text.compare(0, 10, "exception ") == 0;
}

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The texts of the log file that the crashing player left, after checking
// that every row is whole.  Under Wine a stack overflow on a thread other
// than the main one ends that thread only, and the process then hangs as
// it exits, with the relay or without it; so with `untilFaultLine` the
// child is ended a moment after its file holds a fault line.
std::vector<std::string> CrashLog(const std::string &track, DWORD *exitCode, std::string *folderOut,
                                  bool untilFaultLine = false)
{
    std::string folder = testhost::CreateFreshFolder();
    *folderOut = folder;
    std::string logFile = folder + "\\crash.log";
    HANDLE child = StartChild("crash_player.exe", "in_crash.dll \"" + logFile + "\" \"" + track + "\"",
                              folder);
    DWORD start = GetTickCount();
    while (untilFaultLine && child && GetTickCount() - start < PatienceMs &&
           WaitForSingleObject(child, 50) == WAIT_TIMEOUT) {
        std::vector<std::string> rows = FileRows(logFile);
        if (!rows.empty() && IsFaultLine(StripTimePrefix(rows.back()))) {
            // Time for a second line, if a handler were to fault again.
            Sleep(500);
            break;
        }
    }
    *exitCode = EndOfChild(child, untilFaultLine ? 0 : PatienceMs);
    std::vector<std::string> texts;
    for (const std::string &row : FileRows(logFile)) {
        EXPECT_TRUE(HasTimePrefix(row)) << row;
        texts.push_back(StripTimePrefix(row));
    }
    return texts;
}

struct ChainOrder {
    const char *name;
    const char *order;
    DWORD stayedLoaded;   // copies that had to stay loaded to keep the chain whole
};

class FilterChain : public ::testing::TestWithParam<ChainOrder> {};

} // namespace

// Two copies, each with its filter in the chain, quit and unloaded in
// either order: a fault nobody handles afterwards still reaches the
// player's own filter, and nothing runs in an image that was unloaded.
// In load order the first copy finds the second's filter in front of its
// own, which calls it: that copy stays loaded.
TEST_P(FilterChain, TwoCopiesGoAndThePlayersFilterStillRuns)
{
    std::string folder = testhost::CreateFreshFolder();
    ASSERT_FALSE(folder.empty());
    DWORD code = RunChild("child_player.exe", std::string("filter-chain ") + GetParam().order, folder,
                          PatienceMs);
    EXPECT_EQ(code, 0x6000u + GetParam().stayedLoaded)
        << std::hex << "0x5742: a fault in an unloaded copy; the child's exit code 0x" << code;
    testhost::RemoveFolder(folder);
}

INSTANTIATE_TEST_SUITE_P(, FilterChain,
                         ::testing::Values(ChainOrder{ "UnloadedInLoadOrder", "load-order", 1 },
                                           ChainOrder{ "UnloadedInReverseOrder", "reverse-order", 0 }),
                         [](const ::testing::TestParamInfo<ChainOrder> &info) { return info.param.name; });

// A hundred faults at one instruction, each handled by the slave, use up
// the cap; the same fault once more, handled by nobody, still gets its
// line, behind the count of what the cap left out.
TEST(FatalFault, IsLoggedBehindABurstThatUsedUpTheCap)
{
    DWORD code = 0;
    std::string folder;
    std::vector<std::string> texts = CrashLog("C:\\Music\\burst.crash", &code, &folder);
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << "the child's exit code";
    std::vector<std::string> faults;
    for (const std::string &text : texts) {
        if (IsFaultLine(text))
            faults.push_back(text);
    }
    ASSERT_EQ(faults.size(), 21u) << ::testing::PrintToString(texts);
    for (const std::string &fault : faults)
        EXPECT_EQ(fault, faults[0]) << "one instruction, one thread, one address";
    const std::string start = "exception 0xC0000005 (access violation) at slave_in_crash.dll+0x";
    EXPECT_EQ(faults[0].compare(0, start.size(), start), 0) << faults[0];
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), faults.back()) << "the fatal fault's line comes last";
    EXPECT_EQ(texts[texts.size() - 2], "(80 more exceptions were not logged: at most 20 lines a second)");
    testhost::RemoveFolder(folder);
}

namespace {

struct Overflow {
    const char *name;
    const char *track;
};

class StackOverflow : public ::testing::TestWithParam<Overflow> {};

} // namespace

// The slave recurses until its stack runs out: the overflow's line is in
// the file, on the player's thread and on the slave's own alike.
TEST_P(StackOverflow, ItsLineIsInTheFile)
{
    DWORD code = 0;
    std::string folder;
    std::vector<std::string> texts = CrashLog(GetParam().track, &code, &folder, UnderWine());
    // Under Wine the main thread's overflow ends the process with 1, a
    // thread's only the thread.
    if (!UnderWine())
        EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW)) << std::hex << "exit code 0x" << code;
    ASSERT_FALSE(texts.empty());
    std::string fault = texts.back();
    unsigned long offset = 0, thread = 0;
    char end = 0;
    EXPECT_EQ(sscanf(fault.c_str(), "exception 0xC00000FD (stack overflow) at slave_in_crash.dll+0x%lx, thread %lu%c",
                     &offset, &thread, &end),
              2)
        << ::testing::PrintToString(texts);
    int faultLines = 0;
    for (const std::string &text : texts)
        faultLines += IsFaultLine(text);
    EXPECT_EQ(faultLines, 1) << "no second fault in the handler";
    testhost::RemoveFolder(folder);
}

INSTANTIATE_TEST_SUITE_P(, StackOverflow,
                         ::testing::Values(Overflow{ "InsidePlay", "C:\\Music\\overflow.crash" },
                                           Overflow{ "OnItsDecodingThread", "C:\\Music\\overflow.thread.crash" }),
                         [](const ::testing::TestParamInfo<Overflow> &info) { return info.param.name; });
