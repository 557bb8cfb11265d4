#include "FaultDescription.h"
#include "FaultLines.h"
#include "LineSink.h"
#include "LogTestWindow.h"
#include "ModuleState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class FaultLines : public ::testing::Test {
    KeepsModuleState keepsModuleState;
};

struct FaultCase {
    const char *name;
    DWORD code;
    ULONG_PTR access;       // for an access violation: 0 read, 1 write, 8 execute
    const char *expected;   // null: not a fault, no line
};

const FaultCase FaultCases[] = {
    { "AccessViolationWriting", EXCEPTION_ACCESS_VIOLATION, 1,
      "exception 0xC0000005 (access violation) at slave_in_foo.dll+0x1a2b, thread 1234, writing 0x00000010" },
    { "AccessViolationReading", EXCEPTION_ACCESS_VIOLATION, 0,
      "exception 0xC0000005 (access violation) at slave_in_foo.dll+0x1a2b, thread 1234, reading 0x00000010" },
    { "AccessViolationExecuting", EXCEPTION_ACCESS_VIOLATION, 8,
      "exception 0xC0000005 (access violation) at slave_in_foo.dll+0x1a2b, thread 1234, executing 0x00000010" },
    { "DivideByZero", EXCEPTION_INT_DIVIDE_BY_ZERO, 0,
      "exception 0xC0000094 (integer divide by zero) at slave_in_foo.dll+0x1a2b, thread 1234" },
    { "IllegalInstruction", EXCEPTION_ILLEGAL_INSTRUCTION, 0,
      "exception 0xC000001D (illegal instruction) at slave_in_foo.dll+0x1a2b, thread 1234" },
    { "StackOverflow", EXCEPTION_STACK_OVERFLOW, 0,
      "exception 0xC00000FD (stack overflow) at slave_in_foo.dll+0x1a2b, thread 1234" },
    { "PrivilegedInstruction", EXCEPTION_PRIV_INSTRUCTION, 0,
      "exception 0xC0000096 (privileged instruction) at slave_in_foo.dll+0x1a2b, thread 1234" },
    { "MisalignedData", EXCEPTION_DATATYPE_MISALIGNMENT, 0,
      "exception 0x80000002 (misaligned data) at slave_in_foo.dll+0x1a2b, thread 1234" },
    { "UnnamedErrorClass", 0xC0001234, 0, "exception 0xC0001234 (fault) at slave_in_foo.dll+0x1a2b, thread 1234" },
    { "CppException", 0xE06D7363, 0, nullptr },
    { "ThreadNaming", 0x406D1388, 0, nullptr },
    { "DebugOutput", 0x40010006, 0, nullptr },
    { "Breakpoint", EXCEPTION_BREAKPOINT, 0, nullptr },
    { "GuardPage", EXCEPTION_GUARD_PAGE, 0, nullptr },
};

class FaultLine : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultLine, NamesCodeModuleOffsetThreadAndAccess)
{
    EXCEPTION_RECORD record;
    memset(&record, 0, sizeof record);
    record.ExceptionCode = GetParam().code;
    record.ExceptionAddress = reinterpret_cast<void *>(0x10001a2b);
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = GetParam().access;
    record.ExceptionInformation[1] = 0x10;
    char line[512] = "";
    bool fault = DescribeFault(&record, "slave_in_foo.dll", 0x1a2b, 1234, line, sizeof line);
    if (!GetParam().expected) {
        EXPECT_FALSE(fault) << line;
        return;
    }
    ASSERT_TRUE(fault);
    EXPECT_STREQ(line, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(, FaultLine, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

TEST(FaultLineOutsideAModule, NamesTheAddress)
{
    EXCEPTION_RECORD record;
    memset(&record, 0, sizeof record);
    record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
    record.ExceptionAddress = reinterpret_cast<void *>(0x00ab0010);
    char line[512] = "";
    ASSERT_TRUE(DescribeFault(&record, nullptr, 0, 7, line, sizeof line));
    EXPECT_STREQ(line, "exception 0xC0000094 (integer divide by zero) at 0x00ab0010, thread 7");
}

// Exceptions raised with RaiseException carry an address inside the
// system DLL that holds RaiseException: the tests below let that DLL play
// the slave, and a handler of their own, behind the relay's, continue
// every one of them.
const void *gRaisedAt = nullptr;

LONG CALLBACK NoteAddress(EXCEPTION_POINTERS *info)
{
    gRaisedAt = info->ExceptionRecord->ExceptionAddress;
    return EXCEPTION_CONTINUE_EXECUTION;
}

LONG CALLBACK ContinueEverything(EXCEPTION_POINTERS *)
{
    return EXCEPTION_CONTINUE_EXECUTION;
}

HMODULE ModuleOfRaiseException()
{
    PVOID note = AddVectoredExceptionHandler(1, NoteAddress);
    RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, nullptr);
    RemoveVectoredExceptionHandler(note);
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(gRaisedAt), &module);
    return module;
}

int FaultLineCount()
{
    int count = 0;
    for (const std::string &text : LogTexts(LogWindowHandle))
        count += text.compare(0, 10, "exception ") == 0;
    return count;
}

// Waits for the start of a new second of the cap's clock.
void WaitForANewSecond()
{
    DWORD second = GetTickCount() / 1000;
    while (GetTickCount() / 1000 == second)
        Sleep(5);
}

TEST_F(FaultLines, AFaultInTheSlaveIsLoggedAsRaisedAtMostTwentyTimesASecond)
{
    HMODULE slave = ModuleOfRaiseException();
    ASSERT_NE(slave, nullptr);
    ASSERT_TRUE(OpenHiddenLogWindow());
    InstallFaultLines(slave, "pretend_slave.dll");
    PVOID handler = AddVectoredExceptionHandler(0, ContinueEverything);

    // Not faults: no line.
    RaiseException(0xE06D7363, 0, 0, nullptr);
    RaiseException(0x406D1388, 0, 0, nullptr);
    EXPECT_EQ(FaultLineCount(), 0) << ::testing::PrintToString(LogTexts(LogWindowHandle));

    WaitForANewSecond();
    for (int i = 0; i < 25; i++)
        RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, nullptr);
    EXPECT_EQ(FaultLineCount(), 20);
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    ASSERT_FALSE(texts.empty());
    const std::string start = "exception 0xC0000094 (integer divide by zero) at pretend_slave.dll+0x";
    EXPECT_EQ(texts.back().compare(0, start.size(), start), 0) << texts.back();
    char expectedThread[32];
    snprintf(expectedThread, sizeof expectedThread, ", thread %lu", GetCurrentThreadId());
    EXPECT_NE(texts.back().find(expectedThread), std::string::npos) << texts.back();

