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
// a full second says how many were left out.  The fault that ends the
// process passes the cap: its line is the one the user needs most.
//
// The handlers may run on a stack that has all but run out (a stack
// overflow, which is raised on the thread's own stack with a page or two
// left).  So a fault's line is put together without the C runtime's
// formatting, in a buffer of its own, and a stack overflow's line goes to
// the log (and its file) by the sink's shortest path.
//
// The last-chance filter is a link in the process's chain of filters:
// whoever put one in before us is called behind ours.  A copy of the relay
// that goes takes its filter out when it is still the first in the chain;
// when someone has put a filter in front of ours since (another copy of
// the relay, the player), that one calls ours, and taking ours out would
// leave it calling into an image that is no longer mapped.  The module
// then stays loaded for the rest of the process (it pins itself), and its
// filter only passes each fault on to the one behind it.
#include "FaultLines.h"

#include "FaultDescription.h"
#include "LineSink.h"
#include "TextEncoding.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

const unsigned int MaxFaultLinesPerSecond = 20;
const size_t FaultLineSize = 512;

static PVOID gVectoredHandler = nullptr;
// True while OnLastChance is in the process's chain of filters, with
// gPreviousFilter behind it.
static bool gFilterChained = false;
static LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;
// True from InstallFaultLines to the removal: the handlers write lines.
static std::atomic<bool> gWritingLines { false };
static HMODULE gSlave = nullptr;
static char gSlaveName[Utf8Room(MAX_PATH)];

static SRWLOCK gCapLock = SRWLOCK_INIT;
static DWORD gCapSecond = 0;
static unsigned int gLinesThisSecond = 0;
static unsigned int gLeftOut = 0;

// What the first-chance handler did with the last fault in the slave that
// it saw on a thread, so that the last-chance filter neither writes that
// fault's line again nor takes it for another: the fault that ends the
// process is seen by both, a fault that was handled only by the first.
// Each new fault on the thread replaces the note; threads share a slot
// when their numbers meet, and a lost note costs at most a second line
// for one fault, never a missing one.
enum FirstChanceOutcome { NotWritten, Written, LeftOutByCap };
struct SeenFault {
    DWORD thread;
    DWORD code;
    const void *address;
    FirstChanceOutcome outcome;
};
const unsigned int SeenFaultSlots = 64;
static SRWLOCK gSeenLock = SRWLOCK_INIT;
static SeenFault gSeenFaults[SeenFaultSlots];

// The thread that is writing a fault line: a fault while doing so is not
// logged again.  It alone uses the buffers below.
static std::atomic<DWORD> gLoggingThread { 0 };
static char gFaultLine[FaultLineSize];
static wchar_t gWideModulePath[MAX_PATH];
static char gModulePath[Utf8Room(MAX_PATH)];

static SeenFault &SeenFaultSlot(DWORD thread)
{
    return gSeenFaults[(thread / 4) % SeenFaultSlots];
}

static void NoteSeen(const EXCEPTION_RECORD *record, DWORD thread, FirstChanceOutcome outcome)
{
    AcquireSRWLockExclusive(&gSeenLock);
    SeenFaultSlot(thread) = { thread, record->ExceptionCode, record->ExceptionAddress, outcome };
    ReleaseSRWLockExclusive(&gSeenLock);
}

// What the first-chance handler did with this very fault: NotWritten when
// it did not see it (a fault outside the slave) or could not write it.
static FirstChanceOutcome FirstChanceOutcomeOf(const EXCEPTION_RECORD *record, DWORD thread)
{
    AcquireSRWLockExclusive(&gSeenLock);
    const SeenFault &seen = SeenFaultSlot(thread);
    bool same = seen.thread == thread && seen.code == record->ExceptionCode &&
                seen.address == record->ExceptionAddress;
    FirstChanceOutcome outcome = same ? seen.outcome : NotWritten;
    ReleaseSRWLockExclusive(&gSeenLock);
    return outcome;
}

// True when the cap lets one more line through this second; a fault that
// ends the process always passes.  A new second first tells how many the
// last one left out, and so does a fault that ends the process; one that
// the cap had counted as left out already (`counted`) is written now and
// is not among them.
static bool PassesCap(bool always, bool counted, unsigned int *leftOutBefore)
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
        if (counted && *leftOutBefore)
            (*leftOutBefore)--;
    }
    ReleaseSRWLockExclusive(&gCapLock);
    return passes;
}

static void DescribeLeftOut(unsigned int leftOut, char *line, size_t lineSize)
{
    LineBuilder builder = StartLine(line, lineSize);
    Put(builder, "(");
    PutNumber(builder, leftOut, 10, 1, false);
    Put(builder, " more exceptions were not logged: at most ");
    PutNumber(builder, MaxFaultLinesPerSecond, 10, 1, false);
    Put(builder, " lines a second)");
}

// A stack overflow leaves its handlers a page or two: its lines take the
// sink's shortest path.
static int WriteFaultLine(const char *line, bool littleStack)
{
    return littleStack ? AddLogLineWithLittleStack(line) : AddLogLine(line);
}

