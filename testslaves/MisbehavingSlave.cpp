// A slave input plug-in that breaks the player's rules on request, for
// the command-line player's tests, which start the tool as a child
// process and so can script the slave only through the file name.  The
// name's words (any case) say what it does; "ms300" is the track's
// length (200 ms if none), "code3" the exit code for the words that end
// the process.  Without any word it is a well-behaved decoder: a thread
// of its own opens the output, writes 576-frame blocks of silence as
// CanWrite allows, waits until the output has played them, posts the end
// of the track, and Stop ends the thread before it closes the output.
//
//   exit-in-play, terminate-in-play   ExitProcess / TerminateProcess in Play
//   exit-on-thread                    ExitProcess on the decoding thread,
//                                     while the player waits between calls
//   exit-during-play                  the same while Play waits for the thread
//   sent-eot       the whole track and its end (sent) inside Play
//   reopen         Close and Open again halfway; reopen-mono: in another format
//   endless        never ends (the extended read too)
//   write-after-close, write-before-open, absurd-open (0x7FFFFFF0 Hz)
//   over-canwrite  one block larger than CanWrite said
//   vis-early      visualisation data before SAVSAInit; vis-late: after SAVSADeInit
//   eot-twice      the end of the track posted twice
//   eot-early      posted before the output has played out
//   after-stop     Stop does not wait: the thread calls on after it
//   after-quit     and Quit does not wait either: the module pins itself
//                  and its thread runs on for a while
//   time-back      GetOutputTime steps back
//   length-off     GetLength 5 s longer than the track
//   setinfo-bad    SetInfo with a sample rate of 0 and a negative bitrate
//   ipc            Play asks the player's window three numbers it does not
//                  know; GetFileInfo's title holds what the window answered
//                  to the version (0), 3 and the settings folder (335)
// GetFileInfo's title is otherwise "got:" and the name the player gave.
//
// Built with SLAVE_DIALOGS its Config opens a dialog box, its About a
// message box and its InfoBox nothing; with SLAVE_DIALOG_HANGS its Config
// opens a dialog that neither Escape nor its close command ends.  With
// SLAVE_UNTERMINATED_DESCRIPTION (or _EXTENSIONS) that text of its module
// runs to the end of a committed page with no terminator; with
// SLAVE_ENTRY_CRASHES its winampGetInModule2 (with SLAVE_CONFIG_CRASHES
// its Config) writes into reserved memory.
#include "PlayerModules.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const UINT WmUser = 0x0400;
const UINT WmEndOfTrack = WmUser + 2;
const int Rate = 44100, Channels = 2, Bits = 16;
const int BlockFrames = 576;
const int BlockBytes = BlockFrames * Channels * Bits / 8;
// The title buffer the player gives GetFileInfo is at least this big.
const int TitleLength = 512;

In_Module gModule;
char gDescription[] = "Morvix misbehaving test slave";
char gFileExtensions[] = "BAD\0Misbehaving test file (*.BAD)\0";
char gBlock[BlockBytes];
char gName[MAX_PATH * 4];
int gLengthMs = 200;
int gExitCode = 0;
HANDLE gThread = nullptr;
HANDLE gStrayThread = nullptr;   // after-stop: the thread Stop left running
volatile bool gStop = false;
volatile LONG gTimeCalls = 0;
char gIpcTitle[512];

bool Has(const char *word)
{
    char lower[sizeof gName];
    size_t i = 0;
    for (; gName[i] && i < sizeof lower - 1; i++)
        lower[i] = (char)tolower((unsigned char)gName[i]);
    lower[i] = '\0';
    return strstr(lower, word) != nullptr;
}

int NumberAfter(const char *word, int otherwise)
{
    const char *at = strstr(gName, word);
    return at ? atoi(at + strlen(word)) : otherwise;
}

void TakeName(const char *name)
{
    lstrcpynA(gName, name ? name : "", sizeof gName);
    gLengthMs = NumberAfter("ms", 200);
    gExitCode = NumberAfter("code", 0);
}

void EndTheProcess()
{
    if (Has("terminate"))
        TerminateProcess(GetCurrentProcess(), gExitCode);
    ExitProcess(gExitCode);
}

