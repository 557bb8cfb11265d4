// morvix-play.exe: a player on the command line for plug-in developers.
// It loads an input plug-in as the player does, plays, seeks, pauses and
// stops tracks, reads file info and decodes through the extended read,
// and tells in its exit code whether the plug-in held (Report.h).
#include "Commands.h"

int main()
{
    std::vector<std::wstring> arguments = ProcessArguments();
    if (arguments.empty() || arguments[0] == L"--help" || arguments[0] == L"-h" || arguments[0] == L"help") {
        PrintText(UsageText);
        return arguments.empty() ? ExitUsage : ExitHeld;
    }
    Options options;
    std::string error;
    if (!ParseOptions(arguments, &options, &error)) {
        PrintMessage(error + " (morvix-play --help tells how it is used)");
        return ExitUsage;
    }
    return RunMorvixPlay(options);
}
