// child_player.exe SCENARIO ...: a player that a test starts as a child
// process, for what cannot be shown inside the test's own process.
//
// child_player filter-chain load-order|reverse-order
//   Puts in a top-level exception filter of its own, starts two copies of
//   the relay (in_One.dll, then in_Two.dll, each with its slave), quits and
//   unloads them in the order given, and then faults with nothing to
//   handle it.  Exit code 0x6000 + the number of copies that stayed
//   loaded: its own filter saw the fault.  0x5742: a fault was raised
//   inside the image of a copy that had been unloaded (counted by a
//   vectored handler, as a fault there may be swallowed on the way).
//   Anything else: the process died some other way.
//
// child_player write-log LOG_FILE PLUGIN_NAME WRITER THREADS RECORDS
//   Starts the relay as PLUGIN_NAME with LogFile=LOG_FILE and the records
//   of Output Write on, and has THREADS threads make RECORDS Write calls
//   each, thread t writing the sizes (WRITER + t) * 100000 + 0, 1, 2, ...;
//   then quits.  Exit code 0 when all went through.
#include "PluginHost.h"
#include "MessagePump.h"
#include "SlaveScript.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const UINT FilterSawTheFault = 0x6000;
const UINT FaultInAnUnloadedImage = 0x5742;

struct Image {
    const char *base;
    DWORD size;
};
Image gUnloaded[2];
int gUnloadedCount = 0;
int gStayedLoaded = 0;

LONG WINAPI PlayersOwnFilter(EXCEPTION_POINTERS *)
{
    ExitProcess(FilterSawTheFault + gStayedLoaded);
}

LONG CALLBACK NoteFaultsInUnloadedImages(EXCEPTION_POINTERS *info)
{
    const char *address = static_cast<const char *>(info->ExceptionRecord->ExceptionAddress);
    for (int i = 0; i < gUnloadedCount; i++) {
        if (address >= gUnloaded[i].base && address < gUnloaded[i].base + gUnloaded[i].size)
            ExitProcess(FaultInAnUnloadedImage);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

Image ImageOf(HMODULE module)
{
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(module);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        reinterpret_cast<const char *>(module) + dos->e_lfanew);
    return Image{ reinterpret_cast<const char *>(module), nt->OptionalHeader.SizeOfImage };
}

void QuitAndUnload(testhost::PluginHost &host)
{
    Image image = ImageOf(host.PluginModule());
    host.Quit();
    host.Unload();
    // Only a copy that is really gone counts: one that keeps itself
    // loaded still has its image in place.  (Under Wine an unloaded
    // image's range may go back to a reservation, so not free.)
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(image.base, &region, sizeof region);
    if (region.Type == MEM_IMAGE && region.AllocationBase == image.base)
        gStayedLoaded++;
    else
        gUnloaded[gUnloadedCount++] = image;
}

int FilterChain(const std::string &order)
{
    SetUnhandledExceptionFilter(PlayersOwnFilter);
    AddVectoredExceptionHandler(1, NoteFaultsInUnloadedImages);
    {
        testhost::PluginHost one("in_One.dll");
        testhost::PluginHost two("in_Two.dll");
        if (!one.SetupError().empty() || !two.SetupError().empty() || !one.Start() || !two.Start()) {
            fprintf(stderr, "the copies could not be started\n");
            return 3;
        }
        if (order == "load-order") {
            QuitAndUnload(one);
            QuitAndUnload(two);
        } else {
            QuitAndUnload(two);
            QuitAndUnload(one);
        }
    }
    // Reserved, never committed: a write there faults (page 0 would not,
    // under Wine).
    int *volatile target = static_cast<int *>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    *target = 1;
    return 4;
}

struct Writer {
    Out_Module *out;
    int first;
    int records;
};

char gBlock[576];

DWORD WINAPI WriteRecords(void *context)
{
    const Writer *writer = static_cast<const Writer *>(context);
    for (int i = 0; i < writer->records; i++)
        writer->out->Write(gBlock, writer->first + i);
    return 0;
}

int WriteLog(const std::string &logFile, const std::string &pluginName, int writerBase, int threads,
             int records)
{
    testhost::PluginHost host(pluginName);
    if (!host.SetupError().empty())
        return 3;
    std::string section = "Morvix, " + host.PluginName();
    std::string profile = host.Folder() + "plugin.ini";
    WritePrivateProfileStringA(section.c_str(), "bLogOutput_Write", "1", profile.c_str());
    WritePrivateProfileStringA(section.c_str(), "LogFile", logFile.c_str(), profile.c_str());
    if (!host.Start())
        return 4;
    ShowWindow(host.LogWindow(), SW_HIDE);
    host.Module()->Play(const_cast<char *>("C:\\Music\\File.scr"));
    // The slave's output plug-in, which is the relay's.
    GetSlaveScriptFunction script = reinterpret_cast<GetSlaveScriptFunction>(
        reinterpret_cast<void *>(GetProcAddress(host.SlaveModule(), "GetSlaveScript")));
    if (!script)
        return 5;
    Out_Module *out = script()->module->outMod;
    std::vector<Writer> writers(threads);
    std::vector<HANDLE> handles;
    for (int t = 0; t < threads; t++) {
        writers[t] = { out, (writerBase + t) * 100000, records };
        handles.push_back(CreateThread(nullptr, 0, WriteRecords, &writers[t], 0, nullptr));
    }
    while (WaitForMultipleObjects((DWORD)handles.size(), handles.data(), TRUE, 0) == WAIT_TIMEOUT) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        testhost::PumpMessages();
    }
    for (HANDLE handle : handles)
        CloseHandle(handle);
    host.Module()->Stop();
    host.Quit();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "filter-chain" && argc == 3)
        return FilterChain(argv[2]);
    if (scenario == "write-log" && argc == 7)
        return WriteLog(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    fprintf(stderr, "usage: child_player filter-chain load-order|reverse-order\n"
                    "       child_player write-log LOG_FILE PLUGIN_NAME WRITER THREADS RECORDS\n");
    return 2;
}