// The file name part of the module's path, in gModulePath; null when
// there is none.  Under gLoggingThread.
static const char *ModuleFileName(HMODULE module)
{
    if (!module || !GetModuleFileNameW(module, gWideModulePath, MAX_PATH))
        return nullptr;
    gWideModulePath[MAX_PATH - 1] = L'\0';
    WideToUtf8(gWideModulePath, MAX_PATH, gModulePath, sizeof gModulePath);
    const char *name = gModulePath;
    for (const char *at = gModulePath; *at; at++) {
        if (*at == '\\' || *at == '/')
            name = at + 1;
    }
    return name;
}

// Writes the fault's line, for the first-chance handler (`last` false,
// `module` the slave) or for the last-chance filter (`last`: the process
// is about to end, so the line passes the cap; `module` null, looked up
// here).  Says what became of the line.
static FirstChanceOutcome LogFault(const EXCEPTION_RECORD *record, bool last, bool counted)
{
    DWORD thread = GetCurrentThreadId();
    if (gLoggingThread.load() == thread || LineSinkLockedByThisThread())
        return NotWritten;
    // Another thread writing its fault line holds this one for as long as
    // that takes: a few microseconds.
    for (;;) {
        DWORD none = 0;
        if (gLoggingThread.compare_exchange_weak(none, thread))
            break;
        Sleep(0);
    }
    bool littleStack = record->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
    FirstChanceOutcome outcome = LeftOutByCap;
    unsigned int leftOut = 0;
    if (PassesCap(last, counted, &leftOut)) {
        if (leftOut) {
            DescribeLeftOut(leftOut, gFaultLine, sizeof gFaultLine);
            WriteFaultLine(gFaultLine, littleStack);
        }
        HMODULE module = last ? ModuleHoldingAddress(record->ExceptionAddress) : gSlave;
        const char *name = last ? ModuleFileName(module) : gSlaveName;
        unsigned long offset =
            name ? (unsigned long)((const char *)record->ExceptionAddress - (const char *)module) : 0;
        outcome = NotWritten;
        if (DescribeFault(record, name, offset, thread, gFaultLine, sizeof gFaultLine) &&
            WriteFaultLine(gFaultLine, littleStack))
            outcome = Written;
    }
    gLoggingThread.store(0);
    return outcome;
}

static LONG CALLBACK OnFirstChance(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (gWritingLines.load() && gSlave && IsFault(record->ExceptionCode) &&
        ModuleHoldingAddress(record->ExceptionAddress) == gSlave) {
        DWORD thread = GetCurrentThreadId();
        NoteSeen(record, thread, LogFault(record, false, false));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

static LONG WINAPI OnLastChance(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (gWritingLines.load() && IsFault(record->ExceptionCode)) {
        FirstChanceOutcome seen = FirstChanceOutcomeOf(record, GetCurrentThreadId());
        if (seen != Written)
            LogFault(record, true, seen == LeftOutByCap);
    }
    LPTOP_LEVEL_EXCEPTION_FILTER previous = gPreviousFilter;
    return previous ? previous(info) : EXCEPTION_CONTINUE_SEARCH;
}

void InstallFaultLines(HMODULE slave, const char *slaveFileName)
{
    gWritingLines.store(false);
    if (gVectoredHandler)
        RemoveVectoredExceptionHandler(gVectoredHandler);
    gVectoredHandler = nullptr;
    gSlave = slave;
    snprintf(gSlaveName, sizeof gSlaveName, "%s", slaveFileName);
    AcquireSRWLockExclusive(&gSeenLock);
    memset(gSeenFaults, 0, sizeof gSeenFaults);
    ReleaseSRWLockExclusive(&gSeenLock);
    gVectoredHandler = AddVectoredExceptionHandler(1, OnFirstChance);
    // A copy that stayed loaded because it could not leave the chain is
    // still in it: its filter goes on from where it stands.
    if (!gFilterChained) {
        LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(OnLastChance);
        gPreviousFilter = previous != OnLastChance ? previous : nullptr;
        gFilterChained = true;
    }
    gWritingLines.store(true);
}

// This module stays loaded until the process ends: a filter in front of
// ours calls ours.
static void KeepModuleLoaded()
{
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCSTR)(void *)OnLastChance, &self);
}

// Takes the filter out of the chain if it is still the first in it; else
// it stays, passing faults on, and the module with it.  While the module
// is being unloaded it can no longer be kept: the filter is then taken out
// only if it is first (see FaultLines.h).
static void LeaveFilterChain(bool unloading)
{
    if (!gFilterChained)
        return;
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(gPreviousFilter);
    if (current == OnLastChance) {
        gFilterChained = false;
        gPreviousFilter = nullptr;
        return;
    }
    SetUnhandledExceptionFilter(current);
    if (!unloading)
        KeepModuleLoaded();
}

static void RemoveHandlers(bool unloading)
{
    gWritingLines.store(false);
    if (gVectoredHandler)
        RemoveVectoredExceptionHandler(gVectoredHandler);
    gVectoredHandler = nullptr;
    LeaveFilterChain(unloading);
    gSlave = nullptr;
}

void RemoveFaultHandlers()
{
    RemoveHandlers(true);
}

void RemoveFaultLines()
{
    RemoveHandlers(false);
    AcquireSRWLockExclusive(&gCapLock);
    unsigned int leftOut = gLeftOut;
    gLeftOut = 0;
    gLinesThisSecond = 0;
    ReleaseSRWLockExclusive(&gCapLock);
    if (leftOut) {
        char line[128];
        DescribeLeftOut(leftOut, line, sizeof line);
        AddLogLine(line);
    }
}
