// Helpers shared by the plug-in tests: starting a host with a clear
// failure message, reaching the slave's script, and slicing log lines.
#pragma once

#include "PluginHost.h"
#include "ProfileFormat.h"
#include "ProfileSwitches.h"
#include "SlaveScript.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using testhost::PluginHost;

// Test names and failure messages show a call by its name.
inline void PrintTo(SlaveCall call, std::ostream *out)
{
    *out << SlaveCallName(call);
}

inline ::testing::AssertionResult Loaded(PluginHost &host)
{
    if (!host.SetupError().empty())
        return ::testing::AssertionFailure() << host.SetupError();
    if (host.Load() == nullptr)
        return ::testing::AssertionFailure() << "the plug-in's winampGetInModule2 returned null";
    return ::testing::AssertionSuccess();
}

// Load, Connect and Init, as the player starts a plug-in.
inline ::testing::AssertionResult Started(PluginHost &host)
{
    ::testing::AssertionResult loaded = Loaded(host);
    if (!loaded)
        return loaded;
    host.Connect();
    host.Init();
    return ::testing::AssertionSuccess();
}

inline SlaveScript *ScriptIn(HMODULE slave)
{
    if (slave == nullptr)
        return nullptr;
    GetSlaveScriptFunction get = reinterpret_cast<GetSlaveScriptFunction>(
        reinterpret_cast<void *>(GetProcAddress(slave, "GetSlaveScript")));
    return get != nullptr ? get() : nullptr;
}

// The script of the slave that the host's plug-in has loaded, found
// without taking a reference to the slave; null when it is not loaded.
inline SlaveScript *ScriptOf(const PluginHost &host)
{
    return ScriptIn(host.SlaveModule());
}

// What a slave asks of the system from its own code (SlaveSystem), or null.
inline const SlaveSystem *SystemIn(HMODULE slave)
{
    if (slave == nullptr)
        return nullptr;
    GetSlaveSystemFunction get = reinterpret_cast<GetSlaveSystemFunction>(
        reinterpret_cast<void *>(GetProcAddress(slave, "GetSlaveSystem")));
    return get != nullptr ? get() : nullptr;
}

// The same of the slave that the host's plug-in has loaded.
inline const SlaveSystem *SystemOf(const PluginHost &host)
{
    return SystemIn(host.SlaveModule());
}

// A reference of the test's own to the slave in the host's folder, taken
// before the plug-in loads it, so that the test can script the slave's
// entry (nulled slots, changed fields).  The plug-in then loads the same
// module.
class PreloadedSlave {
public:
    explicit PreloadedSlave(const PluginHost &host)
        : module_(LoadLibraryW(testhost::WideFromUtf8(host.SlavePath()).c_str()))
    {
    }
    ~PreloadedSlave()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    PreloadedSlave(const PreloadedSlave &) = delete;
    PreloadedSlave &operator=(const PreloadedSlave &) = delete;

    SlaveScript *Script() const { return ScriptIn(module_); }

private:
    HMODULE module_;
};

// The six lines of the banner that every log begins with; null for the
// maker's web address, whatever it is, which is only not empty.
const size_t BannerLineCount = 6;
inline const char *const BannerLines[BannerLineCount] = {
    "Morvix Winamp Plugin 2.0", nullptr, " ", "Right-click for settings",
    "=================================================", " ",
};

// The lines begin with the banner.
inline ::testing::AssertionResult StartsWithBanner(const std::vector<std::string> &lines)
{
    if (lines.size() < BannerLineCount)
        return ::testing::AssertionFailure() << "only " << lines.size() << " lines";
    for (size_t i = 0; i < BannerLineCount; i++) {
        if (BannerLines[i] ? lines[i] != BannerLines[i] : lines[i].empty())
            return ::testing::AssertionFailure() << "banner line " << i + 1 << " is \"" << lines[i] << "\"";
    }
    return ::testing::AssertionSuccess();
}

// The row that begins each run in a log file, its time prefix taken off:
// "Log started ", the date, the time and the offset from UTC, as in
// "Log started 2027-01-02 04:25:58 UTC+01:00".
inline bool IsLogStartRow(const std::string &text)
{
    const std::string start = "Log started ";
    const std::string form = "dddd-dd-dd dd:dd:dd UTC+dd:dd";
    if (text.size() != start.size() + form.size() || text.compare(0, start.size(), start) != 0)
        return false;
    for (size_t i = 0; i < form.size(); i++) {
        char c = text[start.size() + i];
        bool fits = form[i] == 'd' ? c >= '0' && c <= '9' : form[i] == '+' ? c == '+' || c == '-' : c == form[i];
        if (!fits)
            return false;
    }
    return true;
}

