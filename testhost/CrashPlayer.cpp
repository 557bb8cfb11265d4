// crash_player.exe PLUGIN_NAME LOG_FILE TRACK [without-relay]: a player
// that a test starts as a child process to be crashed by its plug-in.  It sets up the relay as
// PLUGIN_NAME with slave_crash.dll as its slave, turns on the records of
// every call the slave makes and the log file LOG_FILE, starts it and plays
// TRACK, or, for a TRACK that contains "extended", reads it through the
// plug-in's extended read on a thread of its own, as a format converter
// does.  The slave then faults; if the process is still alive after ten
// seconds it ends with exit code 7.  With "without-relay" it plays the
// slave itself, to show how the process ends without the relay.
#include "PluginHost.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *gTrack = nullptr;
HMODULE gPlugin = nullptr;

DWORD WINAPI ConvertingThread(void *)
{
    ExtendedReadOpenFunction open = reinterpret_cast<ExtendedReadOpenFunction>(
        reinterpret_cast<void *>(GetProcAddress(gPlugin, "winampGetExtendedRead_open")));
    ExtendedReadGetDataFunction getData = reinterpret_cast<ExtendedReadGetDataFunction>(
        reinterpret_cast<void *>(GetProcAddress(gPlugin, "winampGetExtendedRead_getData")));
    if (open == nullptr || getData == nullptr)
        return 1;
    int size = 0, bps = 0, nch = 0, srate = 0;
    intptr_t handle = open(gTrack, &size, &bps, &nch, &srate);
    char block[576];
    int killswitch = 0;
    getData(handle, block, sizeof block, &killswitch);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "without-relay") == 0)) {
        fprintf(stderr, "usage: crash_player PLUGIN_NAME LOG_FILE TRACK [without-relay]\n");
        return 2;
    }
    bool withoutRelay = argc == 5;
    // No dialog for the fault on Windows: the process just ends.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testhost::PluginHost host(argv[1], withoutRelay ? "" : "slave_crash.dll",
                              withoutRelay ? "slave_crash.dll" : "in_morvix.dll");
    if (!host.SetupError().empty()) {
        fprintf(stderr, "%s\n", host.SetupError().c_str());
        return 3;
    }
    std::string section = "Morvix, " + host.PluginName();
    std::string profile = host.Folder() + "plugin.ini";
    const char *const keys[] = { "bLogCore_SetInfo", "bLogOutput_Write",
                                 "bLogExport_winampGetExtendedRead_getData" };
    for (const char *key : keys)
        WritePrivateProfileStringA(section.c_str(), key, "1", profile.c_str());
    WritePrivateProfileStringA(section.c_str(), "LogFile", argv[2], profile.c_str());
    if (!host.Start()) {
        fprintf(stderr, "the plug-in refused to start\n");
        return 4;
    }
    if (strstr(argv[3], "extended")) {
        gTrack = argv[3];
        gPlugin = host.PluginModule();
        HANDLE thread = CreateThread(nullptr, 0, ConvertingThread, nullptr, 0, nullptr);
        if (thread)
            CloseHandle(thread);
    } else {
        host.Module()->Play(argv[3]);
    }
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 10000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        testhost::PumpMessages();
    }
    return 7;
}
