// Calls inside calls.  With "Show nesting" on, a record written on a thread
// while that thread is inside a relayed call whose record was written (the
// slave's Output::Close inside Input::Stop, its IPC queries inside Init)
// stands indented by two blanks a level under that call, and the record of
// a call that returns nothing, which closes before the call runs, gets a
// line "   (returned)" once the call came back, when something was written
// inside it.  Off, every record is exactly as it is without nesting.
//
// Each thread's open levels live in a small table of this file, claimed by
// the thread when it enters its first level and given back when it leaves
// its last: nothing is taken from the system, so nothing is left behind at
// unload.  A relay learns whether it may have a level to leave from
// the start of its record: a call that returns nothing keeps its answer
// for after the forward, and the end of a call with a result tests
// gCallEndsDue (LogSwitches.h) in place of its switch, which counts the
// levels too.  So a call whose switch is off tests no more than before, and
// one whose switch went off while it ran still leaves its level.
//
// The indentation is part of a line's text: the window and the log file
// get the same line, in the form the switch gave it when it was written.
#pragma once

#include "CallTable.h"
#include "LineSink.h"

#include <atomic>

// The switch, off until the settings are loaded; written on the window's
// thread, read by every writer.
extern std::atomic<bool> gShowNesting;

inline bool NestingShown()
{
    return gShowNesting.load(std::memory_order_relaxed);
}

inline void ShowNesting(bool on)
{
    gShowNesting.store(on, std::memory_order_relaxed);
}

// The settings menu's item, after the prefix switches, and the profile key,
// after the Message group's.
const int ShowNestingCommand = 109;
inline constexpr const char *ShowNestingCaption = "Show nesting";
inline constexpr const char *ShowNestingKey = "bShowNesting";

// How many levels of each call are open, over all threads.
extern std::atomic<int> gOpenCallLevels[CallCount];

inline bool CallLevelsOpen(CallId call)
{
    return gOpenCallLevels[call].load(std::memory_order_relaxed) != 0;
}

// The most levels a thread keeps; a call entered deeper gets no level (its
// records stand at the deepest indentation).
const int MaxCallLevels = 16;

// The blanks before each line of a record (or a half of one) that starts
// now on this thread: two a level open, none while the switch is off.  The
// innermost level open then has something written inside it.
int RecordIndent();

// This thread is inside `call` from now on: after the record's lines
// before the forward are written.  `returnsNothing`: the call's record
// closes before the forward and gets "   (returned)".  False, and nothing
// done, while the switch is off (or the thread has no room for a level).
bool EnterCallLevel(CallId call, bool returnsNothing);

// The call came back: its level and any left open inside it (a call
// unwound by a fault handler) are left.  True when "   (returned)" is due:
// the call returns nothing, something was written inside it and the switch
// is on.
bool LeaveCallLevel(CallId call);

// A record's half as the sink takes it (LineBatch), each line behind the
// record's indentation.
struct RecordLines {
    LineBatch batch;
    int indent;
};
void StartRecordLines(RecordLines *lines);
void AddRecordLine(RecordLines *lines, const char *text);
int HandOverRecordLines(RecordLines *lines);
