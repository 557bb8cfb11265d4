#include "Commands.h"

#include "PluginSession.h"
#include "Utf8Text.h"
#include "Watchdog.h"

ExitCode RunMorvixPlay(const Options &options, BeforeQuitHook beforeQuit, void *context)
{
    UseJsonLines(options.json);
    InstallCrashReport();
    StartWatchdog(options.timeoutSeconds);
    std::string why;
    bool loaded = LoadPlugin(options.plugin, &why) && InitPlugin(&why);
    if (!loaded && options.command != Command::Exports) {
        ReportLine line;
        line.Add("plugin", testhost::Utf8FromWide(options.plugin));
        line.Add("result", "refused");
        line.Add("reason", why);
        PrintReport(line);
        PrintMessage(testhost::Utf8FromWide(options.plugin) + ": " + why);
        ClosePlugin();
        return ExitModuleRefused;
    }
    if (!loaded)
        NoteOutcome(ExitModuleRefused);
    switch (options.command) {
    case Command::Play:
        RunPlay(options);
        break;
    case Command::Info:
        RunInfo(options);
        break;
    case Command::Decode:
        RunDecode(options);
        break;
    case Command::Exports:
        if (!loaded)
            PrintMessage(testhost::Utf8FromWide(options.plugin) + ": " + why);
        RunExports(options);
        break;
    }
    if (beforeQuit)
        beforeQuit(context);
    ReportLine subject;
    subject.Add("plugin", testhost::Utf8FromWide(options.plugin));
    SetReportSubject(subject);
    ClosePlugin();
    return RunOutcome();
}

TrackName NameForModule(const std::wstring &file, bool unicodeModule)
{
    TrackName name;
    name.wide = file;
    name.utf8 = testhost::Utf8FromWide(file);
    if (!unicodeModule) {
        name.ansi = AnsiName(file, &name.lost);
        if (name.lost)
            PrintMessage("the ANSI code page cannot name " + name.utf8 + " whole; the plug-in gets \"" +
                         name.ansi + "\"");
    }
    return name;
}

ReportLine TrackLine(int track, const TrackName &name)
{
    ReportLine line;
    line.Add("track", track);
    line.Add("file", name.utf8);
    return line;
}

std::wstring TrackPath(const std::wstring &pattern, int track)
{
    std::wstring path;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == L'%' && i + 1 < pattern.size() && pattern[i + 1] == L'n') {
            path += std::to_wstring(track);
            i++;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

std::string ExpectedSha256(const Options &options, size_t fileIndex)
{
    const std::vector<std::string> &hashes = options.expectedSha256;
    if (hashes.empty())
        return std::string();
    if (hashes.size() == 1)
        return hashes[0];
    return fileIndex < hashes.size() ? hashes[fileIndex] : std::string();
}
