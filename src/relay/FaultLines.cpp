// Fault lines.  A vectored handler sees every exception first, before any
// frame-based handler, so a fault in the slave's code is logged as it is
// raised, even if the slave or the player handles it afterwards.  Faults
// elsewhere are left to a last-chance filter, chained in front of the one
// that was there: the platform raises and handles exceptions of its own
// all the time (probing memory, for instance), and those must never reach
// the log.  Both always pass the exception on.
//
// At most MaxFaultLinesPerSecond lines are written in one second, so a
// plug-in that faults in a loop cannot flood the log; the next line after
// a full second says how many were left out.
#include "FaultLines.h"

#include "LineSink.h"
#include "TextEncoding.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

const unsigned int MaxFaultLinesPerSecond = 20;
const size_t FaultLineSize = 512;
const DWORD CppExceptionCode = 0xE06D7363;

static PVOID gVectoredHandler = nullptr;
static bool gFilterInstalled = false;
static LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;
static HMODULE gSlave = nullptr;
static char gSlaveName[Utf8Room(MAX_PATH)];

static SRWLOCK gCapLock = SRWLOCK_INIT;
static DWORD gCapSecond = 0;
static unsigned int gLinesThisSecond = 0;
static unsigned int gLeftOut = 0;

// The fault the vectored handler logged last, so that the last-chance
// filter does not log a slave's fault a second time: its code, address and
// thread (a record's own address is on the stack and comes again).
struct LoggedFault {
    DWORD code;
    const void *address;
    DWORD thread;
};
static SRWLOCK gLastLoggedLock = SRWLOCK_INIT;
static LoggedFault gLastLogged = {};
// The thread that is writing a fault line: a fault while doing so is not
// logged again.
static std::atomic<DWORD> gLoggingThread { 0 };

struct FaultName {
    DWORD code;
    const char *name;
};

