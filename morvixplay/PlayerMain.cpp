// morvix-play.exe: a player on the command line for plug-in developers.
// It loads an input plug-in as the player does, plays, seeks, pauses and
// stops tracks, reads file info and decodes through the extended read,
// and tells in its exit code whether the plug-in held (Report.h).
#include "Commands.h"
#include "Supervisor.h"
#include "Utf8Text.h"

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
    // The plug-in plays in a worker, which this process watches.
    if (!IsWorker())
        return RunWorker(testhost::Utf8FromWide(options.plugin), options.json);
    ExitCode code = RunMorvixPlay(options);
    NoteWorkerEnding(code);
    return code;
}
