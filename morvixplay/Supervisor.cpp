#include "Supervisor.h"

#include "Utf8Text.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const wchar_t WorkerVariable[] = L"MORVIX_PLAY_WORKER";
const int CallSlots = 64;
const int CallNameSize = 48;
const int SubjectSize = 4096;

// Lives in a mapping both processes hold: a page written by the worker
// stays the system's when the worker dies.
struct WorkerRecord {
    volatile LONG ended;        // the worker ended of its own accord...
    volatile LONG code;         // ...with this code
    char subjectText[SubjectSize];
    char subjectJson[SubjectSize];
    char calls[CallSlots][CallNameSize];
    // Noted when the plug-in's own import of the exit functions was used.
    volatile LONG exitNoted;
    volatile LONG exitOnPlayersThread;
    char exitCall[CallNameSize];
};

WorkerRecord gLocalRecord;
WorkerRecord *gRecord = &gLocalRecord;
bool gIsWorker = false;

// Picks up the record the watching process handed down, once.
struct WorkerSetup {
    WorkerSetup()
    {
        wchar_t value[32] = L"";
        if (!GetEnvironmentVariableW(WorkerVariable, value, 32))
            return;
        HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wcstoul(value, nullptr, 10)));
        void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(WorkerRecord));
        if (!view)
            return;
        gRecord = static_cast<WorkerRecord *>(view);
        gIsWorker = true;
        // A worker's own children are no workers of this record.
        SetEnvironmentVariableW(WorkerVariable, nullptr);
    }
};
WorkerSetup gWorkerSetup;

void CopyText(char *to, size_t size, const std::string &text)
{
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(to, text.data(), length);
    to[length] = '\0';
}

HANDLE Inheritable(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle && handle != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return copy;
    return nullptr;
}

void WriteTo(DWORD which, const std::string &text)
{
    HANDLE handle = GetStdHandle(which);
    DWORD done = 0;
    if (handle && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

std::string Hex(DWORD value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", (unsigned long)value);
    return text;
}

} // namespace

bool IsWorker()
{
    return gIsWorker;
}

int RunWorker(const std::string &plugin, bool json)
{
    SECURITY_ATTRIBUTES inheritable = { sizeof inheritable, nullptr, TRUE };
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0,
                                        sizeof(WorkerRecord), nullptr);
    WorkerRecord *record = mapping ? static_cast<WorkerRecord *>(
                                         MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(WorkerRecord)))
                                   : nullptr;
    if (!record) {
        WriteTo(STD_ERROR_HANDLE, "morvix-play: cannot make the worker's record\n");
        return ExitUsage;
    }
    SetEnvironmentVariableW(WorkerVariable, std::to_wstring(reinterpret_cast<uintptr_t>(mapping)).c_str());
    wchar_t program[MAX_PATH * 4] = L"";
    GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    std::wstring commandLine = GetCommandLineW();
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
    for (HANDLE handle : { startup.hStdInput, startup.hStdOutput, startup.hStdError }) {
        if (handle)
            CloseHandle(handle);
    }
    SetEnvironmentVariableW(WorkerVariable, nullptr);
    if (!started) {
        WriteTo(STD_ERROR_HANDLE, "morvix-play: cannot start its worker (error " +
                                      std::to_string(GetLastError()) + ")\n");
        return ExitUsage;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (record->ended)
        return record->code;

    // The plug-in ended the process: the line the worker could not write.
    // The call the player was in (the main thread's first); none means it
    // waited between calls, so a thread of the plug-in's own ended it.
    std::string call;
    if (record->exitNoted) {
        // The thread that ended it is known: the player's (in a call), a
        // thread of the tool's in a call (decode's readers), or the plug-in's.
        record->exitCall[CallNameSize - 1] = '\0';
        call = record->exitCall;
        if (call.empty() && record->exitOnPlayersThread)
            call = "none";
    } else {
        for (int slot = 0; slot < CallSlots && call.empty(); slot++) {
            record->calls[slot][CallNameSize - 1] = '\0';
            call = record->calls[slot];
        }
    }
    record->subjectText[SubjectSize - 1] = '\0';
    record->subjectJson[SubjectSize - 1] = '\0';
    std::string text = record->subjectText;
    std::string jsonStart = record->subjectJson;
    if (text.empty()) {
        std::string quoted = "\"";
        for (char c : plugin) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        text = "plugin=" + quoted;
        jsonStart = "{\"plugin\":" + quoted;
    }
    // A fault nobody reported (the crash report had no stack left, say)
    // is a crash, whatever else ends a process is the plug-in's doing.
    bool fault = code >= 0xC0000000u;
    const char *result = fault ? "crash" : "exited";
    std::string codeText = fault ? Hex(code) : std::to_string(code);
    std::string where = call.empty() ? "thread" : "call";
    std::string whereValue = call.empty() ? "decoder" : call;
    if (json)
        WriteTo(STD_OUTPUT_HANDLE, jsonStart + ",\"result\":\"" + result + "\",\"code\":" +
                                       (fault ? "\"" + codeText + "\"" : codeText) + ",\"" + where + "\":\"" +
                                       whereValue + "\"}\n");
    else
        WriteTo(STD_OUTPUT_HANDLE, text + " result=" + result + " code=" + codeText + " " + where + "=" +
                                       whereValue + "\n");
    std::string message = fault ? "the player crashed (" + codeText + ") "
                                : "the plug-in ended the process with code " + codeText + " ";
    message += call.empty() ? "on a thread of its own, while the player waited between calls"
                            : "in " + call;
    WriteTo(STD_ERROR_HANDLE, "morvix-play: " + message + "\n");
    return fault ? ExitCrash : ExitProcessEnded;
}

void NoteWorkerEnding(ExitCode code)
{
    gRecord->code = code;
    MemoryBarrier();
    gRecord->ended = 1;
}

void NoteWorkerSubject(const std::string &text, const std::string &json)
{
    CopyText(gRecord->subjectText, SubjectSize, text);
    std::string start = json.size() > 1 ? json.substr(0, json.size() - 1) : std::string("{");
    CopyText(gRecord->subjectJson, SubjectSize, start);
}

void NoteWorkerExit(bool playersThread, const char *call)
{
    if (gRecord->exitNoted)
        return;
    gRecord->exitOnPlayersThread = playersThread ? 1 : 0;
    size_t length = call ? strnlen(call, CallNameSize - 1) : 0;
    if (call)
        memcpy(gRecord->exitCall, call, length);
    gRecord->exitCall[length] = '\0';
    MemoryBarrier();
    gRecord->exitNoted = 1;
}

void NoteWorkerCall(int slot, const char *call)
{
    if (slot < 0 || slot >= CallSlots)
        return;
    char *to = gRecord->calls[slot];
    if (!call) {
        to[0] = '\0';
        return;
    }
    size_t length = strnlen(call, CallNameSize - 1);
    memcpy(to, call, length);
    to[length] = '\0';
}