static const FaultName FaultNames[] = {
    { EXCEPTION_ACCESS_VIOLATION, "access violation" },
    { EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded" },
    { EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data" },
    { EXCEPTION_FLT_DENORMAL_OPERAND, "floating-point denormal operand" },
    { EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point divide by zero" },
    { EXCEPTION_FLT_INEXACT_RESULT, "floating-point inexact result" },
    { EXCEPTION_FLT_INVALID_OPERATION, "floating-point invalid operation" },
    { EXCEPTION_FLT_OVERFLOW, "floating-point overflow" },
    { EXCEPTION_FLT_STACK_CHECK, "floating-point stack check" },
    { EXCEPTION_FLT_UNDERFLOW, "floating-point underflow" },
    { EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction" },
    { EXCEPTION_IN_PAGE_ERROR, "in-page error" },
    { EXCEPTION_INT_DIVIDE_BY_ZERO, "integer divide by zero" },
    { EXCEPTION_INT_OVERFLOW, "integer overflow" },
    { EXCEPTION_INVALID_DISPOSITION, "invalid disposition" },
    { EXCEPTION_NONCONTINUABLE_EXCEPTION, "noncontinuable exception" },
    { EXCEPTION_PRIV_INSTRUCTION, "privileged instruction" },
    { EXCEPTION_STACK_OVERFLOW, "stack overflow" },
    { EXCEPTION_INVALID_HANDLE, "invalid handle" },
    { 0xC0000374, "heap corruption" },
    { 0xC0000409, "stack buffer overrun" },
};

// Error-class exceptions (the two top bits set) are faults, and misaligned
// data, which the platform files as a warning; a C++ exception is not.
static bool IsFault(DWORD code)
{
    if (code == CppExceptionCode)
        return false;
    return (code & 0xC0000000) == 0xC0000000 || code == EXCEPTION_DATATYPE_MISALIGNMENT;
}

static const char *FaultNameOf(DWORD code)
{
    for (const FaultName &fault : FaultNames) {
        if (fault.code == code)
            return fault.name;
    }
    return "fault";
}

bool DescribeFault(const EXCEPTION_RECORD *record, const char *module, unsigned long offset,
                   DWORD thread, char *line, size_t lineSize)
{
    if (!IsFault(record->ExceptionCode))
        return false;
    char where[Utf8Room(MAX_PATH) + 32];
    if (module)
        snprintf(where, sizeof where, "%s+0x%lx", module, offset);
    else
        snprintf(where, sizeof where, "0x%08lx", (unsigned long)(uintptr_t)record->ExceptionAddress);
    int length = snprintf(line, lineSize, "exception 0x%08lX (%s) at %s, thread %lu",
                          (unsigned long)record->ExceptionCode, FaultNameOf(record->ExceptionCode),
                          where, (unsigned long)thread);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
        length > 0 && (size_t)length < lineSize) {
        ULONG_PTR kind = record->ExceptionInformation[0];
        const char *access = kind == 0 ? "reading" : kind == 1 ? "writing" : "executing";
        snprintf(line + length, lineSize - (size_t)length, ", %s 0x%08lx", access,
                 (unsigned long)record->ExceptionInformation[1]);
    }
    return true;
}

// The module whose image holds the address, or null.
static HMODULE ModuleAt(const void *address)
{
    MEMORY_BASIC_INFORMATION region;
    memset(&region, 0, sizeof region);
    if (!VirtualQuery(address, &region, sizeof region) || region.Type != MEM_IMAGE)
        return nullptr;
    return (HMODULE)region.AllocationBase;
}

static void NoteLogged(const EXCEPTION_RECORD *record, DWORD thread)
{
    AcquireSRWLockExclusive(&gLastLoggedLock);
    gLastLogged = { record->ExceptionCode, record->ExceptionAddress, thread };
    ReleaseSRWLockExclusive(&gLastLoggedLock);
}

static bool LoggedAlready(const EXCEPTION_RECORD *record, DWORD thread)
{
    AcquireSRWLockExclusive(&gLastLoggedLock);
    bool logged = gLastLogged.code == record->ExceptionCode &&
                  gLastLogged.address == record->ExceptionAddress && gLastLogged.thread == thread;
    ReleaseSRWLockExclusive(&gLastLoggedLock);
    return logged;
}

// True when the cap lets one more line through this second; a fault that
// ends the process always passes.  A new second first tells how many the
// last one left out.
static bool PassesCap(bool always, unsigned int *leftOutBefore)
{
    DWORD second = GetTickCount() / 1000;
    AcquireSRWLockExclusive(&gCapLock);
    *leftOutBefore = 0;
    if (second != gCapSecond) {
        gCapSecond = second;
        gLinesThisSecond = 0;
        *leftOutBefore = gLeftOut;
        gLeftOut = 0;
    }
    bool passes = always || gLinesThisSecond < MaxFaultLinesPerSecond;
    if (passes)
        gLinesThisSecond++;
    else
        gLeftOut++;
    if (always) {
        *leftOutBefore += gLeftOut;
        gLeftOut = 0;
    }
    ReleaseSRWLockExclusive(&gCapLock);
    return passes;
}

static void LogLeftOut(unsigned int leftOut)
{
    if (!leftOut)
        return;
    char line[96];
    snprintf(line, sizeof line, "(%u more exceptions were not logged: at most %u lines a second)",
             leftOut, MaxFaultLinesPerSecond);
    AddLogLine(line);
}

// Writes the fault's line; true when it did.  `last` is the last-chance
// filter's: the process is about to end, so the line passes the cap.
static bool LogFault(const EXCEPTION_RECORD *record, HMODULE module, const char *moduleName, bool last)
{
    DWORD thread = GetCurrentThreadId();
    if (gLoggingThread.load() == thread || LineSinkLockedByThisThread())
        return false;
    // Another thread writing its fault line holds this one for as long as
    // that takes: a few microseconds.
    for (;;) {
        DWORD none = 0;
        if (gLoggingThread.compare_exchange_weak(none, thread))
            break;
        Sleep(0);
    }
    unsigned int leftOut = 0;
    bool written = false;
    if (PassesCap(last, &leftOut)) {
        LogLeftOut(leftOut);
        char line[FaultLineSize];
        unsigned long offset =
            module ? (unsigned long)((const char *)record->ExceptionAddress - (const char *)module) : 0;
        if (DescribeFault(record, moduleName, offset, thread, line, sizeof line))
            written = AddLogLine(line) != 0;
    }
    gLoggingThread.store(0);
    return written;
}

static LONG CALLBACK OnFirstChance(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (gSlave && IsFault(record->ExceptionCode) && ModuleAt(record->ExceptionAddress) == gSlave) {
        if (LogFault(record, gSlave, gSlaveName, false))
            NoteLogged(record, GetCurrentThreadId());
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

static LONG WINAPI OnLastChance(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (IsFault(record->ExceptionCode) && !LoggedAlready(record, GetCurrentThreadId())) {
        HMODULE module = ModuleAt(record->ExceptionAddress);
        wchar_t widePath[MAX_PATH] = L"";
        char path[Utf8Room(MAX_PATH)] = "";
        const char *name = nullptr;
        if (module && GetModuleFileNameW(module, widePath, MAX_PATH)) {
            WideToUtf8(widePath, MAX_PATH, path, sizeof path);
            const char *slash = strrchr(path, '\\');
            name = slash ? slash + 1 : path;
        }
        LogFault(record, name ? module : nullptr, name, true);
    }
    return gPreviousFilter ? gPreviousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void InstallFaultLines(HMODULE slave, const char *slaveFileName)
{
    RemoveFaultHandlers();
    gSlave = slave;
    snprintf(gSlaveName, sizeof gSlaveName, "%s", slaveFileName);
    gVectoredHandler = AddVectoredExceptionHandler(1, OnFirstChance);
    gPreviousFilter = SetUnhandledExceptionFilter(OnLastChance);
    gFilterInstalled = true;
}

void RemoveFaultHandlers()
{
    if (gVectoredHandler)
        RemoveVectoredExceptionHandler(gVectoredHandler);
    gVectoredHandler = nullptr;
    if (gFilterInstalled) {
        // Put the earlier filter back, unless someone has put another one in
        // front of ours since: that one is left, as taking it out would
        // break its owner's chain.
        LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(gPreviousFilter);
        if (current != OnLastChance)
            SetUnhandledExceptionFilter(current);
    }
    gFilterInstalled = false;
    gPreviousFilter = nullptr;
    gSlave = nullptr;
}

void RemoveFaultLines()
{
    RemoveFaultHandlers();
    AcquireSRWLockExclusive(&gCapLock);
    unsigned int leftOut = gLeftOut;
    gLeftOut = 0;
    gLinesThisSecond = 0;
    ReleaseSRWLockExclusive(&gCapLock);
    LogLeftOut(leftOut);
}
