// Running morvix-play.exe as a user runs it, for the tests of the
// command-line player: a folder of the test's own, the tool started there
// as a child process, the lines it printed and the value of a key in one.
#pragma once

#include "ChildProcess.h"
#include "TempFolder.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

const DWORD PatienceMs = 60000;

// What one run of the tool left.
struct ToolRun {
    DWORD exitCode;
    std::vector<std::string> lines;
    std::string errors;
    DWORD ms;
};

// A folder of the test's own, with a copy of the relay named pluginName
// and `slaveBinary` beside it as its slave when that is given.
class ToolFolder {
public:
    ToolFolder() : folder_(testhost::CreateFreshFolder()) {}
    ~ToolFolder()
    {
        if (!folder_.empty())
            testhost::RemoveFolder(folder_);
    }
    ToolFolder(const ToolFolder &) = delete;
    ToolFolder &operator=(const ToolFolder &) = delete;

    const std::string &Path() const { return folder_; }
    std::string File(const std::string &name) const { return folder_ + "\\" + name; }

    // The relay as pluginName with the slave beside it: the path to give
    // the tool.
    std::string RelayCopy(const std::string &pluginName, const std::string &slaveBinary) const
    {
        CopyFileW(testhost::WideFromUtf8(testhost::ProgramFolder() + "in_morvix.dll").c_str(),
                  testhost::WideFromUtf8(File(pluginName)).c_str(), FALSE);
        CopyFileW(testhost::WideFromUtf8(testhost::ProgramFolder() + slaveBinary).c_str(),
                  testhost::WideFromUtf8(File("slave_" + pluginName)).c_str(), FALSE);
        return File(pluginName);
    }

    ToolRun Run(const std::string &arguments, DWORD patienceMs = PatienceMs) const
    {
        std::string output = File("tool-output.txt");
        DWORD start = GetTickCount();
        ToolRun run;
        run.exitCode = RunChild("morvix-play.exe", arguments, folder_, patienceMs, output);
        run.ms = GetTickCount() - start;
        std::string text = FileBytesAt(output);
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                run.lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        run.errors = FileBytesAt(output + ".err");
        return run;
    }

private:
    std::string folder_;
};

std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

std::string Built(const std::string &binary)
{
    return Quoted(testhost::ProgramFolder() + binary);
}

// The value of `key` in a key=value line: a bare word, or a quoted text
// with its escapes undone; "<none>" when the line has no such key.
std::string ValueOf(const std::string &line, const std::string &key)
{
    std::string wanted = key + "=";
    size_t at = 0;
    for (;;) {
        at = line.find(wanted, at);
        if (at == std::string::npos)
            return "<none>";
        if (at == 0 || line[at - 1] == ' ')
            break;
        at++;
    }
    size_t start = at + wanted.size();
    if (start < line.size() && line[start] == '"') {
        std::string text;
        for (size_t i = start + 1; i < line.size() && line[i] != '"'; i++) {
            if (line[i] == '\\' && i + 1 < line.size())
                i++;
            text += line[i];
        }
        return text;
    }
    size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace
