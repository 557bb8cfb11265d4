// The prefix switches and the thread numbers.
//
// A thread is known by its id.  The numbers of the most recent
// MarkedThreads threads are kept, in a ring: a player starts a decoding
// thread for every track, and the oldest of them have ended long ago.  A
// thread whose number has gone from the ring, or a new thread that the
// system gave an ended thread's id, is taken for that id's holder, or gets
// the next number; either way the marks of one run of lines stay apart.
#include "LinePrefix.h"

#include <cstring>

const PrefixSwitchDescription PrefixSwitches[PrefixSwitchCount] = {
    { "Show thread", "bShowThread", 101 },
    { "Show milliseconds", "bShowMilliseconds", 102 },
};

std::atomic<bool> gPrefixSwitchesOn[PrefixSwitchCount];

int PrefixSwitchForCommand(int command)
{
    for (int which = 0; which < PrefixSwitchCount; which++) {
        if (PrefixSwitches[which].command == command)
            return which;
    }
    return -1;
}

const unsigned int MarkedThreads = 64;

// Under the sink's lock.
static DWORD gMarkedThread[MarkedThreads];
static unsigned long gThreadNumber[MarkedThreads];
static unsigned int gMarkedCount = 0;
static unsigned int gNextSlot = 0;
static unsigned long gLastNumber = 0;
static unsigned int gLastFound = 0;

void ForgetThreadMarks()
{
    gMarkedCount = 0;
    gNextSlot = 0;
    gLastNumber = 0;
    gLastFound = 0;
}

static unsigned long NumberOfThread(DWORD thread)
{
    // A record's lines mostly come from one thread: the last one found is
    // looked at first, then the others from the newest back.
    if (gMarkedCount && gMarkedThread[gLastFound] == thread)
        return gThreadNumber[gLastFound];
    for (unsigned int n = 1; n <= gMarkedCount; n++) {
        unsigned int i = (gNextSlot + MarkedThreads - n) % MarkedThreads;
        if (gMarkedThread[i] == thread) {
            gLastFound = i;
            return gThreadNumber[i];
        }
    }
    gLastFound = gNextSlot;
    gMarkedThread[gNextSlot] = thread;
    gThreadNumber[gNextSlot] = ++gLastNumber;
    gNextSlot = (gNextSlot + 1) % MarkedThreads;
    if (gMarkedCount < MarkedThreads)
        gMarkedCount++;
    return gLastNumber;
}

unsigned long ThreadNumber(DWORD thread, DWORD mainThread)
{
    return thread == mainThread ? 0 : NumberOfThread(thread);
}

size_t WriteThreadMark(unsigned long number, char *mark)
{
    if (number == 0) {
        memcpy(mark, "main", 4);
        return 4;
    }
    // The digits by hand: the C runtime's formatting would cost every
    // line some of the time the sink's lock is held.
    char digits[10];
    size_t count = 0;
    for (; number && count < sizeof digits; number /= 10)
        digits[count++] = (char)('0' + number % 10);
    mark[0] = 'T';
    for (size_t i = 0; i < count; i++)
        mark[1 + i] = digits[count - 1 - i];
    return 1 + count;
}

size_t FormatPrefix(const char *clock, const LineStamp &stamp, PrefixForm form, char *prefix)
{
    size_t length = 8;
    memcpy(prefix, clock, length);
    if (form.milliseconds) {
        unsigned int ms = stamp.milliseconds % 1000;
        prefix[length++] = '.';
        prefix[length++] = (char)('0' + ms / 100);
        prefix[length++] = (char)('0' + ms / 10 % 10);
        prefix[length++] = (char)('0' + ms % 10);
    }
    memcpy(prefix + length, "   ", 3);
    length += 3;
    if (form.thread) {
        // At least as wide as "main", so that the text starts at the same
        // place on every line (up to T999).
        size_t mark = WriteThreadMark(stamp.thread, prefix + length);
        for (; mark < MarkWidth; mark++)
            prefix[length + mark] = ' ';
        length += mark;
        memcpy(prefix + length, "   ", 3);
        length += 3;
    }
    return length;
}

size_t PrefixLengthOf(const LineStamp &stamp, PrefixForm form)
{
    char prefix[MaxPrefixLength];
    return FormatPrefix("00:00:00", stamp, form, prefix);
}
