// The Export relay: the functions that the player looks up by name in the
// plug-in's DLL after the entry (file information, tag writing, the
// extended read, the file-info dialog, uninstalling).  Each is exported
// under its own name and forwards to the slave's export of the same name,
// found at the entry, with the same arguments, returning its result
// unchanged and writing the call's record around the forward while its
// switch is on.  The export directory lists exactly the names the slave
// has (ExportDirectory.h).
//
// With no slave function to forward to (before the entry, after a refused
// one, after Quit, or a name the slave lacks that was looked up before
// the entry) a call answers "not handled", 0 or null, and touches no
// slave.  The player calls these from any thread, several extended reads
// at once, so the slave's functions are read once per call from words
// that only the entry and Quit write.
#include "RelayState.h"

#include "CallRecord.h"
#include "ExportDirectory.h"

#include <atomic>

std::atomic<void *> gSlaveExports[ExportCount];

namespace {

template <typename Function>
Function SlaveExport(CallId call)
{
    return (Function)gSlaveExports[call - FirstExportCall].load(std::memory_order_relaxed);
}

// The four opens differ only in their call and the form of their file
// name.
template <CallId call, typename Function, typename Text>
intptr_t ForwardOpen(const Text *fn, int *size, int *bps, int *nch, int *srate)
{
    LogCallStart<call>(fn);
    auto slave = SlaveExport<Function>(call);
    intptr_t result = slave ? slave(fn, size, bps, nch, srate) : 0;
    LogCallEnd<call>(result, size, bps, nch, srate);
    return result;
}

} // namespace

void TakeSlaveExports(HMODULE slave)
{
    bool present[ExportCount];
    for (int i = 0; i < ExportCount; i++) {
        void *function =
            slave ? (void *)GetProcAddress(slave, CallTable[FirstExportCall + i].name) : nullptr;
        gSlaveExports[i].store(function, std::memory_order_relaxed);
        present[i] = function != nullptr;
    }
    ListOwnExports(OwnInstance, present);
}

void ForgetSlaveExports()
{
    for (std::atomic<void *> &function : gSlaveExports)
        function.store(nullptr, std::memory_order_relaxed);
    ListEveryOwnExport(OwnInstance);
}

