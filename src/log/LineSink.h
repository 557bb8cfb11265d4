// The line sink: AddLogLine, through which every line of the log goes, from
// any thread, and what the owner of the list needs from it.  The sink knows
// no window of its own: whoever shows the lines opens the sink with a
// LineSinkOwner and takes the lines on its own thread.
#pragma once

#include <windows.h>

// Appends one line, behind the time of day; 1 when the line was taken for
// the list, 0 when the sink is closed (then nothing at all is done).  Any
// thread; never waits for the owner's thread.
int AddLogLine(const char *text);

// AddLogLine for a fault handler that may have little stack left (a stack
// overflow): the line is stamped, written to the log file and queued, but
// not shown at once nor the owner woken, which takes deep calls; the owner
// fetches it as a line that waited too long (WaitingLinesOverdueMs).
int AddLogLineWithLittleStack(const char *text);

// The most lines that wait for the owner at once.  The list shows no more
// than this many, so when more wait the oldest could never be seen and is
// let go.
const unsigned int MaxWaitingLines = 10000;
// The most bytes of text that wait at once.
const size_t MaxWaitingBytes = 16 * 1024 * 1024;

// `replaceAll`: these lines begin a run of at least MaxWaitingLines lines,
// which push out every line the list holds now.
typedef void (*ShowLinesFunction)(char *const *lines, unsigned int count, bool replaceAll);

struct LineSinkOwner {
    // Woken by wakeMessage (posted, or sent as a notification when the
    // thread's posted queue is full) whenever lines from other threads wait
    // and no wake-up is on its way.  The owner then calls
    // DeliverWaitingLines.
    HWND window;
    UINT wakeMessage;
    // Puts composed lines (time prefix included), oldest first, into the
    // list; called on the owner's thread only, from DeliverWaitingLines or
    // from AddLogLine on that thread.  The lines are freed by the sink when
    // it returns.
    ShowLinesFunction ShowLines;
};

// Lines are taken from now on.  Called on the owner's thread, which becomes
// the one that shows them.
void OpenLineSink(const LineSinkOwner &owner);
// No line is taken from now on; lines still waiting are dropped, and the
// log file, if one is open, is closed.
void CloseLineSink();

// Closes the sink and gives back all its memory: for the module's unload,
// when no thread writes lines any more.
void EndLineSink();

// Every line taken from now on is also appended to the file at the full
// path `path`, as the list shows it, before AddLogLine returns.  False
// when the file cannot be opened: `message` then holds the line that
// tells the user which file and why (at most FileMessageSize bytes).
const size_t FileMessageSize = 640;
bool OpenLineSinkFile(const char *path, char *message, size_t messageSize);
// Lines go to the list only from now on.
void CloseLineSinkFile();

// True while the calling thread holds the sink's lock: a fault handler
// that would write a line must not, or it would wait for itself.
bool LineSinkLockedByThisThread();

// How long lines have waited with no wake-up sent and no delivery made;
// 0 when none wait.  Any thread, without the lock: for the owner to notice
// lines whose wake-up was lost or is starved.
DWORD WaitingLinesOverdueMs();

enum DeliveryResult {
    NoLinesWaiting,   // nothing was waiting
    AllLinesShown,    // every waiting line was shown
    LinesLeft,        // the budget ran out with lines still waiting
};

// On the owner's thread, when woken or when it looks again: hands the
// waiting lines to ShowLines, in the order in which they reached the sink,
// for about `budgetMs` at most.  After LinesLeft the owner must resume
// soon, as no wake-up comes for those lines.  After AllLinesShown with
// `lookAgainSoon`, too: writers then count on the owner to look again
// (its timer) instead of waking it for every line, which under Wine costs
// a writer tens of microseconds; the owner looks until it finds
// NoLinesWaiting.
DeliveryResult DeliverWaitingLines(DWORD budgetMs, bool lookAgainSoon);
