// What the command-line player prints: one line for each track (or module)
// with what happened, as `key=value` pairs or, with --json, as one JSON
// object a line; and the exit codes that tell a build whether the plug-in
// held.  Lines go to standard output in UTF-8 when it is a file or a pipe
// and as UTF-16 when it is a console, so that names in any script arrive
// whole; messages for the user go to standard error the same way.
#pragma once

#include <string>
#include <vector>

enum ExitCode {
    ExitHeld = 0,             // every track played to its end (or to --stop-at)
    ExitUsage = 1,            // a bad command line, or a file the tool cannot write
    ExitModuleRefused = 2,    // the module does not load, or the player would refuse it
    ExitFileRefused = 3,      // the plug-in refused a file
    ExitHang = 4,             // no audio progress and no end for --timeout seconds, or an overrun
    ExitCrash = 5,            // a fault ended the player
    ExitAudioDiffers = 6,     // the PCM's SHA-256 is not the one expected
    ExitProcessEnded = 7,     // the plug-in ended or terminated the process
    ExitRuleBroken = 8,       // with --check: the plug-in broke a rule of the player's
    ExitNoDialog = 9,         // dialogs: a dialog that never opened
};

// The code of a run: that of its first failure, 0 when all held.
void NoteOutcome(ExitCode code);
ExitCode RunOutcome();

// One line of the report: its items in the order added.
class ReportLine {
public:
    void Add(const std::string &key, const std::string &text);
    void Add(const std::string &key, long long number);
    void AddList(const std::string &key, const std::vector<std::string> &texts);
    // A JSON value (an object) as it stands, in both forms of the line.
    void AddJson(const std::string &key, const std::string &json);
    // Replaces the item of that key, or adds it.
    void Set(const std::string &key, const std::string &text);

    std::string Text() const;
    std::string Json() const;

private:
    struct Item {
        std::string key;
        std::string value;      // the text, or the number's digits
        bool isText;
        std::vector<std::string> list;
        bool isList;
        bool isJson;
    };
    std::vector<Item> items_;
};

// Text or JSON lines, chosen once at the start.
void UseJsonLines(bool json);
void PrintReport(const ReportLine &line);
// A message for the user on standard error, "morvix-play: " before it.
void PrintMessage(const std::string &utf8);
// Prints raw UTF-8 text on standard output (the usage text).
void PrintText(const std::string &utf8);
