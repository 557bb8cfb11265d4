// The levels of "Show nesting" at their bounds: calls nested deeper than a
// thread keeps, and more threads inside calls at once than the table
// holds, get defined records and give every level back when they return.
#include "LogTestWindow.h"
#include "ModuleState.h"

#include "CallNesting.h"
#include "CallRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CallNestingTest : public ::testing::Test {
protected:
    KeepsModuleState keepsModuleState;
    void SetUp() override
    {
        ASSERT_TRUE(OpenHiddenLogWindow());
        SetSwitch(InputStop, true);
        ShowNesting(true);
    }
    void TearDown() override { ShowNesting(false); }
};

const intptr_t NoValues[1] = { 0 };

// Every level given back: no call counted open, and each call's end due
// exactly while its switch is on.
::testing::AssertionResult NoLevelOpen()
{
    for (int call = 0; call < CallCount; call++) {
        int open = gOpenCallLevels[call].load();
        int due = gCallEndsDue[call].load();
        if (open != 0 || due != (SwitchOn(CallId(call)) ? 1 : 0))
            return ::testing::AssertionFailure() << CallTable[call].key << ": " << open << " open, " << due
                                                 << " due";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(CallNestingTest, CallsDeeperThanAThreadKeepsStandAtTheDeepestLevelAndAllReturn)
{
    const int Depth = MaxCallLevels + 4;
    unsigned int before = LogLineCount;
    bool entered[Depth];
    for (int level = 0; level < Depth; level++)
        entered[level] = WriteRecordStart(InputStop, NoValues);
    for (int level = Depth - 1; level >= 0; level--) {
        if (entered[level])
            WriteCallReturned(InputStop);
    }
    WriteRecordStart(InputStop, NoValues);
    WriteCallReturned(InputStop);
    ASSERT_TRUE(PumpUntilLineCount(before + 2 * Depth + 2 * MaxCallLevels + 2));

    std::vector<std::string> expected;
    for (int level = 0; level < Depth; level++) {
        std::string blanks(2 * (level < MaxCallLevels ? level : MaxCallLevels), ' ');
        expected.push_back(blanks + "Input::Stop()");
        expected.push_back(blanks + " ");
    }
    // Each level kept returns, the innermost first; the calls past the
    // deepest kept no level of their own.
    for (int level = MaxCallLevels - 1; level >= 0; level--) {
        std::string blanks(2 * level, ' ');
        expected.push_back(blanks + "   (returned)");
        expected.push_back(blanks + " ");
    }
    expected.push_back("Input::Stop()");
    expected.push_back(" ");
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    EXPECT_EQ(std::vector<std::string>(texts.end() - expected.size(), texts.end()), expected);
    for (int level = 0; level < Depth; level++)
        EXPECT_EQ(entered[level], level < MaxCallLevels) << level;
    EXPECT_TRUE(NoLevelOpen());
}

// Threads that enter a call and wait inside it until all have entered,
// then write a record inside it and return.
struct Crowd {
    HANDLE allInside;
    LONG inside;
    LONG count;
    LONG entered;
};

DWORD WINAPI EnterWaitAndReturn(void *context)
{
    Crowd *crowd = static_cast<Crowd *>(context);
    bool entered = WriteRecordStart(InputStop, NoValues);
    if (entered)
        InterlockedIncrement(&crowd->entered);
    if (InterlockedIncrement(&crowd->inside) == crowd->count)
        SetEvent(crowd->allInside);
    WaitForSingleObject(crowd->allInside, 60000);
    // A call inside: a thread that had no entry may find one by now.
    if (WriteRecordStart(InputStop, NoValues))
        WriteCallReturned(InputStop);
    if (entered)
        WriteCallReturned(InputStop);
    return 0;
}

TEST_F(CallNestingTest, MoreThreadsInsideCallsThanTheTableHoldsGetNoLevelsAndLeaveNoneOpen)
{
    const int Threads = 40;
    Crowd crowd = { CreateEventA(nullptr, TRUE, FALSE, nullptr), 0, Threads, 0 };
    ASSERT_NE(crowd.allInside, nullptr);
    HANDLE threads[Threads];
    for (HANDLE &thread : threads) {
        thread = CreateThread(nullptr, 0, EnterWaitAndReturn, &crowd, 0, nullptr);
        ASSERT_NE(thread, nullptr);
    }
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    CloseHandle(crowd.allInside);
    EXPECT_GT(crowd.entered, 0);
    EXPECT_LT(crowd.entered, Threads);
    EXPECT_TRUE(NoLevelOpen());
    // And the thread of the test, which had none, has none now.
    // Its record comes behind the threads' lines, once they are in.
    ASSERT_TRUE(testhost::PumpUntil([] { return !LinesAreWaiting(); }, 60000));
    WriteRecordStart(InputStop, NoValues);
    ASSERT_TRUE(PumpUntilLastText(" "));
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Input::Stop()");
    WriteCallReturned(InputStop);
    EXPECT_TRUE(NoLevelOpen());
}

} // namespace