    WaitForANewSecond();
    RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, nullptr);
    texts = LogTexts(LogWindowHandle);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "(5 more exceptions were not logged: at most 20 lines a second)");
    EXPECT_EQ(FaultLineCount(), 21);

    RemoveVectoredExceptionHandler(handler);
    RemoveFaultLines();
    DestroyLogWindow();
}

// A fault outside the slave that something handles is the platform's or
// the player's business: no line.
TEST_F(FaultLines, AHandledFaultElsewhereIsNotLogged)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    InstallFaultLines(GetModuleHandleA(nullptr), "this_program.exe");
    PVOID handler = AddVectoredExceptionHandler(0, ContinueEverything);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    EXPECT_EQ(FaultLineCount(), 0);
    RemoveVectoredExceptionHandler(handler);
    RemoveFaultLines();
    DestroyLogWindow();
}

// Taken out again, the handlers see nothing more.
TEST_F(FaultLines, NothingIsLoggedOnceRemoved)
{
    HMODULE slave = ModuleOfRaiseException();
    ASSERT_TRUE(OpenHiddenLogWindow());
    InstallFaultLines(slave, "pretend_slave.dll");
    RemoveFaultLines();
    PVOID handler = AddVectoredExceptionHandler(0, ContinueEverything);
    RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, nullptr);
    EXPECT_EQ(FaultLineCount(), 0);
    RemoveVectoredExceptionHandler(handler);
    DestroyLogWindow();
}

// What a stack overflow's line takes of the stack that is left: a thread
// paints the stack below it, raises a stack overflow in the "slave" (which
// a handler behind the relay's continues) and finds the deepest byte the
// raise touched; the same without the relay's handler gives what the
// platform's dispatch takes, and the difference is the handler's, the
// line's way into the log file included.
const size_t PaintedBytes = 48 * 1024;
const unsigned char Paint = 0xA5;
unsigned char *gPaintedBottom = nullptr;

void PaintStackBelow()
{
    volatile unsigned char area[PaintedBytes];
    for (size_t i = PaintedBytes; i-- > 0;)
        area[i] = Paint;
    gPaintedBottom = const_cast<unsigned char *>(area);
}
void (*volatile gPaintStackBelow)() = PaintStackBelow;

DWORD WINAPI RaiseOverflowOnPaintedStack(void *context)
{
    gPaintStackBelow();
    RaiseException(EXCEPTION_STACK_OVERFLOW, 0, 0, nullptr);
    size_t untouched = 0;
    while (untouched < PaintedBytes && gPaintedBottom[untouched] == Paint)
        untouched++;
    *static_cast<size_t *>(context) = PaintedBytes - untouched;
    return 0;
}

