#include "Commands.h"

#include "PlayerWindow.h"
#include "PluginSession.h"
#include "Utf8Text.h"
#include "Watchdog.h"

#include <windows.h>

#include <new>

ExitCode RunMorvixPlay(const Options &typed, BeforeQuitHook beforeQuit, void *context)
{
    Options options = typed;
    for (std::wstring &file : options.files)
        file = AsThePlayerGivesIt(file, options.asTyped);
    UseJsonLines(options.json);
    ReportLine start;
    start.Add("plugin", testhost::Utf8FromWide(options.plugin));
    SetReportSubject(start);
    InstallCrashReport();
    StartWatchdog(options.timeoutSeconds);
    SetWindowAnswers(options);
    std::string why;
    bool loaded = LoadPlugin(options.plugin, &why) && InitPlugin(&why);
    if (!loaded && options.command != Command::Exports) {
        ReportLine line;
        line.Add("plugin", testhost::Utf8FromWide(options.plugin));
        line.Add("result", "refused");
        line.Add("reason", why);
        if (!EntryDialog().empty()) {
            line.Add("call", "winampGetInModule2");
            line.Add("dialog", EntryDialog());
        }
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
    case Command::Dialogs:
        RunDialogs(options);
        break;
    }
    if (beforeQuit)
        beforeQuit(context);
    ReportLine subject;
    subject.Add("plugin", testhost::Utf8FromWide(options.plugin));
    SetReportSubject(subject);
    ClosePlugin();
    if (ThreadsAfterQuit() > 0) {
        // A line of its own: the rule is the run's, not a track's.
        ReportLine line = subject;
        line.Add("result", "quit");
        line.Add("threads_after_quit", ThreadsAfterQuit());
        line.AddJson("checks", "[{\"rule\":\"thread-after-quit\",\"call\":\"Input::Quit\",\"count\":" +
                                   std::to_string(ThreadsAfterQuit()) + "}]");
        PrintReport(line);
        PrintMessage(std::to_string(ThreadsAfterQuit()) + " thread(s) of the plug-in still ran after its Quit");
        if (options.check)
            NoteOutcome(ExitRuleBroken);
    }
    return RunOutcome();
}

void SetWindowAnswers(const Options &options)
{
    // A number the player does not know answers 0 here, and is counted.
    testhost::AnswerUnknownIpcQueriesWith(0);
    for (const IpcAnswer &answer : options.answers) {
        LRESULT value = (LRESULT)answer.value;
        if (answer.isText) {
            bool wide = false;
            IsTextQuery(answer.number, &wide);
            // Kept for the life of the process, as the player's own texts are.
            if (wide) {
                wchar_t *text = new (std::nothrow) wchar_t[answer.text.size() + 1];
                if (text)
                    lstrcpyW(text, answer.text.c_str());
                value = reinterpret_cast<LRESULT>(text);
            } else {
                int size = WideCharToMultiByte(CP_ACP, 0, answer.text.c_str(), -1, nullptr, 0, nullptr, nullptr);
                char *text = new (std::nothrow) char[size > 0 ? size : 1];
                if (text) {
                    text[0] = '\0';
                    WideCharToMultiByte(CP_ACP, 0, answer.text.c_str(), -1, text, size, nullptr, nullptr);
                }
                value = reinterpret_cast<LRESULT>(text);
            }
        }
        testhost::AnswerIpcQueryWith(answer.number, value);
    }
}

std::wstring AsThePlayerGivesIt(const std::wstring &file, bool asTyped)
{
    if (asTyped)
        return file;
    wchar_t full[MAX_PATH * 4] = L"";
    DWORD length = GetFullPathNameW(file.c_str(), MAX_PATH * 4, full, nullptr);
    return length > 0 && length < MAX_PATH * 4 ? std::wstring(full) : file;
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