// Blocks of silence up to `ms` of audio, as CanWrite allows; false when
// Stop came first.
bool WriteBlocks(long long fromBytes, long long toBytes)
{
    for (long long written = fromBytes; written < toBytes;) {
        if (gStop)
            return false;
        if (gModule.outMod->CanWrite() < BlockBytes) {
            Sleep(1);
            continue;
        }
        if (!Has("vis-early"))
            gModule.SAAddPCMData(gBlock, Channels, Bits, (int)(written * 1000 / (Rate * 4)));
        gModule.outMod->Write(gBlock, BlockBytes);
        written += BlockBytes;
    }
    return true;
}

long long BytesOf(int ms)
{
    long long frames = (long long)ms * Rate / 1000;
    return (frames + BlockFrames - 1) / BlockFrames * BlockBytes;
}

void Decode()
{
    long long total = BytesOf(gLengthMs);
    if (Has("write-before-open"))
        gModule.outMod->Write(gBlock, BlockBytes);
    if (Has("vis-early"))
        gModule.SAAddPCMData(gBlock, Channels, Bits, 0);
    if (Has("absurd-open")) {
        if (gModule.outMod->Open(0x7FFFFFF0, 2, 16, -1, -1) < 0) {
            PostMessageA(gModule.hMainWindow, WmEndOfTrack, 0, 0);
            return;
        }
    } else {
        gModule.outMod->Open(Rate, Channels, Bits, -1, -1);
    }
    gModule.SAVSAInit(0, Rate);
    if (Has("setinfo-bad"))
        gModule.SetInfo(-5, 0, 1, 1);
    else
        gModule.SetInfo(1411, 44, 1, 1);
    if (Has("over-canwrite")) {
        int room = gModule.outMod->CanWrite();
        char *big = static_cast<char *>(calloc((size_t)room + BlockBytes, 1));
        if (big) {
            gModule.outMod->Write(big, room + BlockBytes);
            free(big);
        }
    }
    if (Has("reopen")) {
        if (!WriteBlocks(0, total / 2 / BlockBytes * BlockBytes))
            return;
        gModule.outMod->Close();
        if (Has("reopen-mono"))
            gModule.outMod->Open(22050, 1, 16, -1, -1);
        else
            gModule.outMod->Open(Rate, Channels, Bits, -1, -1);
        if (!WriteBlocks(total / 2 / BlockBytes * BlockBytes, total))
            return;
    } else if (Has("endless")) {
        for (long long at = 0; WriteBlocks(at, at + BlockBytes); at += BlockBytes) {
        }
        return;
    } else if (!WriteBlocks(0, total)) {
        return;
    }
    if (Has("write-after-close")) {
        gModule.outMod->Close();
        gModule.outMod->Write(gBlock, BlockBytes);
    }
    if (!Has("eot-early")) {
        while (!gStop && gModule.outMod->IsPlaying())
            Sleep(5);
    }
    if (gStop)
        return;
    if (Has("sent-eot"))
        SendMessageA(gModule.hMainWindow, WmEndOfTrack, 0, 0);
    else
        PostMessageA(gModule.hMainWindow, WmEndOfTrack, 0, 0);
    if (Has("eot-twice"))
        PostMessageA(gModule.hMainWindow, WmEndOfTrack, 0, 0);
}

DWORD WINAPI DecodingThread(void *)
{
    if (Has("exit-during-play"))
        EndTheProcess();
    if (Has("exit-on-thread")) {
        gModule.outMod->Open(Rate, Channels, Bits, -1, -1);
        gModule.outMod->Write(gBlock, BlockBytes);
        // While the player waits between calls: after its second look at
        // the time, well before the next (50 ms apart).
        while (gTimeCalls < 2)
            Sleep(1);
        Sleep(20);
        EndTheProcess();
    }
    Decode();
    if (Has("after-stop")) {
        // Goes on calling the player for a while, whatever Stop said.
        for (int i = 0; i < (Has("after-quit") ? 60 : 30); i++) {
            gModule.outMod->IsPlaying();
            Sleep(10);
        }
    }
    return 0;
}

void Nothing() {}
int Zero() { return 0; }
void NoValue(int) {}
void NoBands(int, char *, int) {}
int AnyFile(char *) { return 1; }

