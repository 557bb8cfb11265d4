#include "Watchdog.h"

#include "FaultDescription.h"
#include "Supervisor.h"
#include "Utf8Text.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <string>

namespace {

// One slot for each thread that has made a plug-in call, the main thread's
// first; a thread beyond the last slot shares it.
const int CallSlots = 64;
std::atomic<const char *> gCalls[CallSlots];
std::atomic<int> gSlotsTaken{ 0 };
thread_local int tSlot = -1;

std::atomic<long long> gProgress{ 0 };
std::atomic<long long (*)()> gProgressSource{ nullptr };
std::atomic<bool> gSuspended{ false };
int gTimeoutSeconds = 30;

std::mutex gSubjectLock;
ReportLine gSubject;
std::string gEntryDialog;

int ThreadSlot()
{
    if (tSlot < 0) {
        int slot = gSlotsTaken++;
        tSlot = slot < CallSlots ? slot : CallSlots - 1;
    }
    return tSlot;
}

// The subject, or an empty line when its lock cannot be had at once (a
// fault while it was being set).
ReportLine Subject()
{
    std::unique_lock<std::mutex> lock(gSubjectLock, std::try_to_lock);
    return lock.owns_lock() ? gSubject : ReportLine();
}

long long ProgressNow()
{
    long long (*source)() = gProgressSource.load();
    return source ? source() : gProgress.load();
}

// A dialog of this process waiting for an answer (a message box the
// plug-in opened), as "caption: text"; empty when there is none.  A
// player run in CI has nobody to answer it.
struct FoundDialog {
    std::string text;
    HWND window = nullptr;
};

BOOL CALLBACK NoteDialog(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || lstrcmpW(className, L"#32770") != 0)
        return TRUE;
    wchar_t caption[256] = L"";
    wchar_t text[512] = L"";
    GetWindowTextW(window, caption, 256);
    // A message box's text is its static control 0xFFFF.
    GetDlgItemTextW(window, 0xFFFF, text, 512);
    FoundDialog *dialog = reinterpret_cast<FoundDialog *>(found);
    dialog->text = testhost::Utf8FromWide(caption) + (text[0] ? ": " + testhost::Utf8FromWide(text) : std::string());
    dialog->window = window;
    return FALSE;
}