size_t StackTakenByAnOverflow()
{
    size_t taken = 0;
    HANDLE thread = CreateThread(nullptr, 256 * 1024, RaiseOverflowOnPaintedStack, &taken, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return taken;
}

TEST_F(FaultLines, AStackOverflowsLineTakesLittleStack)
{
    HMODULE slave = ModuleOfRaiseException();
    ASSERT_NE(slave, nullptr);
    ASSERT_TRUE(OpenHiddenLogWindow());
    char folder[MAX_PATH] = "";
    GetTempPathA(sizeof folder, folder);
    std::string path = std::string(folder) + "morvix_overflow_" + std::to_string(GetCurrentProcessId()) + ".log";
    char message[FileMessageSize] = "";
    ASSERT_TRUE(OpenLineSinkFile(path.c_str(), message, sizeof message)) << message;
    PVOID handler = AddVectoredExceptionHandler(0, ContinueEverything);

    size_t platform = StackTakenByAnOverflow();
    InstallFaultLines(slave, "pretend_slave.dll");
    WaitForANewSecond();   // the cap lets the line through
    size_t withLine = StackTakenByAnOverflow();
    RemoveFaultLines();
    RemoveVectoredExceptionHandler(handler);
    CloseLineSinkFile();

    std::string file;
    HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    char bytes[1024] = "";
    DWORD read = 0;
    if (opened != INVALID_HANDLE_VALUE) {
        ReadFile(opened, bytes, sizeof bytes - 1, &read, nullptr);
        CloseHandle(opened);
    }
    DeleteFileA(path.c_str());
    EXPECT_NE(std::string(bytes, read).find("(stack overflow) at pretend_slave.dll+0x"), std::string::npos)
        << std::string(bytes, read);
    ASSERT_GT(withLine, platform);
    size_t handler_bytes = withLine - platform;
    printf("stack: %u bytes for the platform's dispatch, %u more with the line\n", (unsigned)platform,
           (unsigned)handler_bytes);
    RecordProperty("HandlerStackBytes", static_cast<int>(handler_bytes));
    // Windows leaves a handler of a stack overflow a page or more, Wine
    // some; the line must fit well inside one page.
    EXPECT_LT(handler_bytes, 2048u);
    DestroyLogWindow();
}

// The same for the last-chance filter, whose line for a fault outside the
// slave also looks up the module's file name: the filter that the relay
// put in front is called on a painted stack with a stack overflow at an
// address of this program, against a filter that does nothing, which the
// relay's own passes the fault on to.
LONG WINAPI PassNothing(EXCEPTION_POINTERS *)
{
    return EXCEPTION_CONTINUE_SEARCH;
}

struct FilterCall {
    LPTOP_LEVEL_EXCEPTION_FILTER filter;
    size_t taken;
};

DWORD WINAPI CallFilterOnPaintedStack(void *context)
{
    FilterCall *call = static_cast<FilterCall *>(context);
    EXCEPTION_RECORD record;
    memset(&record, 0, sizeof record);
    record.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
    record.ExceptionAddress = reinterpret_cast<void *>(&PaintStackBelow);
    CONTEXT registers;
    memset(&registers, 0, sizeof registers);
    EXCEPTION_POINTERS pointers = { &record, &registers };
    gPaintStackBelow();
    call->filter(&pointers);
    size_t untouched = 0;
    while (untouched < PaintedBytes && gPaintedBottom[untouched] == Paint)
        untouched++;
    call->taken = PaintedBytes - untouched;
    return 0;
}

size_t StackTakenByFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    FilterCall call = { filter, 0 };
    HANDLE thread = CreateThread(nullptr, 256 * 1024, CallFilterOnPaintedStack, &call, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.taken;
}

TEST_F(FaultLines, TheLastChanceLineOfAStackOverflowTakesLittleStack)
{
    ASSERT_TRUE(OpenHiddenLogWindow());
    LPTOP_LEVEL_EXCEPTION_FILTER original = SetUnhandledExceptionFilter(PassNothing);
    InstallFaultLines(ModuleOfRaiseException(), "pretend_slave.dll");
    LPTOP_LEVEL_EXCEPTION_FILTER relays = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(relays);
    ASSERT_NE(relays, PassNothing);
    size_t bare = StackTakenByFilter(PassNothing);
    WaitForANewSecond();
    size_t withLine = StackTakenByFilter(relays);
    RemoveFaultLines();
    EXPECT_EQ(SetUnhandledExceptionFilter(original), PassNothing) << "the relay's filter left the chain";

    // The line waits in the sink; a line of the window's own thread moves
    // it in.
    AddLogLine("after the overflow");
    std::vector<std::string> texts = LogTexts(LogWindowHandle);
    const std::string start = "exception 0xC00000FD (stack overflow) at unit_tests.exe+0x";
    bool found = false;
    for (const std::string &text : texts)
        found = found || text.compare(0, start.size(), start) == 0;
    EXPECT_TRUE(found) << ::testing::PrintToString(texts);
    ASSERT_GT(withLine, bare);
    size_t handlerBytes = withLine - bare;
    printf("stack: %u bytes for the last-chance line of an overflow\n", (unsigned)handlerBytes);
    RecordProperty("LastChanceStackBytes", static_cast<int>(handlerBytes));
    EXPECT_LT(handlerBytes, 2048u);
    DestroyLogWindow();
}

} // namespace
