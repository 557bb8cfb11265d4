#include "Options.h"

#include "Utf8Text.h"

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cwchar>

const char *const DefaultInfoFields[] = {
    "length", "title", "artist", "album", "albumartist", "tracknumber", "year", "genre",
    "comment", "type", "bitrate", "samplerate", "formatinformation",
};
const int DefaultInfoFieldCount = sizeof DefaultInfoFields / sizeof DefaultInfoFields[0];

const char UsageText[] =
    "usage: morvix-play COMMAND [OPTIONS] PLUGIN.dll [FILE...]\n"
    "\n"
    "Loads an input plug-in as the player does and runs one command on the files.\n"
    "  play FILE...     IsOurFile, GetFileInfo, Play, to the end-of-track message\n"
    "  info FILE...     GetFileInfo, GetLength and the extended file info fields\n"
    "  decode FILE...   the extended read (_openW or _open, _getData to the end)\n"
    "  exports          the module's fields and the exports the player finds\n"
    "  dialogs FILE...  opens Config, About and InfoBox one at a time, writes each\n"
    "                   dialog's caption and controls as JSON, and closes it\n"
    "\n"
    "Options (before the plug-in):\n"
    "  --json               one JSON object a line\n"
    "  --wav PATH           the audio to a WAV file per track (%n: the track number)\n"
    "  --realtime           play at the audio's pace (default: as fast as it decodes)\n"
    "  --seek MS@MS         seek to the first time when the track stands at the second\n"
    "  --pause MS@MS        pause for the first time at the second\n"
    "  --stop-at MS         stop the track there\n"
    "  --volume N           SetVolume(N), 0..255\n"
    "  --pan N              SetPan(N), -127..127\n"
    "  --loop N             play the list N times\n"
    "  --timeout S          a hang: no audio progress and no end for S seconds (30)\n"
    "  --fields a,b         the extended file info fields that info asks\n"
    "  --from MS            decode from this time (_setTime)\n"
    "  --threads N          decode each file with N handles at once\n"
    "  --expect-sha256 H    the PCM's SHA-256 each track must have (a list: one a track)\n"
    "  --max-seconds S      an overrun: more than S seconds of audio in a track\n"
    "  --as-typed           file names as typed (default: full paths, as the player)\n"
    "  --answer N=VALUE     the player's window answers IPC query N with VALUE\n"
    "  --only a,b           the dialogs to open: config, about, infobox\n"
    "  --check              a rule of the player's that the plug-in broke fails the run\n"
    "\n"
    "Exit codes: 0 held, 1 usage, 2 module refused, 3 file refused, 4 hang or overrun,\n"
    "5 crash, 6 audio differs from --expect-sha256, 7 the plug-in ended the process,\n"
    "8 a rule broken (--check), 9 a dialog that never opened.\n";

namespace {

// A number is digits with an optional minus before them, nothing else
// (no blank, no plus, no hex), and within its range: a value beyond it is
// refused, never clamped.
bool ParseNumber(const std::wstring &text, long long low, long long high, long long *value)
{
    size_t i = text.size() > 0 && text[0] == L'-' ? 1 : 0;
    if (i >= text.size() || text.size() - i > 12)
        return false;
    long long number = 0;
    for (; i < text.size(); i++) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        number = number * 10 + (text[i] - L'0');
    }
    if (text[0] == L'-')
        number = -number;
    if (number < low || number > high)
        return false;
    *value = number;
    return true;
}

bool ParseNumber(const std::wstring &text, int low, int high, int *value)
{
    long long number = 0;
    if (!ParseNumber(text, (long long)low, (long long)high, &number))
        return false;
    *value = static_cast<int>(number);
    return true;
}

bool ParseTimedAction(const std::wstring &text, TimedAction *action)
{
    size_t at = text.find(L'@');
    if (at == std::wstring::npos)
        return false;
    return ParseNumber(text.substr(0, at), 0, 0x7FFFFFFF, &action->valueMs) &&
           ParseNumber(text.substr(at + 1), 0, 0x7FFFFFFF, &action->atMs);
}

std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