void AskThePlayer()
{
    HWND player = gModule.hMainWindow;
    LRESULT version = SendMessageA(player, WmUser, 0, 0);
    LRESULT three = SendMessageA(player, WmUser, 0, 3);
    SendMessageA(player, WmUser, 0, 999);
    SendMessageA(player, WmUser, 0, 12345);
    const char *folder = reinterpret_cast<const char *>(SendMessageA(player, WmUser, 0, 335));
    snprintf(gIpcTitle, sizeof gIpcTitle, "version=%ld three=%ld folder=%s", (long)version, (long)three,
             folder ? folder : "(null)");
}

void GetFileInfo(char *file, char *title, int *length)
{
    if (file && *file)
        TakeName(file);
    if (title) {
        if (Has("ipc")) {
            AskThePlayer();
            lstrcpynA(title, gIpcTitle, TitleLength);
        } else {
            snprintf(title, TitleLength, "got:%s", gName);
        }
    }
    if (length)
        *length = gLengthMs;
}

int Play(char *file)
{
    TakeName(file);
    gStop = false;
    gTimeCalls = 0;
    if (Has("exit-in-play") || Has("terminate-in-play"))
        EndTheProcess();
    if (Has("ipc"))
        AskThePlayer();
    if (Has("sent-eot")) {
        gModule.outMod->Open(Rate, Channels, Bits, -1, -1);
        gModule.SAVSAInit(0, Rate);
        WriteBlocks(0, BytesOf(gLengthMs));
        SendMessageA(gModule.hMainWindow, WmEndOfTrack, 0, 0);
        return 0;
    }
    gThread = CreateThread(nullptr, 0, DecodingThread, nullptr, 0, nullptr);
    if (gThread && Has("exit-during-play"))
        WaitForSingleObject(gThread, 10000);
    return gThread ? 0 : 1;
}

void Stop()
{
    gStop = true;
    if (gThread) {
        if (Has("after-stop"))
            gStrayThread = gThread;
        else {
            WaitForSingleObject(gThread, INFINITE);
            CloseHandle(gThread);
        }
        gThread = nullptr;
    }
    if (!Has("write-after-close"))
        gModule.outMod->Close();
    gModule.SAVSADeInit();
    if (Has("vis-late"))
        gModule.SAAddPCMData(gBlock, Channels, Bits, 0);
}

// The thread Stop left running ends before the module is freed.
void Quit()
{
    if (gStrayThread && Has("after-quit")) {
        HMODULE self = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<const char *>(&Quit), &self);
        CloseHandle(gStrayThread);
        gStrayThread = nullptr;
        return;
    }
    if (gStrayThread) {
        WaitForSingleObject(gStrayThread, INFINITE);
        CloseHandle(gStrayThread);
        gStrayThread = nullptr;
    }
}

int GetLength()
{
    return Has("length-off") ? gLengthMs + 5000 : gLengthMs;
}

int GetOutputTime()
{
    LONG calls = InterlockedIncrement(&gTimeCalls);
    if (Has("time-back"))
        return calls == 1 ? 500 : 100;
    return gModule.outMod->GetOutputTime();
}

#if defined(SLAVE_DIALOGS) || defined(SLAVE_DIALOG_HANGS)
// A dialog template in memory: a caption, a text and OK and Cancel.
struct Template {
    WORD words[512];
    int at = 0;
    void Word(WORD value) { words[at++] = value; }
    void Text(const wchar_t *text)
    {
        do
            Word(*text);
        while (*text++);
    }
    void Align()
    {
        if (at % 2)
            Word(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const wchar_t *text)
    {
        Align();
        DLGITEMTEMPLATE item = { style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id };
        memcpy(&words[at], &item, sizeof item);
        at += sizeof item / 2;
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0);
    }
};

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
#ifdef SLAVE_DIALOG_HANGS
        return TRUE;
#else
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wParam));
        return TRUE;
#endif
    case WM_SYSCOMMAND:
#ifdef SLAVE_DIALOG_HANGS
        return (wParam & 0xFFF0) == SC_CLOSE;
#else
        return FALSE;
#endif
    case WM_CLOSE:
#ifdef SLAVE_DIALOG_HANGS
        return TRUE;
#else
        EndDialog(dialog, IDCANCEL);
        return TRUE;
#endif
    }
    return FALSE;
}