// A log file's rows without the row that begins each run (prefix and all):
// the lines as the list showed them.
inline std::vector<std::string> WithoutStartRows(const std::vector<std::string> &rows)
{
    std::vector<std::string> lines;
    for (const std::string &row : rows) {
        size_t text = row.find("   Log started ");
        if (text == std::string::npos || !IsLogStartRow(row.substr(text + 3)))
            lines.push_back(row);
    }
    return lines;
}

// The lines from index `from` on.
inline std::vector<std::string> LinesFrom(const std::vector<std::string> &lines, size_t from)
{
    if (from >= lines.size())
        return {};
    return std::vector<std::string>(lines.begin() + from, lines.end());
}

// The header lines of the records among the lines, in order.
inline std::vector<std::string> HeaderLines(const std::vector<std::string> &lines)
{
    std::vector<std::string> headers;
    for (const std::string &line : lines) {
        if (line.find("::") != std::string::npos)
            headers.push_back(line);
    }
    return headers;
}

// Both lists joined, the first one first.
inline std::vector<std::string> Joined(std::vector<std::string> first,
                                       const std::vector<std::string> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A decoding thread of the test's own: `writes` Write calls through the
// slave's output plug-in, with the sizes first, first + 1, ..., pausing
// between them.
struct Decoder {
    Out_Module *out = nullptr;
    int first = 1000;
    int writes = 0;
    DWORD pauseMs = 0;
    HANDLE thread = nullptr;
};

inline DWORD WINAPI DecodeWrites(void *context)
{
    static char block[576];
    Decoder *decoder = static_cast<Decoder *>(context);
    for (int i = 0; i < decoder->writes; i++) {
        decoder->out->Write(block, decoder->first + i);
        if (decoder->pauseMs)
            Sleep(decoder->pauseMs);
    }
    return 0;
}

inline void StartDecoder(Decoder *decoder)
{
    decoder->thread = CreateThread(nullptr, 0, DecodeWrites, decoder, 0, nullptr);
}

// Waits for the decoder to end, without handling messages (as a slave's
// Stop waits for its decoding thread); false after a minute.
inline bool EndDecoder(Decoder *decoder)
{
    bool ended = WaitForSingleObject(decoder->thread, 60000) == WAIT_OBJECT_0;
    CloseHandle(decoder->thread);
    decoder->thread = nullptr;
    return ended;
}

// Starts a host with Output::Write recorded, and the slave's output
// plug-in at hand for the decoder.
inline ::testing::AssertionResult StartedWithWrites(PluginHost &host, Decoder *decoder)
{
    WriteSwitch(host, "bLogOutput_Write", true);
    ::testing::AssertionResult started = Started(host);
    if (started)
        decoder->out = ScriptOf(host)->module->outMod;
    return started;
}

// The address lies inside the image of the module.
inline bool InsideModule(const void *address, HMODULE module)
{
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(address, &region, sizeof region);
    return module != nullptr && region.AllocationBase == module;
}

// Makes one input call through a module with ordinary arguments (a file
// name, a parent window, buffers for the file information, ten bands),
// for tests about what happens around a call rather than its record.
inline int CallThroughModule(In_Module &module, SlaveCall call)
{
    static char file[] = "C:\\Music\\Ordinary.scr";
    static char title[512];
    static int length;
    static char bands[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    HWND parent = module.hMainWindow;
    switch (call) {
    case SlaveCall::Config: module.Config(parent); return 0;
    case SlaveCall::About: module.About(parent); return 0;
    case SlaveCall::Init: module.Init(); return 0;
    case SlaveCall::Quit: module.Quit(); return 0;
    case SlaveCall::GetFileInfo: module.GetFileInfo(file, title, &length); return 0;
    case SlaveCall::InfoBox: return module.InfoBox(file, parent);
    case SlaveCall::IsOurFile: return module.IsOurFile(file);
    case SlaveCall::Play: return module.Play(file);
    case SlaveCall::Pause: module.Pause(); return 0;
    case SlaveCall::UnPause: module.UnPause(); return 0;
    case SlaveCall::IsPaused: return module.IsPaused();
    case SlaveCall::Stop: module.Stop(); return 0;
    case SlaveCall::GetLength: return module.GetLength();
    case SlaveCall::GetOutputTime: return module.GetOutputTime();
    case SlaveCall::SetOutputTime: module.SetOutputTime(1000); return 0;
    case SlaveCall::SetVolume: module.SetVolume(200); return 0;
    case SlaveCall::SetPan: module.SetPan(0); return 0;
    case SlaveCall::EQSet: module.EQSet(1, bands, 0); return 0;
    default: return 0;
    }
}

using testhost::SwitchOnFrequentCalls;
using testhost::WriteSwitch;

// Writes a key of the plug-in's section in its profile (UTF-8 texts).
inline void WriteProfileText(const PluginHost &host, const std::string &key, const std::string &value)
{
    std::string section = "Morvix, " + host.PluginName();
    WritePrivateProfileStringW(testhost::WideFromUtf8(section).c_str(),
                               testhost::WideFromUtf8(key).c_str(),
                               testhost::WideFromUtf8(value).c_str(),
                               testhost::WideFromUtf8(host.Folder() + "plugin.ini").c_str());
}

// A file's bytes (its path in UTF-8), or "<missing>".  A log file that a
// writer has open (or that one left behind when it died) is grown in
// chunks ahead of its rows and ends in zeros: FileBytesAt leaves them out.
inline std::string RawFileBytesAt(const std::string &path)
{
    FILE *file = _wfopen(testhost::WideFromUtf8(path).c_str(), L"rb");
    if (file == nullptr)
        return "<missing>";
    std::string bytes;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

inline std::string FileBytesAt(const std::string &path)
{
    std::string bytes = RawFileBytesAt(path);
    size_t rows = bytes.find_last_not_of('\0');
    bytes.resize(rows == std::string::npos ? 0 : rows + 1);
    return bytes;
}

// Text split into its CRLF-ended rows; a last row without its CRLF is
// marked, so that a comparison shows it.
inline std::vector<std::string> RowsOf(const std::string &text)
{
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            rows.push_back("<unended>" + text.substr(start));
            break;
        }
        rows.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return rows;
}

inline std::vector<std::string> FileRowsAt(const std::string &path)
{
    return RowsOf(FileBytesAt(path));
}

// The plug-in's LogFile setting, as the user writes it into plugin.ini.
inline void SetLogFile(const PluginHost &host, const std::string &value)
{
    std::string section = "Morvix, " + host.PluginName();
    WritePrivateProfileStringA(section.c_str(), "LogFile", value.c_str(),
                               (host.Folder() + "plugin.ini").c_str());
}

// Ctrl+A and Ctrl+C in the log window, as the user presses them on the
// window's thread; the rows of the Unicode text on the clipboard, in UTF-8.
inline std::vector<std::string> CopiedLines(HWND log)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(log, WM_KEYDOWN, 'A', 0);
    SendMessageW(log, WM_KEYDOWN, 'C', 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    std::string text = "<no clipboard>";
    if (OpenClipboard(nullptr)) {
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        text = data ? testhost::Utf8FromWide(static_cast<const wchar_t *>(GlobalLock(data))) : "<no text>";
        if (data)
            GlobalUnlock(data);
        CloseClipboard();
    }
    return RowsOf(text);
}

inline std::string InputSwitchKey(SlaveCall call)
{
    return std::string("bLogInput_") + SlaveCallName(call);
}

// The slave's calls from index `from` on, by name only.
inline std::vector<SlaveCall> SlaveCallsFrom(const SlaveScript *script, int from)
{
    std::vector<SlaveCall> calls;
    for (int i = from; i < KeptSlaveCalls(script); i++)
        calls.push_back(script->calls[i].call);
    return calls;
}

// A text of the given length with no terminator, whose last character is
// the last byte before a page that cannot be read: reading one character
// past its end faults.
class UnterminatedText {
public:
    UnterminatedText(size_t length, char letter)
    {
        SYSTEM_INFO system = {};
        GetSystemInfo(&system);
        size_t page = system.dwPageSize;
        size_t pages = (length + page - 1) / page + 1;
        base_ = static_cast<char *>(VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE,
                                                 PAGE_READWRITE));
        if (base_ == nullptr)
            return;
        DWORD old = 0;
        char *guard = base_ + (pages - 1) * page;
        VirtualProtect(guard, page, PAGE_NOACCESS, &old);
        text_ = guard - length;
        memset(text_, letter, length);
    }
    ~UnterminatedText()
    {
        if (base_ != nullptr)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    UnterminatedText(const UnterminatedText &) = delete;
    UnterminatedText &operator=(const UnterminatedText &) = delete;

    // Null when the pages could not be had.
    char *Text() const { return text_; }

private:
    char *base_ = nullptr;
    char *text_ = nullptr;
};
