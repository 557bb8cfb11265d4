// dialogs: the plug-in's Config, About and InfoBox (for each file), or
// those of --only, opened one at a time as the player opens them, with its
// main window as the parent.  A watcher thread waits until the dialog is
// up (a new visible window of this process), writes its caption and every
// control's class, id and text as JSON, and closes it: Escape first, then
// the window's close command; a dialog that closes for neither is a hang.
// A call that returns without any window having come is a dialog that
// never opened.
#include "Commands.h"

#include "PluginSession.h"
#include "Utf8Text.h"
#include "Watchdog.h"

#include <windows.h>

#include <atomic>
#include <vector>

namespace {

const DWORD PollMs = 20;
const DWORD CloseWaitMs = 1500;
const DWORD TextWaitMs = 1000;

std::string JsonText(const std::string &text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += (char)c;
        }
    }
    return quoted + "\"";
}

// A window's text, asked with a bound so that a dialog whose thread is
// stuck cannot hold the watcher.
std::string TextOf(HWND window)
{
    wchar_t text[1024] = L"";
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             TextWaitMs, &result))
        text[0] = L'\0';
    text[1023] = L'\0';
    return testhost::Utf8FromWide(text);
}

std::string ClassOf(HWND window)
{
    wchar_t name[128] = L"";
    GetClassNameW(window, name, 128);
    return testhost::Utf8FromWide(name);
}

BOOL CALLBACK AddControl(HWND control, LPARAM json)
{
    std::string *controls = reinterpret_cast<std::string *>(json);
    *controls += std::string(controls->empty() ? "" : ",") + "{\"class\":" + JsonText(ClassOf(control)) +
                 ",\"id\":" + std::to_string((int)(short)GetDlgCtrlID(control)) +
                 ",\"text\":" + JsonText(TextOf(control)) + "}";
    return TRUE;
}

std::string DialogJson(HWND dialog)
{
    std::string controls;
    EnumChildWindows(dialog, AddControl, reinterpret_cast<LPARAM>(&controls));
    return "{\"caption\":" + JsonText(TextOf(dialog)) + ",\"class\":" + JsonText(ClassOf(dialog)) +
           ",\"controls\":[" + controls + "]}";
}

struct Windows {
    std::vector<HWND> list;
    bool visibleOnly;
};

BOOL CALLBACK AddWindow(HWND window, LPARAM found)
{
    Windows *windows = reinterpret_cast<Windows *>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && (!windows->visibleOnly || IsWindowVisible(window)))
        windows->list.push_back(window);
    return TRUE;
}

std::vector<HWND> WindowsOfThisProcess(bool visibleOnly)
{
    Windows windows = { {}, visibleOnly };
    EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&windows));
    return windows.list;
}

// One dialog's watch, shared by the player's thread and the watcher.
struct Watch {
    std::vector<HWND> before;           // the windows there before the call
    HANDLE callReturned;                // set by the player's thread
    std::atomic<bool> stop{ false };
    // What the watcher found.
    HWND dialog = nullptr;
    std::string json;
    std::string caption;
    const char *closedBy = nullptr;     // "escape", "close", or null (hang)
    ReportLine line;
};

bool WasThere(const Watch &watch, HWND window)
{
    for (HWND old : watch.before) {
        if (old == window)
            return true;
    }
    return false;
}

bool Returned(Watch *watch, DWORD waitMs)
{
    return WaitForSingleObject(watch->callReturned, waitMs) == WAIT_OBJECT_0;
}

DWORD WINAPI WatchDialog(void *context)
{
    Watch *watch = static_cast<Watch *>(context);
    while (!watch->dialog) {
        if (Returned(watch, PollMs))
            return 0;
        for (HWND window : WindowsOfThisProcess(true)) {
            if (!WasThere(*watch, window)) {
                watch->dialog = window;
                break;
            }
        }
    }
    // Ours to handle now: the hang watchdog waits.
    SuspendWatchdog(true);
    watch->caption = TextOf(watch->dialog);
    watch->json = DialogJson(watch->dialog);
    PostMessageW(watch->dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(watch->dialog, WM_KEYUP, VK_ESCAPE, (LPARAM)0xC0010001);
    if (Returned(watch, CloseWaitMs)) {
        watch->closedBy = "escape";
        return 0;
    }
    PostMessageW(watch->dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (Returned(watch, CloseWaitMs)) {
        watch->closedBy = "close";
        return 0;
    }
    ReportLine line = watch->line;
    line.Add("result", "hang");
    line.Add("caption", watch->caption);
    line.AddJson("window", watch->json);
    EndRun(line, "the dialog \"" + watch->caption + "\" closed neither for Escape nor for its close command",
           ExitHang);
}

enum class Which { Config, About, InfoBox };

void OpenDialog(Which which, const TrackName *name, int track)
{
    In_Module *module = Plugin();
    const char *dialogName = which == Which::Config ? "config" : which == Which::About ? "about" : "infobox";
    Watch watch;
    watch.line.Add("dialog", dialogName);
    if (name) {
        watch.line.Add("track", track);
        watch.line.Add("file", name->utf8);
    }
    SetReportSubject(watch.line);
    watch.before = WindowsOfThisProcess(false);
    watch.callReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE watcher = CreateThread(nullptr, 0, WatchDialog, &watch, 0, nullptr);
    int result = 0;
    bool hasResult = false;
    HWND parent = PlayerWindow();
    switch (which) {
    case Which::Config: {
        PluginCall call("Input::Config");
        module->Config(parent);
        break;
    }
    case Which::About: {
        PluginCall call("Input::About");
        module->About(parent);
        break;
    }
    case Which::InfoBox: {
        PluginCall call("Input::InfoBox");
        hasResult = true;
        result = HasUnicodeTexts(module->version) ? module->InfoBoxW(name->wide.c_str(), parent)
                                                  : module->InfoBox(const_cast<char *>(name->ansi.c_str()), parent);
        break;
    }
    }
    SetEvent(watch.callReturned);
    if (watcher) {
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
    CloseHandle(watch.callReturned);
    SuspendWatchdog(false);

    ReportLine line = watch.line;
    if (watch.dialog) {
        line.Add("result", "closed");
        line.Add("closed_by", watch.closedBy ? watch.closedBy : "none");
        line.Add("caption", watch.caption);
        line.AddJson("window", watch.json);
        NoteOutcome(ExitHeld);
    } else {
        line.Add("result", "no-dialog");
        PrintMessage(std::string("the plug-in's ") + dialogName + " returned without opening a window");
        NoteOutcome(ExitNoDialog);
    }
    if (hasResult)
        line.Add("returned", result);
    PrintReport(line);
}

} // namespace

void RunDialogs(const Options &options)
{
    if (options.dialogs & DialogConfig)
        OpenDialog(Which::Config, nullptr, 0);
    if (options.dialogs & DialogAbout)
        OpenDialog(Which::About, nullptr, 0);
    if (!(options.dialogs & DialogInfoBox))
        return;
    bool unicode = HasUnicodeTexts(Plugin()->version);
    for (size_t file = 0; file < options.files.size(); file++) {
        TrackName name = NameForModule(options.files[file], unicode);
        OpenDialog(Which::InfoBox, &name, static_cast<int>(file) + 1);
    }
}
