#include "PlayerWindow.h"

#include "MessagePump.h"
#include "Utf8Text.h"

#include <atomic>
#include <map>

namespace testhost {

namespace {

const wchar_t WindowClass[] = L"MorvixStandInPlayer";

// The numbers of the queries answered (player-ipc.md names them).
enum IpcQuery {
    IpcGetVersion = 0,
    IpcGetVersionString = 1,
    IpcIsPlaying = 104,
    IpcGetOutputTime = 105,
    IpcJumpToTime = 106,
    IpcSetVolume = 122,
    IpcSetPanning = 123,
    IpcGetListLength = 124,
    IpcGetListPos = 125,
    IpcGetInfo = 126,
    IpcGetEqData = 127,
    IpcUpdateTitle = 243,
    IpcGetExtendedFileInfo = 290,
    IpcGetIniFile = 334,
    IpcGetIniDirectory = 335,
    IpcIsFullStop = 400,
    IpcGetIniFileW = 1334,
    IpcGetIniDirectoryW = 1335,
    IpcGetPluginDirectoryW = 1336,
    IpcGetApiService = 3025,
    IpcGetExtendedFileInfoW = 3026,
};
const int AskVolume = -666;

std::atomic<int> gState{ 0 };
std::atomic<In_Module *> gModule{ nullptr };
std::atomic<int> gEndOfTrack{ 0 };
int gVolume = 255;
int gPan = 0;
char gVersionText[] = "5.9.1";
// The texts handed out stay where they are for the life of the process.
wchar_t gIniFileW[MAX_PATH];
wchar_t gIniFolderW[MAX_PATH];
wchar_t gPluginFolderW[MAX_PATH];
char gIniFile[MAX_PATH * 2];
char gIniFolder[MAX_PATH * 2];

// A service in the form plug-ins call it: an object whose one virtual
// entry takes every request and answers that it handles none.
class EmptyService {
public:
    virtual int Dispatch(int, void *, void **, int) { return 0; }
};
EmptyService gService;

void CopyWide(wchar_t *to, const std::wstring &text)
{
    lstrcpynW(to, text.c_str(), MAX_PATH);
}

// The ANSI form of a folder: its short form when the code page cannot
// hold its name, as plug-ins that take ANSI texts open what they are given.
void AnsiForm(const wchar_t *wide, char *ansi, int size)
{
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, size, nullptr, &lost);
    wchar_t shortForm[MAX_PATH];
    if (lost && GetShortPathNameW(wide, shortForm, MAX_PATH) > 0)
        WideCharToMultiByte(CP_ACP, 0, shortForm, -1, ansi, size, nullptr, nullptr);
}

const PlayerWindowObserver *gObserver = nullptr;
LRESULT gUnknownAnswer = 1;
int gInfoBitrate = 0, gInfoRateKhz = 0, gInfoChannels = 0;

bool gKeepMessages = false;
std::vector<PlayerWindowMessage> gMessages;
std::map<LPARAM, LRESULT> gScriptedAnswers;

bool FromPlugin(UINT message)
{
    return (message >= WM_USER && message < 0xC000) || message == WM_COMMAND || message == WM_COPYDATA;
}

bool IsKnownQuery(LPARAM number)
{
    switch (number) {
    case IpcGetVersion: case IpcGetVersionString: case IpcIsPlaying: case IpcGetOutputTime:
    case IpcJumpToTime: case IpcSetVolume: case IpcSetPanning: case IpcGetListLength: case IpcGetListPos:
    case IpcGetInfo: case IpcGetEqData: case IpcUpdateTitle: case IpcGetExtendedFileInfo:
    case IpcGetIniFile: case IpcGetIniDirectory: case IpcIsFullStop: case IpcGetIniFileW:
    case IpcGetIniDirectoryW: case IpcGetPluginDirectoryW: case IpcGetApiService:
    case IpcGetExtendedFileInfoW:
        return true;
    default:
        return false;
    }
}

LRESULT Query(WPARAM wParam, LPARAM number)
{
    if (gObserver && gObserver->ipcQuery)
        gObserver->ipcQuery(number, IsKnownQuery(number), gObserver->context);
    auto scripted = gScriptedAnswers.find(number);
    if (scripted != gScriptedAnswers.end())
        return scripted->second;
    In_Module *module = gModule.load();
    switch (number) {
    case IpcGetVersion:
        return PlayerVersion;
    case IpcGetVersionString:
        return reinterpret_cast<LRESULT>(gVersionText);
    case IpcIsPlaying:
        return gState.load();
    case IpcGetOutputTime:
        if (!module || gState.load() == 0)
            return -1;
        if (wParam == 0)
            return module->GetOutputTime();
        if (wParam == 1 || wParam == 2) {
            int length = module->GetLength();
            return length < 0 ? -1 : wParam == 1 ? length / 1000 : length;
        }
        return -1;
    case IpcJumpToTime:
        if (!module || gState.load() == 0)
            return -1;
        module->SetOutputTime((int)wParam);
        return 0;
    case IpcSetVolume:
        if ((int)wParam != AskVolume) {
            gVolume = (int)wParam < 0 ? 0 : (int)wParam > 255 ? 255 : (int)wParam;
            if (module)
                module->SetVolume(gVolume);
        }
        return gVolume;
    case IpcSetPanning:
        if ((int)wParam != AskVolume) {
            gPan = (int)wParam < -127 ? -127 : (int)wParam > 127 ? 127 : (int)wParam;
            if (module)
                module->SetPan(gPan);
        }
        return gPan;
    case IpcGetListLength:
        return 1;
    case IpcGetListPos:
        return 0;
    case IpcGetInfo:
        switch (wParam) {
        case 0: return gInfoRateKhz;
        case 1: return gInfoBitrate;
        case 2: return gInfoChannels;
        case 5: return gInfoRateKhz * 1000;
        default: return 0;
        }
    // The equaliser is off and flat; the title needs no reading again; no
    // extended file info is answered here; the player is not stopping.
    case IpcGetEqData:
    case IpcUpdateTitle:
    case IpcGetExtendedFileInfo:
    case IpcGetExtendedFileInfoW:
    case IpcIsFullStop:
        return 0;
    case IpcGetIniFile:
        return reinterpret_cast<LRESULT>(gIniFile);
    case IpcGetIniDirectory:
        return reinterpret_cast<LRESULT>(gIniFolder);
    case IpcGetIniFileW:
        return reinterpret_cast<LRESULT>(gIniFileW);
    case IpcGetIniDirectoryW:
        return reinterpret_cast<LRESULT>(gIniFolderW);
    case IpcGetPluginDirectoryW:
        return reinterpret_cast<LRESULT>(gPluginFolderW);
    case IpcGetApiService:
        return reinterpret_cast<LRESULT>(&gService);
    default:
        return gUnknownAnswer;
    }
}

LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (gKeepMessages && FromPlugin(message))
        gMessages.push_back({ message, wParam, lParam });
    switch (message) {
    case WM_WA_IPC:
        return Query(wParam, lParam);
    case WM_WA_MPEG_EOF:
        gEndOfTrack++;
        if (gObserver && gObserver->endOfTrack)
            gObserver->endOfTrack(!InSendMessage() && DispatchingPostedMessage(), gObserver->context);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

std::wstring WithoutTrailingBackslash(std::wstring folder)
{
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder;
}

} // namespace

HWND CreatePlayerWindow(const std::wstring &settingsFolder, const std::wstring &pluginFolder)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = PlayerWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = WindowClass;
        registered = RegisterClassW(&windowClass) != 0;
    }
    std::wstring settings = WithoutTrailingBackslash(settingsFolder);
    CopyWide(gIniFolderW, settings);
    CopyWide(gIniFileW, settings + L"\\winamp.ini");
    CopyWide(gPluginFolderW, WithoutTrailingBackslash(pluginFolder));
    AnsiForm(gIniFolderW, gIniFolder, sizeof gIniFolder);
    // The file need not exist: its folder's short form and its own name.
    std::string folder = gIniFolder;
    lstrcpynA(gIniFile, (folder + "\\winamp.ini").c_str(), sizeof gIniFile);
    gEndOfTrack = 0;
    return CreateWindowExW(0, WindowClass, L"Morvix stand-in player", WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void SetPlayerState(PlayerState state)
{
    gState = static_cast<int>(state);
}

PlayerState CurrentPlayerState()
{
    return static_cast<PlayerState>(gState.load());
}

void SetPlayerModule(In_Module *module)
{
    gModule = module;
}

void *PlayerService()
{
    return &gService;
}

int EndOfTrackMessages()
{
    return gEndOfTrack;
}

const char *PlayerSettingsFolder()
{
    return gIniFolder;
}

const wchar_t *PlayerSettingsFolderW()
{
    return gIniFolderW;
}

void KeepPlayerWindowMessages()
{
    gKeepMessages = true;
}

const std::vector<PlayerWindowMessage> &PlayerWindowMessages()
{
    return gMessages;
}

void ForgetPlayerWindowMessages()
{
    gMessages.clear();
    gScriptedAnswers.clear();
}

void ObservePlayerWindow(const PlayerWindowObserver *observer)
{
    gObserver = observer;
}

void AnswerUnknownIpcQueriesWith(LRESULT answer)
{
    gUnknownAnswer = answer;
}

void SetPlayerInfo(int bitrate, int sampleRateKhz, int channels)
{
    gInfoBitrate = bitrate;
    gInfoRateKhz = sampleRateKhz;
    gInfoChannels = channels;
}

void AnswerIpcQueryWith(LPARAM number, LRESULT answer)
{
    gScriptedAnswers[number] = answer;
}

} // namespace testhost
