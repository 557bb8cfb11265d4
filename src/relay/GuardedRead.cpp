// A read is a plain copy of one page at most, made with a way back: a
// vectored handler that sees an access violation on a thread while it is
// inside such a copy jumps back to the copy's start, which then says the
// page could not be read.  The copy runs the relay's own code only, with
// nothing to undo, so leaving it from the handler loses nothing.
// (ReadProcessMemory never faults either, but under Wine each call crosses
// into the server: 40 to 120 microseconds measured, where a record's line
// costs a third of one.)
#include "GuardedRead.h"

#include <windows.h>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstring>

const char UnreadableMark[] = " (cut: the memory after it cannot be read)";

namespace {

// Pages are 4 KB on every system the plug-in runs on; a larger page only
// makes a read take two copies where one would do.
const uintptr_t PageSize = 4096;
const uintptr_t LowestReadableAddress = 0x10000;
// How much of a text is copied before its terminator is looked for.
const size_t TextPiece = 256;

// The threads inside a copy, each with its way back.  A thread that finds
// every slot taken reads through the system instead.
const int CopySlots = 64;
struct CopySlot {
    std::atomic<DWORD> thread;
    // Volatile, so that the compiler keeps it set around the copy's reads,
    // which the handler may leave by it.
    jmp_buf *volatile back;
};
CopySlot gCopies[CopySlots];

SRWLOCK gHandlerLock = SRWLOCK_INIT;
std::atomic<PVOID> gHandler { nullptr };

LONG CALLBACK OnFaultInACopy(EXCEPTION_POINTERS *info)
{
    DWORD code = info->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_ACCESS_VIOLATION && code != STATUS_GUARD_PAGE_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    DWORD thread = GetCurrentThreadId();
    for (CopySlot &slot : gCopies) {
        if (slot.thread.load() == thread && slot.back)
            longjmp(*slot.back, 1);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void InstallHandler()
{
    if (gHandler.load())
        return;
    AcquireSRWLockExclusive(&gHandlerLock);
    if (!gHandler.load())
        gHandler.store(AddVectoredExceptionHandler(1, OnFaultInACopy));
    ReleaseSRWLockExclusive(&gHandlerLock);
}

int ClaimSlot(DWORD thread)
{
    for (int i = 0; i < CopySlots; i++) {
        DWORD none = 0;
        if (gCopies[i].thread.compare_exchange_strong(none, thread))
            return i;
    }
    return -1;
}

// An address above the highest one a program may use (a number such as -1
// where a pointer was expected) is not read either: no fault to catch.
bool OutsideProgramMemory(uintptr_t address)
{
    static uintptr_t highest = 0;
    if (!highest) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        highest = (uintptr_t)system.lpMaximumApplicationAddress;
    }
    return address < LowestReadableAddress || address > highest;
}

size_t BytesToPageEnd(uintptr_t address)
{
    return (size_t)(PageSize - (address & (PageSize - 1)));
}

// Kept out of line, so that nothing of the caller's lives in the frame
// that the way back leaves.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
bool CopyWithAWayBack(CopySlot &slot, void *to, const void *from, size_t size)
{
    jmp_buf back;
    if (setjmp(back) != 0) {
        slot.back = nullptr;
        return false;
    }
    slot.back = &back;
    const volatile char *source = (const volatile char *)from;
    char *target = (char *)to;
    for (size_t i = 0; i < size; i++)
        target[i] = source[i];
    slot.back = nullptr;
    return true;
}

bool CopyPagePart(void *to, uintptr_t from, size_t size)
{
    InstallHandler();
    DWORD thread = GetCurrentThreadId();
    int claimed = ClaimSlot(thread);
    if (claimed < 0) {
        SIZE_T copied = 0;
        return ReadProcessMemory(GetCurrentProcess(), (const void *)from, to, size, &copied) &&
               copied == size;
    }
    CopySlot &slot = gCopies[claimed];
    bool copied = CopyWithAWayBack(slot, to, (const void *)from, size);
    slot.thread.store(0);
    return copied;
}

} // namespace

void EndGuardedReads()
{
    PVOID handler = gHandler.exchange(nullptr);
    if (handler)
        RemoveVectoredExceptionHandler(handler);
}

size_t CopyReadable(void *to, const void *from, size_t size)
{
    uintptr_t at = (uintptr_t)from;
    if (OutsideProgramMemory(at))
        return 0;
    size_t copied = 0;
    while (copied < size) {
        size_t part = BytesToPageEnd(at + copied);
        if (part > size - copied)
            part = size - copied;
        if (!CopyPagePart((char *)to + copied, at + copied, part))
            break;
        copied += part;
    }
    return copied;
}

size_t CopyReadableText(const void *text, size_t unit, size_t most, void *copy, bool *cut)
{
    uintptr_t at = (uintptr_t)text;
    char *to = (char *)copy;
    size_t bytes = most * unit;
    size_t copied = 0;
    size_t length = 0;
    *cut = false;
    if (OutsideProgramMemory(at))
        *cut = true;
    while (!*cut && length < most) {
        // A piece at a time, so that a short text costs a short copy.
        size_t part = BytesToPageEnd(at + copied);
        if (part > TextPiece)
            part = TextPiece;
        if (part > bytes - copied)
            part = bytes - copied;
        if (part == 0 || !CopyPagePart(to + copied, at + copied, part)) {
            *cut = true;
            break;
        }
        copied += part;
        bool ended = false;
        for (; length < copied / unit; length++) {
            const char *character = to + length * unit;
            if (unit == 1 ? character[0] == 0 : (character[0] == 0 && character[1] == 0)) {
                ended = true;
                break;
            }
        }
        if (ended)
            break;
    }
    memset(to + length * unit, 0, unit);
    return length;
}