void Config(HWND parent)
{
    static Template dialog;
    dialog.at = 0;
    DLGTEMPLATE head = { DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT, 0, 3,
                         0, 0, 180, 60 };
    memcpy(dialog.words, &head, sizeof head);
    dialog.at = sizeof head / 2;
    dialog.Word(0);   // no menu
    dialog.Word(0);   // the dialog class
    dialog.Text(L"Misbehaving slave settings");
    dialog.Word(8);
    dialog.Text(L"MS Shell Dlg");
    dialog.Item(SS_LEFT, 6, 6, 168, 10, 100, 0x0082, L"Nothing to set here");
    dialog.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 70, 40, 50, 14, IDOK, 0x0080, L"OK");
    dialog.Item(BS_PUSHBUTTON | WS_TABSTOP, 124, 40, 50, 14, IDCANCEL, 0x0080, L"Cancel");
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE *>(dialog.words), parent,
                            DialogProc, 0);
}

void About(HWND parent)
{
    MessageBoxA(parent, "The misbehaving test slave, for morvix-play", "About the misbehaving slave", MB_OK);
}
#elif defined(SLAVE_CONFIG_CRASHES)
void Config(HWND)
{
    int *volatile target = static_cast<int *>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    *target = 1;
}
void About(HWND) {}
#else
void Config(HWND) {}
void About(HWND) {}
#endif

int InfoBox(char *, HWND)
{
    return 0;
}

// A text that runs to the end of a committed page, the next one reserved.
char *UnterminatedText()
{
    char *pages = static_cast<char *>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    if (!pages || !VirtualAlloc(pages, 4096, MEM_COMMIT, PAGE_READWRITE))
        return gDescription;
    memset(pages, 'A', 4096);
    return pages + 4096 - 16;
}

} // namespace

extern "C" __declspec(dllexport) In_Module *winampGetInModule2()
{
#ifdef SLAVE_ENTRY_CRASHES
    // Not at 0: Wine maps a 32-bit process's first megabyte on first touch.
    int *volatile target = static_cast<int *>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    *target = 1;
#endif
    gModule.version = IN_MODULE_VERSION;
    gModule.description = gDescription;
    gModule.FileExtensions = gFileExtensions;
#ifdef SLAVE_UNTERMINATED_DESCRIPTION
    gModule.description = UnterminatedText();
#endif
#ifdef SLAVE_UNTERMINATED_EXTENSIONS
    gModule.FileExtensions = UnterminatedText();
#endif
    gModule.is_seekable = 1;
    gModule.UsesOutputPlug = 1;
    gModule.Config = Config;
    gModule.About = About;
    gModule.Init = Nothing;
    gModule.Quit = Quit;
    gModule.GetFileInfo = GetFileInfo;
    gModule.InfoBox = InfoBox;
    gModule.IsOurFile = AnyFile;
    gModule.Play = Play;
    gModule.Pause = Nothing;
    gModule.UnPause = Nothing;
    gModule.IsPaused = Zero;
    gModule.Stop = Stop;
    gModule.GetLength = GetLength;
    gModule.GetOutputTime = GetOutputTime;
    gModule.SetOutputTime = NoValue;
    gModule.SetVolume = NoValue;
    gModule.SetPan = NoValue;
    gModule.EQSet = NoBands;
    return &gModule;
}

// The extended read: the track's silence, or for "endless" no end.
extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_open(const char *file, int *size, int *bps,
                                                                     int *nch, int *srate)
{
    TakeName(file);
    *size = (int)BytesOf(gLengthMs);
    *bps = Bits;
    *nch = Channels;
    *srate = Rate;
    return 1;
}

extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_getData(intptr_t, char *dest, size_t len, int *)
{
    static long long given = 0;
    long long total = BytesOf(gLengthMs);
    size_t bytes = len < (size_t)BlockBytes ? len : (size_t)BlockBytes;
    if (!Has("endless")) {
        if (given >= total)
            return 0;
        if ((long long)bytes > total - given)
            bytes = (size_t)(total - given);
    }
    memset(dest, 0, bytes);
    given += (long long)bytes;
    return (intptr_t)bytes;
}

extern "C" __declspec(dllexport) void winampGetExtendedRead_close(intptr_t)
{
}
