// The 59 logging switches, one per relayed call and one per kind of
// window message, indexed by CallId.  They
// are written on the player's main thread (settings load, settings menu)
// and read by the relays on any thread, so each is an atomic flag; a
// relaxed load is a plain memory read on x86, which keeps a relay whose
// switch is off down to one test.
#pragma once

#include "CallTable.h"

#include <atomic>

extern std::atomic<bool> LogSwitches[CallCount];

// For each call: 1 while its switch is on, and 1 for each level of the
// call open on any thread (CallNesting.h).  The one test at the end of a
// call with a result: when it is not 0, the record's second half is due,
// or the level its first half entered is to be left.
extern std::atomic<int> gCallEndsDue[CallCount];

inline bool SwitchOn(CallId call)
{
    return LogSwitches[call].load(std::memory_order_relaxed);
}

// True once a run has ended with the slave still loaded: the relay then
// only passes on what the slave's threads still call, whatever the
// switches say (they stay as they are, for the settings and the next run).
extern std::atomic<bool> gRecordsOff;

// Whether a call is recorded: its switch is on and records are written.
// The second test comes only behind a switch that is on, so a relay whose
// switch is off pays nothing for it.
inline bool RecordOn(CallId call)
{
    return SwitchOn(call) && !gRecordsOff.load(std::memory_order_relaxed);
}

inline bool CallEndDue(CallId call)
{
    return gCallEndsDue[call].load(std::memory_order_relaxed) != 0;
}

// The count goes up before the switch goes on and down after it went off,
// so a call's end is due whenever its switch is on.
inline void SetSwitch(CallId call, bool on)
{
    if (on) {
        gCallEndsDue[call].fetch_add(1);
        if (LogSwitches[call].exchange(true))
            gCallEndsDue[call].fetch_sub(1);
    } else if (LogSwitches[call].exchange(false)) {
        gCallEndsDue[call].fetch_sub(1);
    }
}

// The switch behind a settings-menu command, or -1 for a command without
// one (the four greyed Output items, or an unknown command).
int CallForCommand(int command);
