// The line sink: AddLogLine, through which every line of the log goes, from
// any thread, and what the owner of the list needs from it.  The sink knows
// no window of its own: whoever shows the lines opens the sink with a
// LineSinkOwner and takes the lines on its own thread.
#pragma once

#include "LinePrefix.h"

#include <windows.h>

#include <cstddef>

// Appends one line, behind the time of day; 1 when the line was taken for
// the list, 0 when the sink is closed (then nothing at all is done).  Any
// thread, the owner's too; never waits for the owner's thread, nor does
// the owner's list any work in it: the line waits in the one queue, behind
// every line queued before it, for the owner's next visit.  Its row is in
// the log file (when one is open) when this returns.
int AddLogLine(const char *text);

// A run of lines handed to the sink at once, as the lines of a call's
// record before its forward, or after it: they stand together in the
// list, behind one prefix form (the switches as they stood at the start),
// and reach the log file in one write.  Filled on the writer's stack.
const unsigned int MaxBatchLines = 16;
// The texts of a batch wait here until it is handed over, so that its
// lines take one allocation; a text longer than this takes one of its own.
const size_t BatchStageBytes = 1024;
struct LineBatch {
    bool taking;           // the sink was open at the start
    unsigned int count;
    unsigned int placed;   // lines[0, placed) are made; the others staged
    PrefixForm form;
    size_t room;           // for the prefix, ahead of each text
    char *lines[MaxBatchLines];
    size_t sizes[MaxBatchLines];     // of a staged line, its text's length
    size_t stagedAt[MaxBatchLines];
    size_t staged;                   // bytes of `stage` in use
    char stage[BatchStageBytes];
};
void StartLineBatch(LineBatch *batch);
// Adds a copy of `text` (null is an empty line).  A full batch is handed
// over first.
void AddToLineBatch(LineBatch *batch, const char *text);
// Hands the lines over as AddLogLine does one, and empties the batch: 1
// when they were taken for the list, 0 when the sink is closed or there
// were none.
int AddLogLines(LineBatch *batch);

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

// `coming`: the lines written so far that are still to come to the list,
// these included (this delivery may stop at its budget and leave the rest
// for the next one).  They push out of the list all but the room it has
// left, so the owner may let those of its lines go at once.
typedef void (*ShowLinesFunction)(char *const *lines, unsigned int count, unsigned int coming);

struct LineSinkOwner {
    // Woken by wakeMessage (posted, or sent as a notification when the
    // thread's posted queue is full) when a line comes
    // while no wake-up is on its way and no visit of the owner is due.  The
    // owner then calls DeliverWaitingLines, now or at a time of its
    // choosing, and goes on visiting until EndOwnerVisits lets it stop.
    HWND window;
    UINT wakeMessage;
    // Puts composed lines (time prefix included), oldest first, into the
    // list; called on the owner's thread only, from DeliverWaitingLines.
    // The lines are freed by the sink when it returns.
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
// path `path`, as the list shows it, before AddLogLine (or AddLogLines)
// returns: in the system's hands, so that a crash of the process right
// after keeps it (LogFile.h).  The file first gets a row of its own that says when this run
// began (with its date: LogStartRow.h), which the list does not show.
// False when the file cannot be opened or that row not written: `message`
// then holds the line that tells the user which file and why (at most
// FileMessageSize bytes).
const size_t FileMessageSize = 2048;
bool OpenLineSinkFile(const wchar_t *path, char *message, size_t messageSize);
// The same for a UTF-8 path.
bool OpenLineSinkFile(const char *path, char *message, size_t messageSize);
// Lines go to the list only from now on.
void CloseLineSinkFile();

// True while the calling thread holds the sink's lock (which it holds
// also while it copies a row into the log file): a fault handler that
// would write a line must not, or it would wait for itself.
bool LineSinkLockedByThisThread();

// How long lines have waited with no wake-up sent and no delivery made;
// 0 when none wait.  Any thread, without the lock: for the owner to notice
// lines whose wake-up was lost or is starved.
DWORD WaitingLinesOverdueMs();

// True when lines wait for the owner.  Any thread, without the lock.
bool LinesAreWaiting();

// How long ago the newest line was written, from any thread, in
// microseconds.  Any thread, without the lock.
long long MicrosecondsSinceNewestLine();

enum DeliveryResult {
    NoLinesWaiting,   // nothing was waiting
    AllLinesShown,    // every line that waited as the delivery began was shown
    LinesLeft,        // the budget ran out with lines still waiting
};

// On the owner's thread, at a visit: hands the lines that wait now to
// ShowLines, in the order in which they reached the sink, for about
// `budgetMs` at most.  Lines that come meanwhile wait for the next visit.
DeliveryResult DeliverWaitingLines(DWORD budgetMs);

// While held (the owner's window is paused), lines only wait in the queue,
// within its bounds, the oldest going first when it is full: none is
// shown, DeliverWaitingLines shows
// nothing and the owner is not woken; the log file still gets every line
// at once.  Let go, the owner brings the waiting lines in at its next
// visit (it wakes itself).  On the owner's thread; a new sink starts
// unheld.
void HoldLineDelivery(bool held);

// How many lines the sink has taken since it opened (shown, waiting or
// let go): the owner counts the lines that came since a moment of its own.
unsigned long LinesTakenSoFar();

// The stamp of a line that ShowLines was handed: its prefix's form, its
// milliseconds and its thread's number, shown or not.
LineStamp StampOfLine(const char *line);

// The owner will visit again by itself (its timer): until EndOwnerVisits,
// writers do not wake it.  On the owner's thread.
void ExpectOwnerVisit();
// The owner is done: true when no line waits, and the next line wakes it;
// false when lines wait, and the owner must visit again.  On the owner's
// thread.
bool EndOwnerVisits();
