// The one log window that the benchmarks share, opened on the program's
// main thread, and the message handling around it.  The window lives for
// the whole run: the sink's line count is never reset, so a second window
// in the same process would start with a count that does not match it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Opens the log window hidden and fills it to the 10,000-line cap, so that
// every later line also deletes the oldest one.  False when it could not
// be created.
bool OpenBenchLog();
void ShowBenchLog(bool visible);
void CloseBenchLog();

// The newest log line, without its time prefix.
std::string NewestLogText();

// True for the two messages that make the window's thread drain lines.
bool IsDrainMessage(const MSG &message);

// Handles this thread's messages until `milliseconds` have passed.
void PumpFor(DWORD milliseconds);
// Waits until every line written so far by other threads is in the list:
// a marker line from a new thread goes behind all of them.  False when it
// took more than `milliseconds`.
bool SettleLog(DWORD milliseconds);

// Handles messages until the threads have all ended, timing each drain:
// the ticks of every drain dispatch are added to `drainTicks` if given.
void PumpUntilEnded(const std::vector<HANDLE> &threads, std::vector<double> *drainTicks);

// Puts a watching procedure in front of the log window's own, from the
// outside, as any program may: it counts the lines that went into the list
// (LB_INSERTSTRING that succeeded), notes whether the list's painting is
// held (the last WM_SETREDRAW) and counts the times it was let go, each a
// catch-up of the screen.  Off puts the window's procedure back.
void WatchLogWindow(bool on);
unsigned long LogLinesInserted();
bool LogPaintingHeld();
unsigned long LogPaintingReleases();

// Starts a thread; the handle is closed by EndThreads.
HANDLE StartThread(DWORD(WINAPI *function)(void *), void *context);
void EndThreads(std::vector<HANDLE> &threads);
