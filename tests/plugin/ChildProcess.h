// Child processes for the plug-in tests that end a process (a fault
// nobody handles) or need a second one (two players writing one file),
// and reading the files they leave.
#pragma once

#include "PluginHost.h"
#include "PluginTestSupport.h"

#include <windows.h>

#include <string>
#include <vector>

// Under Wine an unhandled fault opens the crash dialog, which holds the
// dying process open until someone answers it; this prefix's dialog is
// turned off.  On Windows the child turns off its own error box.
inline void TurnOffWinesCrashDialog()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        DWORD off = 0;
        RegSetValueExA(key, "ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&off),
                       sizeof off);
        RegCloseKey(key);
    }
}

// Starts one of the test programs beside this one with `arguments`, its
// temporary files in `tempFolder` (its host makes its folders under TEMP)
// and its output going nowhere; the process handle, or null.
inline HANDLE StartChild(const std::string &program, const std::string &arguments,
                         const std::string &tempFolder)
{
    TurnOffWinesCrashDialog();
    std::string command = "\"" + testhost::ProgramFolder() + program + "\" " + arguments;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    char oldTemp[MAX_PATH] = "", oldTmp[MAX_PATH] = "";
    GetEnvironmentVariableA("TEMP", oldTemp, sizeof oldTemp);
    GetEnvironmentVariableA("TMP", oldTmp, sizeof oldTmp);
    SetEnvironmentVariableA("TEMP", tempFolder.c_str());
    SetEnvironmentVariableA("TMP", tempFolder.c_str());
    // The platform's report of a crash (Wine prints one) goes nowhere.
    SECURITY_ATTRIBUTES inheritable = { sizeof inheritable, nullptr, TRUE };
    HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nowhere;
    startup.hStdOutput = nowhere;
    startup.hStdError = nowhere;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    if (nowhere != INVALID_HANDLE_VALUE)
        CloseHandle(nowhere);
    SetEnvironmentVariableA("TEMP", oldTemp);
    SetEnvironmentVariableA("TMP", oldTmp);
    if (!started)
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for a child and closes its handle: its exit code, or 0xFFFFFFFF
// when there was none or it did not end within `patienceMs` (it is then
// ended).
inline DWORD EndOfChild(HANDLE process, DWORD patienceMs)
{
    if (!process)
        return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, patienceMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    else
        TerminateProcess(process, 9);
    CloseHandle(process);
    return code;
}

inline DWORD RunChild(const std::string &program, const std::string &arguments,
                      const std::string &tempFolder, DWORD patienceMs)
{
    return EndOfChild(StartChild(program, arguments, tempFolder), patienceMs);
}

// The file's bytes, or "<missing>".
inline std::string FileBytes(const std::string &path)
{
    return FileBytesAt(path);
}

// The file's rows, each of which must end in CRLF; a row that does not is
// kept with a marker, so that a comparison shows it.
inline std::vector<std::string> FileRows(const std::string &path)
{
    return FileRowsAt(path);
}