FoundDialog OpenDialog()
{
    FoundDialog found;
    EnumWindows(NoteDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool InEntry(const char *call)
{
    return call && (strcmp(call, "LoadLibrary") == 0 || strcmp(call, "winampGetInModule2") == 0);
}

// A message box at the entry (the relay's "Slave plugin error" when its
// slave is missing) is answered at once: the module is refused, the box's
// text in the line.  When the entry does not return within a second of
// the answer, the run ends there.
void AnswerEntryDialog(DWORD *answeredAt)
{
    const char *call = gCalls[0].load();
    if (!InEntry(call)) {
        *answeredAt = 0;
        return;
    }
    if (*answeredAt && GetTickCount() - *answeredAt > 1000) {
        ReportLine line = Subject();
        line.Add("result", "refused");
        line.Add("call", call);
        line.Add("dialog", EntryDialog());
        EndRun(line, "a message box at the entry: " + EntryDialog(), ExitModuleRefused);
    }
    FoundDialog dialog = OpenDialog();
    if (!dialog.window)
        return;
    {
        std::lock_guard<std::mutex> lock(gSubjectLock);
        if (gEntryDialog.empty())
            gEntryDialog = dialog.text;
    }
    PostMessageW(dialog.window, WM_COMMAND, IDOK, 0);
    if (!*answeredAt)
        *answeredAt = GetTickCount();
}

DWORD WINAPI Watch(void *)
{
    long long last = ProgressNow();
    DWORD lastChange = GetTickCount();
    DWORD entryAnswered = 0;
    for (;;) {
        Sleep(50);
        AnswerEntryDialog(&entryAnswered);
        long long now = ProgressNow();
        if (now != last || gSuspended.load()) {
            last = now;
            lastChange = GetTickCount();
            continue;
        }
        if (GetTickCount() - lastChange < (DWORD)gTimeoutSeconds * 1000)
            continue;
        const char *call = CurrentPluginCall();
        ReportLine line = Subject();
        line.Add("result", "hang");
        line.Add("call", call ? call : "none");
        line.Add("timeout_s", gTimeoutSeconds);
        std::string dialog = OpenDialog().text;
        if (!dialog.empty())
            line.Add("dialog", dialog);
        std::string where = call ? std::string("in ") + call
                                 : "between calls, waiting for the end of the track";
        if (!dialog.empty())
            where += " (a dialog waits for an answer: " + dialog + ")";
        EndRun(line, "the plug-in hung " + where + ": no audio progress and no end for " +
                         std::to_string(gTimeoutSeconds) + " s", ExitHang);
    }
}

// The file name part of the module's path, in UTF-8.
std::string ModuleName(HMODULE module)
{
    wchar_t path[MAX_PATH] = L"";
    if (!module || !GetModuleFileNameW(module, path, MAX_PATH))
        return std::string();
    std::wstring name = path;
    size_t slash = name.find_last_of(L"\\/");
    return testhost::Utf8FromWide(slash == std::wstring::npos ? name : name.substr(slash + 1));
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (!IsFault(record->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    HMODULE module = ModuleHoldingAddress(record->ExceptionAddress);
    std::string name = ModuleName(module);
    unsigned long offset =
        module ? (unsigned long)((const char *)record->ExceptionAddress - (const char *)module) : 0;
    char fault[512];
    DescribeFault(record, name.empty() ? nullptr : name.c_str(), offset, GetCurrentThreadId(), fault,
                  sizeof fault);
    const char *call = CurrentPluginCall();
    ReportLine line = Subject();
    line.Add("result", "crash");
    line.Add("call", call ? call : "none");
    char code[16];
    snprintf(code, sizeof code, "0x%08lX", (unsigned long)record->ExceptionCode);
    line.Add("code", code);
    line.Add("module", name.empty() ? "none" : name);
    char at[16];
    snprintf(at, sizeof at, "0x%lx", offset);
    line.Add("offset", at);
    line.Add("fault", fault);
    EndRun(line, std::string("the player crashed") + (call ? std::string(" in ") + call : "") + ": " + fault,
           ExitCrash);
}

} // namespace

PluginCall::PluginCall(const char *name) : slot_(ThreadSlot())
{
    outer_ = gCalls[slot_].exchange(name);
    NoteWorkerCall(slot_, name);
}

PluginCall::~PluginCall()
{
    gCalls[slot_].store(outer_);
    NoteWorkerCall(slot_, outer_);
    NoteProgress();
}

[[noreturn]] void EndRun(const ReportLine &line, const std::string &message, ExitCode code)
{
    PrintReport(line);
    PrintMessage(message);
    NoteWorkerEnding(code);
    TerminateProcess(GetCurrentProcess(), code);
    for (;;)
        Sleep(INFINITE);
}

std::string EntryDialog()
{
    std::lock_guard<std::mutex> lock(gSubjectLock);
    return gEntryDialog;
}

ReportLine ReportSubject()
{
    return Subject();
}

const char *CurrentPluginCall()
{
    for (std::atomic<const char *> &call : gCalls) {
        if (const char *name = call.load())
            return name;
    }
    return nullptr;
}

const char *ThisThreadsCall()
{
    return tSlot >= 0 ? gCalls[tSlot].load() : nullptr;
}

bool OnPlayersThread()
{
    return tSlot == 0;
}

void NoteProgress()
{
    gProgress++;
}

void WatchProgressOf(long long (*source)())
{
    gProgressSource = source;
}

void SuspendWatchdog(bool suspended)
{
    gSuspended = suspended;
}

void SetReportSubject(const ReportLine &subject)
{
    std::lock_guard<std::mutex> lock(gSubjectLock);
    gSubject = subject;
    NoteWorkerSubject(subject.Text(), subject.Json());
}

void StartWatchdog(int timeoutSeconds)
{
    gTimeoutSeconds = timeoutSeconds;
    ThreadSlot();   // the calling thread, the player's main one, takes the first slot
    HANDLE thread = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

void InstallCrashReport()
{
    // No error box on Windows: the report is the line.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
}
