// The command line: morvix-play COMMAND [OPTIONS] PLUGIN.dll [FILE...],
// taken as UTF-16 so that names in any script arrive whole.
#pragma once

#include <string>
#include <vector>

enum class Command { Play, Info, Decode, Exports, Dialogs };

// "--seek 500@1000": to 500 ms when the track stands at 1000 ms;
// "--pause 300@1000": for 300 ms at 1000 ms.
struct TimedAction {
    int valueMs;
    int atMs;
};

// "--answer 335=C:\\Settings": the player's window answers that query so.
struct IpcAnswer {
    int number;
    bool isText;          // a text for the text queries, else a number
    long long value;
    std::wstring text;
};

// The dialogs that `dialogs` opens, as bits.
enum DialogBits { DialogConfig = 1, DialogAbout = 2, DialogInfoBox = 4, AllDialogs = 7 };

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
    int maxSeconds = -1;                  // -1: the track's own length and the timeout
    bool asTyped = false;                 // file names as typed, not as full paths
    bool check = false;                   // a broken rule of the player's fails the run
    std::vector<IpcAnswer> answers;
    int dialogs = AllDialogs;
    std::wstring plugin;
    std::vector<std::wstring> files;
};

// Whether the IPC query answers with a text (IPC_GETVERSIONSTRING, the
// settings file and folder in both forms, the plug-in folder), and
// whether that text is a wide one.
bool IsTextQuery(int number, bool *wide);

// False with the reason when the command line is not one.
bool ParseOptions(const std::vector<std::wstring> &arguments, Options *options, std::string *error);

// The command line of this process, split as the system splits it.
std::vector<std::wstring> ProcessArguments();

// The usual fields of `info`, in the order asked.
extern const char *const DefaultInfoFields[];
extern const int DefaultInfoFieldCount;

extern const char UsageText[];
