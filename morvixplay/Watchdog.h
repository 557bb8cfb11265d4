// The two ways a plug-in can take the player down, told apart and named:
// a hang (no audio progress and no end of the track for the timeout: the
// watchdog's thread stops the player and names the call the player was
// in) and a fault that nothing handles (the crash report names the fault
// as the relay's fault lines do: code, module and offset).  Either ends
// the process at once with its exit code, after one report line.
#pragma once

#include "Report.h"

// Marks a thread as inside one of the plug-in's calls ("Input::Play"),
// for as long as it lives.
class PluginCall {
public:
    explicit PluginCall(const char *name);
    ~PluginCall();
    PluginCall(const PluginCall &) = delete;
    PluginCall &operator=(const PluginCall &) = delete;

private:
    int slot_;
    const char *outer_;
};

// The call a thread of the player is in (the main thread's first), or null.
const char *CurrentPluginCall();
// The call the calling thread is in, or null; and whether it is the
// player's main thread.
const char *ThisThreadsCall();
bool OnPlayersThread();

// Something happened that a hung plug-in would not do (a call returned, a
// block was read).
void NoteProgress();
// While a track plays, progress is the audio's alone, as `source` (the
// output's) counts it: a player that asks the time every 50 ms while the
// decoder is stuck is no progress.  Null: back to the calls.
void WatchProgressOf(long long (*source)());
// While suspended (a pause the player asked for) no time counts.
void SuspendWatchdog(bool suspended);

// What a hang's or a crash's line starts with: the track and the file.
void SetReportSubject(const ReportLine &subject);

// The subject as it stands.
ReportLine ReportSubject();

// Prints the line and the message and ends the process with the code at
// once (a hang, a crash, a dialog that will not close).
[[noreturn]] void EndRun(const ReportLine &line, const std::string &message, ExitCode code);

// The caption and text of a message box that came up at the plug-in's
// entry and was answered there; empty when none did.
std::string EntryDialog();

// Starts the watchdog's thread.
void StartWatchdog(int timeoutSeconds);
// From now on a fault that nothing handles is reported and ends the run.
void InstallCrashReport();
