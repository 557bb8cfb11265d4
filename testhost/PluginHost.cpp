#include "PluginHost.h"

#include "PlayerWindow.h"
#include "TempFolder.h"
#include "Utf8Text.h"

namespace testhost {

std::string ProgramFolder()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    // Keeps the closing backslash: "C:\t\a.exe" gives "C:\t\". Without any backslash the result is
    // empty, since npos + 1 is 0.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

PluginHost::PluginHost(std::string pluginName, std::string slaveBinary, std::string pluginBinary,
                       std::string folderName)
    : pluginName_(std::move(pluginName))
{
    Fakes().Reset();
    folder_ = CreateFreshFolder();
    // The player's main window, its settings in the fresh folder.
    mainWindow_ = CreatePlayerWindow(WideFromUtf8(folder_), WideFromUtf8(folder_));
    KeepPlayerWindowMessages();
    ForgetPlayerWindowMessages();
    Fakes().OutModule()->hMainWindow = mainWindow_;
    if (folder_.empty()) {
        setupError_ = "cannot create a folder under the temporary folder";
        return;
    }
    freshFolder_ = folder_;
    if (!folderName.empty()) {
        folder_ += "\\" + folderName;
        if (!CreateDirectoryW(WideFromUtf8(folder_).c_str(), nullptr)) {
            setupError_ = "cannot create the folder " + folder_;
            return;
        }
    }
    folder_ += "\\";
    std::string built = ProgramFolder() + pluginBinary;
    if (!CopyFileW(WideFromUtf8(built).c_str(), WideFromUtf8(PluginPath()).c_str(), TRUE)) {
        setupError_ = "cannot copy " + built;
        return;
    }
    if (!slaveBinary.empty()) {
        std::string slave = ProgramFolder() + slaveBinary;
        if (!CopyFileW(WideFromUtf8(slave).c_str(), WideFromUtf8(SlavePath()).c_str(), TRUE))
            setupError_ = "cannot copy " + slave;
    }
}

// The order matters: the plug-in's Quit needs its code still loaded and the main window alive, and
// Windows does not delete a DLL file while it is loaded.
PluginHost::~PluginHost()
{
    if (module_ != nullptr && !quit_)
        Quit();
    if (plugin_ != nullptr)
        FreeLibrary(plugin_);
    if (mainWindow_ != nullptr)
        DestroyWindow(mainWindow_);
    PumpMessages();
    if (!freshFolder_.empty())
        RemoveFolder(freshFolder_);
}

In_Module *PluginHost::Load()
{
    if (!setupError_.empty())
        return nullptr;
    plugin_ = LoadLibraryW(WideFromUtf8(PluginPath()).c_str());
    if (plugin_ == nullptr)
        return nullptr;
    GetInModuleFunction entry = reinterpret_cast<GetInModuleFunction>(
        reinterpret_cast<void *>(GetProcAddress(plugin_, "winampGetInModule2")));
    // plugin_ stays set on this failure, so the destructor still frees the library.
    if (entry == nullptr)
        return nullptr;
    module_ = entry();
    return module_;
}

void *PluginHost::ServiceGiven() const
{
    return PlayerService();
}

// Needs a successful Load, because module_ is not checked. It comes before Init so that the
// plug-in finds its window and callbacks in place.
void PluginHost::Connect()
{
    module_->hMainWindow = mainWindow_;
    Fakes().Install(module_);
    if (InitHasResult(module_->version))
        module_->service = ServiceGiven();
}

// The version picks which form of Init is called; 0 stands in for the form without a result.
int PluginHost::Init()
{
    if (InitHasResult(module_->version))
        return module_->InitWithResult();
    module_->Init();
    return 0;
}

// True means that the module was loaded and Init was called. Init's own result is dropped, so a
// test that needs it makes the three calls itself.
bool PluginHost::Start()
{
    if (Load() == nullptr)
        return false;
    Connect();
    Init();
    return true;
}

void PluginHost::Quit()
{
    if (module_ == nullptr || quit_)
        return;
    // Set before the call, so that a second or nested Quit does nothing.
    quit_ = true;
    module_->Quit();
    PumpMessages();
}

// Does not call the module's Quit. Clearing the pointers and setting quit_ keeps the destructor
// from calling into the freed library or freeing it twice.
void PluginHost::Unload()
{
    if (plugin_ != nullptr)
        FreeLibrary(plugin_);
    plugin_ = nullptr;
    module_ = nullptr;
    quit_ = true;
}

// The full path tells this host's slave from a file of the same name loaded from elsewhere. No
// reference is added, so the caller must not free the handle.
HMODULE PluginHost::SlaveModule() const
{
    return GetModuleHandleW(WideFromUtf8(SlavePath()).c_str());
}

FARPROC PluginHost::SlaveExport(const char *name) const
{
    HMODULE slave = SlaveModule();
    return slave != nullptr ? GetProcAddress(slave, name) : nullptr;
}

HWND PluginHost::LogWindow() const
{
    return FindLogWindow(pluginName_);
}

std::vector<std::string> PluginHost::LogItems() const
{
    PumpMessages();
    HWND window = LogWindow();
    CatchUpLogWindow(window);
    return window != nullptr ? ReadListBox(window) : std::vector<std::string>();
}

std::vector<std::string> PluginHost::LogLines() const
{
    std::vector<std::string> items = LogItems();
    // Drops at most one empty last item, and does so before stripping: a line holding only its
    // 11-character prefix becomes empty below but must still count.
    if (!items.empty() && items.back().empty())
        items.pop_back();
    for (std::string &item : items)
        item = StripTimePrefix(item);
    return items;
}

} // namespace testhost