extern "C" {

__declspec(dllexport) int winampGetExtendedFileInfo(const char *fn, const char *field, char *dest,
                                                    size_t destlen)
{
    LogCallStart<ExportwinampGetExtendedFileInfo>(fn, field, destlen);
    auto slave = SlaveExport<GetExtendedFileInfoFunction>(ExportwinampGetExtendedFileInfo);
    int result = slave ? slave(fn, field, dest, destlen) : 0;
    LogCallEnd<ExportwinampGetExtendedFileInfo>(result, dest, destlen);
    return result;
}

__declspec(dllexport) int winampGetExtendedFileInfoW(const wchar_t *fn, const char *field,
                                                     wchar_t *dest, size_t destlen)
{
    LogCallStart<ExportwinampGetExtendedFileInfoW>(fn, field, destlen);
    auto slave = SlaveExport<GetExtendedFileInfoWFunction>(ExportwinampGetExtendedFileInfoW);
    int result = slave ? slave(fn, field, dest, destlen) : 0;
    LogCallEnd<ExportwinampGetExtendedFileInfoW>(result, dest, destlen);
    return result;
}

__declspec(dllexport) int winampSetExtendedFileInfo(const char *fn, const char *field,
                                                    const char *value)
{
    LogCallStart<ExportwinampSetExtendedFileInfo>(fn, field, value);
    auto slave = SlaveExport<SetExtendedFileInfoFunction>(ExportwinampSetExtendedFileInfo);
    int result = slave ? slave(fn, field, value) : 0;
    LogCallEnd<ExportwinampSetExtendedFileInfo>(result);
    return result;
}

__declspec(dllexport) int winampSetExtendedFileInfoW(const wchar_t *fn, const char *field,
                                                     const wchar_t *value)
{
    LogCallStart<ExportwinampSetExtendedFileInfoW>(fn, field, value);
    auto slave = SlaveExport<SetExtendedFileInfoWFunction>(ExportwinampSetExtendedFileInfoW);
    int result = slave ? slave(fn, field, value) : 0;
    LogCallEnd<ExportwinampSetExtendedFileInfoW>(result);
    return result;
}

__declspec(dllexport) int winampWriteExtendedFileInfo()
{
    LogCallStart<ExportwinampWriteExtendedFileInfo>();
    auto slave = SlaveExport<WriteExtendedFileInfoFunction>(ExportwinampWriteExtendedFileInfo);
    int result = slave ? slave() : 0;
    LogCallEnd<ExportwinampWriteExtendedFileInfo>(result);
    return result;
}

__declspec(dllexport) intptr_t winampGetExtendedRead_open(const char *fn, int *size, int *bps,
                                                          int *nch, int *srate)
{
    return ForwardOpen<ExportwinampGetExtendedRead_open, ExtendedReadOpenFunction>(fn, size, bps, nch,
                                                                                   srate);
}

__declspec(dllexport) intptr_t winampGetExtendedRead_open_float(const char *fn, int *size,
                                                                int *bps, int *nch, int *srate)
{
    return ForwardOpen<ExportwinampGetExtendedRead_open_float, ExtendedReadOpenFunction>(
        fn, size, bps, nch, srate);
}

__declspec(dllexport) intptr_t winampGetExtendedRead_openW(const wchar_t *fn, int *size, int *bps,
                                                           int *nch, int *srate)
{
    return ForwardOpen<ExportwinampGetExtendedRead_openW, ExtendedReadOpenWFunction>(fn, size, bps,
                                                                                     nch, srate);
}

__declspec(dllexport) intptr_t winampGetExtendedRead_openW_float(const wchar_t *fn, int *size,
                                                                 int *bps, int *nch, int *srate)
{
    return ForwardOpen<ExportwinampGetExtendedRead_openW_float, ExtendedReadOpenWFunction>(
        fn, size, bps, nch, srate);
}

__declspec(dllexport) intptr_t winampGetExtendedRead_getData(intptr_t handle, char *dest,
                                                             size_t len, int *killswitch)
{
    LogCallStart<ExportwinampGetExtendedRead_getData>(handle, dest, len, killswitch);
    auto slave = SlaveExport<ExtendedReadGetDataFunction>(ExportwinampGetExtendedRead_getData);
    intptr_t result = slave ? slave(handle, dest, len, killswitch) : 0;
    LogCallEnd<ExportwinampGetExtendedRead_getData>(result);
    return result;
}

__declspec(dllexport) int winampGetExtendedRead_setTime(intptr_t handle, int time_in_ms)
{
    LogCallStart<ExportwinampGetExtendedRead_setTime>(handle, time_in_ms);
    auto slave = SlaveExport<ExtendedReadSetTimeFunction>(ExportwinampGetExtendedRead_setTime);
    int result = slave ? slave(handle, time_in_ms) : 0;
    LogCallEnd<ExportwinampGetExtendedRead_setTime>(result);
    return result;
}

__declspec(dllexport) void winampGetExtendedRead_close(intptr_t handle)
{
    bool entered = LogCallStart<ExportwinampGetExtendedRead_close>(handle);
    auto slave = SlaveExport<ExtendedReadCloseFunction>(ExportwinampGetExtendedRead_close);
    if (slave)
        slave(handle);
    LogCallReturned<ExportwinampGetExtendedRead_close>(entered);
}

__declspec(dllexport) int winampUseUnifiedFileInfoDlg(const wchar_t *fn)
{
    LogCallStart<ExportwinampUseUnifiedFileInfoDlg>(fn);
    auto slave = SlaveExport<UseUnifiedFileInfoDlgFunction>(ExportwinampUseUnifiedFileInfoDlg);
    int result = slave ? slave(fn) : 0;
    LogCallEnd<ExportwinampUseUnifiedFileInfoDlg>(result);
    return result;
}

__declspec(dllexport) HWND winampAddUnifiedFileInfoPane(int n, const wchar_t *fn, HWND parent,
                                                        wchar_t *name, size_t namelen)
{
    LogCallStart<ExportwinampAddUnifiedFileInfoPane>(n, fn, parent, namelen);
    auto slave = SlaveExport<AddUnifiedFileInfoPaneFunction>(ExportwinampAddUnifiedFileInfoPane);
    HWND result = slave ? slave(n, fn, parent, name, namelen) : nullptr;
    LogCallEnd<ExportwinampAddUnifiedFileInfoPane>((int)(intptr_t)result, name, namelen);
    return result;
}

// The player passes the plug-in's own instance, which for the slave is
// the slave's, as the entry hands it the slave's in hDllInstance.
__declspec(dllexport) int winampUninstallPlugin(HINSTANCE hdll, HWND parent, int param)
{
    LogCallStart<ExportwinampUninstallPlugin>(hdll, parent, param);
    auto slave = SlaveExport<UninstallPluginFunction>(ExportwinampUninstallPlugin);
    HINSTANCE instance = hdll == OwnInstance && SlaveInstance ? SlaveInstance : hdll;
    int result = slave ? slave(instance, parent, param) : 0;
    LogCallEnd<ExportwinampUninstallPlugin>(result);
    return result;
}

} // extern "C"
