// The tool runs the plug-in in a worker: a second process of its own, the
// same program with the same command line, that the first one starts and
// watches.  A plug-in may end the process (ExitProcess or TerminateProcess,
// in Play or on a thread of its own, directly or through its runtime's
// exit, with any code): nothing in that process could then report it, and
// its exit code would pass for one of the tool's.  The watching process
// reads what the worker left in a shared record (the track it was on,
// the call each thread was in, whether it ended of its own accord) and
// names the outcome.
#pragma once

#include "Report.h"

// Whether this process is the worker of a watching one.
bool IsWorker();

// In the watching process: starts the worker, waits for it and gives the
// run's exit code, after a line of its own when the plug-in ended the
// worker.  `plugin` and `json` make that line's start when no track was
// under way.
int RunWorker(const std::string &plugin, bool json);

// In the worker (or a process that plays in itself): what the watching
// process reads.  The worker ends of its own accord with this code.
void NoteWorkerEnding(ExitCode code);
// The line a report would start with, in both forms.
void NoteWorkerSubject(const std::string &text, const std::string &json);
// A thread is ending the process: the player's main one or another, and
// the call it is in (null: none of the player's).
void NoteWorkerExit(bool playersThread, const char *call);
// The call a thread is in (its slot of the watchdog's), or empty.
void NoteWorkerCall(int slot, const char *call);
