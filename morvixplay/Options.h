// The command line: morvix-play COMMAND [OPTIONS] PLUGIN.dll [FILE...],
// taken as UTF-16 so that names in any script arrive whole.
#pragma once

#include <string>
#include <vector>

enum class Command { Play, Info, Decode, Exports };

// "--seek 500@1000": to 500 ms when the track stands at 1000 ms;
// "--pause 300@1000": for 300 ms at 1000 ms.
struct TimedAction {
    int valueMs;
    int atMs;
};

struct Options {
    Command command = Command::Play;
    bool json = false;
    bool realtime = false;
    std::wstring wavPattern;              // "%n" stands for the track number
    std::vector<TimedAction> seeks;
    std::vector<TimedAction> pauses;
    int stopAtMs = -1;
    int volume = -1;                      // 0..255; -1: not set
    bool setPan = false;
    int pan = 0;                          // -127..127
    int loops = 1;
    int timeoutSeconds = 30;
    std::vector<std::string> fields;      // empty: the usual ones
    int fromMs = -1;
    int threads = 1;
    std::vector<std::string> expectedSha256;   // one for every track, or one for all
    std::wstring plugin;
    std::vector<std::wstring> files;
};

// False with the reason when the command line is not one.
bool ParseOptions(const std::vector<std::wstring> &arguments, Options *options, std::string *error);

// The command line of this process, split as the system splits it.
std::vector<std::wstring> ProcessArguments();

// The usual fields of `info`, in the order asked.
extern const char *const DefaultInfoFields[];
extern const int DefaultInfoFieldCount;

extern const char UsageText[];
