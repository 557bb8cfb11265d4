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

// Starts one of the test programs beside this one with `arguments`
// (UTF-8, so names in any script pass whole), its temporary files in
// `tempFolder` (its host makes its folders under TEMP); the process
// handle, or null.  Its output goes nowhere, or, when `outputPath` is
// given, its standard output into that file and its standard error into
// the same path with ".err" added.
inline HANDLE StartChild(const std::string &program, const std::string &arguments,
                         const std::string &tempFolder, const std::string &outputPath = std::string())
{
    TurnOffWinesCrashDialog();
    std::wstring command = testhost::WideFromUtf8("\"" + testhost::ProgramFolder() + program + "\" " + arguments);
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    wchar_t oldTemp[MAX_PATH] = L"", oldTmp[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
    GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH);
    SetEnvironmentVariableW(L"TEMP", testhost::WideFromUtf8(tempFolder).c_str());
    SetEnvironmentVariableW(L"TMP", testhost::WideFromUtf8(tempFolder).c_str());
    // The platform's report of a crash (Wine prints one) goes nowhere.
    SECURITY_ATTRIBUTES inheritable = { sizeof inheritable, nullptr, TRUE };
    auto openForWriting = [&](const std::string &path) {
        return path.empty() ? CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          OPEN_EXISTING, 0, nullptr)
                            : CreateFileW(testhost::WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          &inheritable, CREATE_ALWAYS, 0, nullptr);
    };
    HANDLE output = openForWriting(outputPath);
    HANDLE errors = openForWriting(outputPath.empty() ? outputPath : outputPath + ".err");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = errors;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    for (HANDLE handle : { output, errors }) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    SetEnvironmentVariableW(L"TEMP", oldTemp);
    SetEnvironmentVariableW(L"TMP", oldTmp);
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
                      const std::string &tempFolder, DWORD patienceMs,
                      const std::string &outputPath = std::string())
{
    return EndOfChild(StartChild(program, arguments, tempFolder, outputPath), patienceMs);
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
