// What stands before the text of a log line besides the time of day: two
// switches, off by default, that the settings menu flips and the settings
// keep.  One gives the time its milliseconds ("12:00:01.234"), the other
// puts the writing thread after the time: "main" for the thread that owns
// the log window, "T1", "T2", ... for the others, numbered in the order in
// which they first wrote a line while the switch was on.
//
// With both off a line is exactly "HH:MM:SS   " and its text.  The line
// sink reads both switches once a line (once for the lines it takes at
// once, a half of a call's record), before it composes them, so a switch
// flipped meanwhile changes the next line, never half of one.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

enum PrefixSwitch { PrefixThread, PrefixMilliseconds, PrefixSwitchCount };

struct PrefixSwitchDescription {
    const char *caption;   // the settings menu's item
    const char *key;       // the profile key, after the placement's
    int command;           // the settings menu's command
};

extern const PrefixSwitchDescription PrefixSwitches[PrefixSwitchCount];

// Off until the settings are loaded; written on the window's thread,
// read by every writer.
extern std::atomic<bool> gPrefixSwitchesOn[PrefixSwitchCount];

inline bool PrefixSwitchOn(PrefixSwitch which)
{
    return gPrefixSwitchesOn[which].load(std::memory_order_relaxed);
}

inline void SetPrefixSwitch(PrefixSwitch which, bool on)
{
    gPrefixSwitchesOn[which].store(on, std::memory_order_relaxed);
}

// The switch behind a settings-menu command, or -1.
int PrefixSwitchForCommand(int command);

// The prefix's form for one line, as the switches stood when it began.
struct PrefixForm {
    bool milliseconds;
    bool thread;
};

inline PrefixForm CurrentPrefixForm()
{
    return PrefixForm{ PrefixSwitchOn(PrefixMilliseconds), PrefixSwitchOn(PrefixThread) };
}

// "T" and a thread's number, at most ten digits.
const size_t MaxThreadMarkLength = 11;
// A shorter mark is padded with blanks to this width, that of "main".
const size_t MarkWidth = 4;
// "HH:MM:SS" or "HH:MM:SS.mmm", three blanks, and the thread's mark and
// three blanks when it is shown.
const size_t SecondsPrefixLength = 11;
const size_t MaxPrefixLength = 12 + 3 + MaxThreadMarkLength + 3;

// The most the prefix of this form can take; exactly its length when it
// shows no thread.
inline size_t PrefixRoom(PrefixForm form)
{
    return (form.milliseconds ? 15 : SecondsPrefixLength) + (form.thread ? MaxThreadMarkLength + 3 : 0);
}

// The thread numbers: forgotten when the sink opens for a new window, and
// then given out as threads write, whether the marks are shown or not, so
// that a thread keeps the number of its first line.  Both under the
// sink's lock.
void ForgetThreadMarks();
// The number of `thread`, 0 when it is `mainThread`.
unsigned long ThreadNumber(DWORD thread, DWORD mainThread);
// Writes the mark of thread number `number` ("main" for 0) and returns its
// length, at most MaxThreadMarkLength; `mark` has room for that many.
size_t WriteThreadMark(unsigned long number, char *mark);

// What a line's prefix shows in any form, whichever form it was made in:
// the window keeps it with the line, to show the line again in another.
struct LineStamp {
    PrefixForm form;             // the form the line was made in
    unsigned short milliseconds;
    unsigned long thread;        // 0 for the main thread
};

// The prefix of a line stamped `stamp` in `form`, for the time of day
// `clock` ("HH:MM:SS", eight characters), into `prefix` (room for
// MaxPrefixLength); returns its length.
size_t FormatPrefix(const char *clock, const LineStamp &stamp, PrefixForm form, char *prefix);
// The length of that prefix.
size_t PrefixLengthOf(const LineStamp &stamp, PrefixForm form);
