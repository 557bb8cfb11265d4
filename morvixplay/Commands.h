// The four commands, each run on a plug-in whose Init has run, and the
// whole run around them.
#pragma once

#include "Options.h"
#include "Report.h"

#include <string>

void RunPlay(const Options &options);
void RunInfo(const Options &options);
void RunDecode(const Options &options);
void RunExports(const Options &options);
void RunDialogs(const Options &options);

// A hook the demo runs after the command, before Quit, while the plug-in
// (and a relay's log window) is still there.
typedef void (*BeforeQuitHook)(void *context);

// Loads the plug-in, runs the command, quits and unloads it: the exit code.
ExitCode RunMorvixPlay(const Options &options, BeforeQuitHook beforeQuit = nullptr,
                       void *context = nullptr);

// What the player's window answers: 0 for a number it does not know,
// and the answers of --answer.
void SetWindowAnswers(const Options &options);

// A file as the module takes it: wide for a module with the Unicode bits,
// else in the ANSI code page.
struct TrackName {
    std::wstring wide;
    std::string ansi;
    std::string utf8;     // for the report
    bool lost = false;    // the ANSI form could not name it whole
};
TrackName NameForModule(const std::wstring &file, bool unicodeModule);
// A file name as the player hands it to a plug-in: its full path, or as
// typed with --as-typed.
std::wstring AsThePlayerGivesIt(const std::wstring &file, bool asTyped);

// The start of every track's line: its number and its file.
ReportLine TrackLine(int track, const TrackName &name);

// The pattern with %n replaced by the track number.
std::wstring TrackPath(const std::wstring &pattern, int track);

// The hash a file's audio must have (its place in the list of files, or
// the one hash for all), or empty when none is asked.
std::string ExpectedSha256(const Options &options, size_t fileIndex);
