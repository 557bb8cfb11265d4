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
//
// child_player slave-thread-across-unload relay|direct
//   Plays through a slave that keeps itself loaded (a reference of its own)
//   and runs a thread of its own that sends the player's window
//   IPC_GETVERSION through its own import of SendMessageTimeoutA, over and
//   over, and writes to its output plug-in (through its record, and through
//   the pointer it took at the start) and to the player's visualisation.
//   The player quits and unloads the plug-in while the thread is inside a
//   send, then goes on handling messages, and at last lets the thread end.
//   Prints whether sends went on after the unload (1), how many failed,
//   the last answer, and whether writes reached the player's output
//   plug-in (1); then, on a line of its own, whether a send was out across
//   the unload (1; the window's thread may have answered it inside Quit).  Exit code
//   0, or 0x5742 when a fault was raised inside the image of the unloaded
//   plug-in.  "direct" loads the slave itself as the plug-in.
#include "PluginHost.h"
#include "MessagePump.h"
#include "SlaveScript.h"
#include "Utf8Text.h"

#include <atomic>
#include <cstdio>
#include <functional>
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

struct SlaveThread {
    const SlaveSystem *system;
    In_Module *module;
    Out_Module *outAtStart;
    HWND player;
    std::atomic<bool> stop{ false };
    std::atomic<bool> inSend{ false };
    std::atomic<bool> unloaded{ false };
    std::atomic<int> sends{ 0 };
    std::atomic<int> failed{ 0 };
    std::atomic<int> across{ 0 };
    std::atomic<int> answer{ 0 };
};

DWORD WINAPI SendAcrossTheUnload(void *context)
{
    SlaveThread *slave = static_cast<SlaveThread *>(context);
    static short samples[1152];
    while (!slave->stop.load()) {
        bool unloadedBefore = slave->unloaded.load();
        DWORD_PTR answer = 0;
        slave->inSend.store(true);
        LRESULT sent = slave->system->SendMessageTimeoutA(slave->player, WM_USER, 0, 0, SMTO_NORMAL, 20000,
                                                          &answer);
        slave->inSend.store(false);
        slave->sends++;
        if (!sent)
            slave->failed++;
        slave->answer.store(static_cast<int>(answer));
        if (!unloadedBefore && slave->unloaded.load())
            slave->across++;
        if (slave->module->outMod)
            slave->module->outMod->Write(reinterpret_cast<char *>(samples), sizeof samples);
        slave->outAtStart->Write(reinterpret_cast<char *>(samples), sizeof samples);
        if (slave->module->SAAddPCMData)
            slave->module->SAAddPCMData(samples, 2, 16, 0);
    }
    return 0;
}

void PumpWhile(const std::function<bool()> &condition, DWORD mostMs)
{
    DWORD start = GetTickCount();
    while (condition() && GetTickCount() - start < mostMs) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        testhost::PumpMessages();
    }
}

int SlaveThreadAcrossUnload(const std::string &way)
{
    bool direct = way == "direct";
    AddVectoredExceptionHandler(1, NoteFaultsInUnloadedImages);
    testhost::PluginHost host("in_test.dll", direct ? "" : "slave_script.dll",
                              direct ? "slave_script.dll" : "in_morvix.dll");
    if (!host.SetupError().empty())
        return 3;
    std::string slavePath = direct ? host.PluginPath() : host.SlavePath();
    HMODULE kept = LoadLibraryW(testhost::WideFromUtf8(slavePath).c_str());
    if (!kept || !host.Start())
        return 4;
    host.Module()->Play(const_cast<char *>("C:\\Music\\File.scr"));
    auto system = reinterpret_cast<GetSlaveSystemFunction>(
        reinterpret_cast<void *>(GetProcAddress(kept, "GetSlaveSystem")));
    auto script = reinterpret_cast<GetSlaveScriptFunction>(
        reinterpret_cast<void *>(GetProcAddress(kept, "GetSlaveScript")));
    if (!system || !script || !script()->module->outMod)
        return 5;
    SlaveThread slave;
    slave.system = system();
    slave.module = script()->module;
    slave.outAtStart = slave.module->outMod;
    slave.player = host.MainWindow();
    HANDLE thread = CreateThread(nullptr, 0, SendAcrossTheUnload, &slave, 0, nullptr);
    if (!thread)
        return 6;
    PumpWhile([&] { return slave.sends.load() < 5; }, 20000);
    // The window's thread stops answering: the thread's next send waits
    // inside SendMessageTimeoutA until the plug-in is gone.
    DWORD start = GetTickCount();
    while (!(slave.inSend.load() && (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) &&
           GetTickCount() - start < 20000)
        Sleep(1);
    host.Module()->Stop();
    Image image = ImageOf(host.PluginModule());
    host.Quit();
    host.Unload();
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(image.base, &region, sizeof region);
    if (!(region.Type == MEM_IMAGE && region.AllocationBase == image.base))
        gUnloaded[gUnloadedCount++] = image;
    slave.unloaded.store(true);
    int sendsAtUnload = slave.sends.load();
    PumpWhile([&] { return slave.sends.load() < sendsAtUnload + 20; }, 20000);
    slave.stop.store(true);
    PumpWhile([&] { return WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }, 20000);
    CloseHandle(thread);
    // Whether a send was out across the unload says how hard the run was,
    // not what it gave: on its own line.
    printf("sends after the unload %d, failed %d, answer %d, writes %d\nacross the unload %d\n",
           slave.sends.load() > sendsAtUnload ? 1 : 0, slave.failed.load(), slave.answer.load(),
           testhost::Fakes().CallsNamed("Output::Write").size() > 0 ? 1 : 0, slave.across.load() > 0 ? 1 : 0);
    fflush(stdout);
    FreeLibrary(kept);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "filter-chain" && argc == 3)
        return FilterChain(argv[2]);
    if (scenario == "slave-thread-across-unload" && argc == 3)
        return SlaveThreadAcrossUnload(argv[2]);
    if (scenario == "write-log" && argc == 7)
        return WriteLog(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    fprintf(stderr, "usage: child_player filter-chain load-order|reverse-order\n"
                    "       child_player write-log LOG_FILE PLUGIN_NAME WRITER THREADS RECORDS\n"
                    "       child_player slave-thread-across-unload relay|direct\n");
    return 2;
}