bool IsSha256(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// "N=VALUE": a query's number and what the window answers it with.
bool ParseAnswer(const std::wstring &text, IpcAnswer *answer)
{
    size_t equals = text.find(L'=');
    if (equals == std::wstring::npos || !ParseNumber(text.substr(0, equals), 0, 0x7FFFFFFF, &answer->number))
        return false;
    std::wstring value = text.substr(equals + 1);
    bool wide = false;
    answer->isText = IsTextQuery(answer->number, &wide);
    if (answer->isText) {
        answer->text = value;
        return value.size() < MAX_PATH;
    }
    return ParseNumber(value, -0x80000000LL, 0xFFFFFFFFLL, &answer->value);
}

bool ParseDialogList(const std::string &text, int *bits)
{
    *bits = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string name = text.substr(start, comma - start);
        if (name == "config")
            *bits |= DialogConfig;
        else if (name == "about")
            *bits |= DialogAbout;
        else if (name == "infobox")
            *bits |= DialogInfoBox;
        else
            return false;
        start = comma + 1;
    }
    return *bits != 0;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool IsTextQuery(int number, bool *wide)
{
    *wide = number == 1334 || number == 1335 || number == 1336;
    return *wide || number == 1 || number == 334 || number == 335;
}

std::vector<std::wstring> ProcessArguments()
{
    std::vector<std::wstring> arguments;
    int count = 0;
    wchar_t **list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return arguments;
    for (int i = 1; i < count; i++)
        arguments.push_back(list[i]);
    LocalFree(list);
    return arguments;
}

bool ParseOptions(const std::vector<std::wstring> &arguments, Options *options, std::string *error)
{
    if (arguments.empty()) {
        *error = "no command";
        return false;
    }
    const std::wstring &command = arguments[0];
    if (command == L"play")
        options->command = Command::Play;
    else if (command == L"info")
        options->command = Command::Info;
    else if (command == L"decode")
        options->command = Command::Decode;
    else if (command == L"exports")
        options->command = Command::Exports;
    else if (command == L"dialogs")
        options->command = Command::Dialogs;
    else {
        *error = "unknown command \"" + testhost::Utf8FromWide(command) + "\"";
        return false;
    }
    size_t i = 1;
    for (; i < arguments.size() && arguments[i].compare(0, 2, L"--") == 0; i++) {
        const std::wstring &option = arguments[i];
        std::string name = testhost::Utf8FromWide(option);
        bool *flag = option == L"--json"       ? &options->json
                     : option == L"--realtime" ? &options->realtime
                     : option == L"--as-typed" ? &options->asTyped
                     : option == L"--check"    ? &options->check
                                               : nullptr;
        if (flag) {
            *flag = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            *error = name + " needs a value";
            return false;
        }
        const std::wstring &value = arguments[++i];
        std::string utf8 = testhost::Utf8FromWide(value);
        bool good = true;
        TimedAction action;
        IpcAnswer answer;
        if (option == L"--wav") {
            options->wavPattern = value;
            good = !value.empty();
        } else if (option == L"--seek") {
            good = ParseTimedAction(value, &action);
            options->seeks.push_back(action);
        } else if (option == L"--pause") {
            good = ParseTimedAction(value, &action);
            options->pauses.push_back(action);
        } else if (option == L"--stop-at") {
            good = ParseNumber(value, 0, 0x7FFFFFFF, &options->stopAtMs);
        } else if (option == L"--volume") {
            good = ParseNumber(value, 0, 255, &options->volume);
        } else if (option == L"--pan") {
            good = ParseNumber(value, -127, 127, &options->pan);
            options->setPan = true;
        } else if (option == L"--loop") {
            good = ParseNumber(value, 1, 1000000, &options->loops);
        } else if (option == L"--timeout") {
            good = ParseNumber(value, 1, 86400, &options->timeoutSeconds);
        } else if (option == L"--fields") {
            options->fields = SplitList(utf8);
            good = !options->fields.empty();
        } else if (option == L"--from") {
            good = ParseNumber(value, 0, 0x7FFFFFFF, &options->fromMs);
        } else if (option == L"--threads") {
            good = ParseNumber(value, 1, 64, &options->threads);
        } else if (option == L"--max-seconds") {
            good = ParseNumber(value, 1, 86400 * 7, &options->maxSeconds);
        } else if (option == L"--answer") {
            good = ParseAnswer(value, &answer);
            options->answers.push_back(answer);
        } else if (option == L"--only") {
            good = ParseDialogList(utf8, &options->dialogs);
        } else if (option == L"--expect-sha256") {
            options->expectedSha256 = SplitList(Lower(utf8));
            for (const std::string &hash : options->expectedSha256)
                good = good && IsSha256(hash);
            good = good && !options->expectedSha256.empty();
        } else {
            *error = "unknown option " + name;
            return false;
        }
        if (!good) {
            *error = "bad value for " + name + ": \"" + utf8 + "\"";
            return false;
        }
    }
    if (i >= arguments.size()) {
        *error = "no plug-in named";
        return false;
    }
    options->plugin = arguments[i++];
    options->files.assign(arguments.begin() + i, arguments.end());
    for (const std::wstring &file : options->files) {
        if (file.compare(0, 2, L"--") == 0) {
            *error = "the option " + testhost::Utf8FromWide(file) +
                     " comes after the plug-in: options come before it";
            return false;
        }
    }
    bool needsFiles = options->command != Command::Exports &&
                      !(options->command == Command::Dialogs && !(options->dialogs & DialogInfoBox));
    if (needsFiles && options->files.empty()) {
        *error = "no file named";
        return false;
    }
    return true;
}
