// demo_player.exe [output folder]
//
// The demo: a run of the command-line player (morvixplay/).  It puts the
// relay (as in_tone.dll) beside the sample tone plug-in in its Unicode
// form (as slave_in_tone.dll) in a folder of its own, turns every logging
// switch on, the thread marks and milliseconds too, and has the player's
// play command play one short tone (a pause and a volume on the way) from
// a folder whose name no ANSI code page holds whole (Greek and German), so
// the log shows it as it is.  Then, before Quit, it runs the player's
// info and decode commands on the same track, the decode through the
// relay's extended read as a format converter does, into a second WAV
// file, which must equal the one played.  It prints the player's lines and
// the whole log, Input, Core, Output and Export records, as the window
// holds it just before it closes, and leaves in the output folder the two
// WAV files and PNG pictures of the log window before Quit, its find box
// having found the track's Play record, and of the find box.  The folder
// defaults to "demo-output" beside the program's own folder.
#include "CallTable.h"
#include "Commands.h"
#include "DialogDriver.h"
#include "FindBox.h"
#include "LinePrefix.h"
#include "PluginHost.h"
#include "MessagePump.h"
#include "WavFile.h"
#include "Utf8Text.h"
#include "WindowPicture.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using testhost::PluginHost;

namespace {

const char PluginName[] = "in_tone.dll";
const char SlaveBinary[] = "in_tone_unicode.dll";
// "C:\Musik\Τόνοι & Größen\440hz_150ms.tone", in universal character
// names so that the source's encoding does not matter.
const wchar_t gTrack[] = L"C:\\Musik\\\u03A4\u03CC\u03BD\u03BF\u03B9 & Gr\u00F6\u00DFen\\440hz_150ms.tone";
const DWORD PatienceMs = 60000;

WNDPROC gLogWindowProc = nullptr;

void PrintLogItems(const std::vector<std::string> &items)
{
    printf("---- The log window, as it closes: %u lines ----\n", static_cast<unsigned>(items.size()));
    for (const std::string &item : items) {
        if (!item.empty())   // the blank item below the lines
            printf("%s\n", item.c_str());
    }
    printf("---- End of the log ----\n");
    fflush(stdout);
}

// Stands in front of the relay's own window procedure: when the window
// is being destroyed its lines are still in the list, the last ones
// (Quit's record) included.
LRESULT CALLBACK PrintLinesAtClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        PrintLogItems(testhost::ReadListBox(window));
    return CallWindowProcW(gLogWindowProc, window, message, wParam, lParam);
}

void TurnEverySwitchOn(const PluginHost &host)
{
    std::string section = std::string("Morvix, ") + host.PluginName();
    std::string profile = host.Folder() + "plugin.ini";
    for (int call = 0; call < CallCount; call++)
        WritePrivateProfileStringA(section.c_str(), CallTable[call].key, "1", profile.c_str());
    for (const PrefixSwitchDescription &prefix : PrefixSwitches)
        WritePrivateProfileStringA(section.c_str(), prefix.key, "1", profile.c_str());
}

// Ctrl+F in the log window, the text typed into the find box and Enter:
// the line found stands in the middle of the view, and the box stays open
// beside the window.  The find box, or null.
HWND FindInLog(HWND log, const wchar_t *text)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(log, WM_KEYDOWN, 'F', 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    HWND box = testhost::FindDialog(FindBoxCaption);
    if (!box)
        return nullptr;
    HWND edit = GetDlgItem(box, FindTextControl);
    SetWindowTextW(edit, text);
    // Up from the newest line.
    CheckRadioButton(box, FindUpControl, FindDownControl, FindUpControl);
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    testhost::PumpMessages();
    testhost::PumpFor(200);
    return box;
}

// The decoding thread's lines reach the window through its messages: they
// are all in once the list has stopped growing for a while.
void PumpUntilTheLogIsStill(HWND log)
{
    LRESULT count = -1;
    int stillRounds = 0;
    DWORD start = GetTickCount();
    while (stillRounds < 5 && GetTickCount() - start < PatienceMs) {
        testhost::PumpMessages();
        LRESULT now = SendMessageA(log, LB_GETCOUNT, 0, 0);
        stillRounds = now == count ? stillRounds + 1 : 0;
        count = now;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 40, QS_ALLINPUT);
    }
}

std::string OutputFolder(int argc, char **argv)
{
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        std::string programFolder = testhost::ProgramFolder();
        folder = programFolder + "..\\demo-output";
    }
    char full[MAX_PATH] = "";
    if (GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr) > 0)
        folder = full;
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

int Fail(const std::string &why)
{
    fprintf(stderr, "demo_player: %s\n", why.c_str());
    return 1;
}

// What the demo does before Quit, while the log window is there.
struct BeforeQuit {
    Options commands;     // the play's options, for the info and decode runs
    std::wstring decodedPath;
    std::string pngPath;
    std::string findPngPath;
    bool pictured = false;
    bool findPictured = false;
    HWND log = nullptr;
};

void InfoDecodeAndPicture(void *context)
{
    BeforeQuit *demo = static_cast<BeforeQuit *>(context);
    demo->log = testhost::FindLogWindow(PluginName);
    if (!demo->log)
        return;
    // The list is Unicode: it is subclassed as such, or its lines would
    // pass through the ANSI code page.
    gLogWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(demo->log, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PrintLinesAtClose)));
    PumpUntilTheLogIsStill(demo->log);

    // What the player's playlist asks, and the format converter's read of
    // the same track, on a thread of its own as the converter reads.
    Options info = demo->commands;
    info.command = Command::Info;
    info.fields = { "length" };
    RunInfo(info);
    Options decode = demo->commands;
    decode.command = Command::Decode;
    decode.wavPattern = demo->decodedPath;
    std::thread converter([&] { RunDecode(decode); });
    converter.join();
    PumpUntilTheLogIsStill(demo->log);

    HWND findBox = FindInLog(demo->log, L"Input::Play(");
    demo->pictured = SaveWindowPicture(demo->log, demo->pngPath);
    demo->findPictured = findBox && SaveWindowPicture(findBox, demo->findPngPath);
}

} // namespace

int main(int argc, char **argv)
{
    // The log lines go out as they are, without carriage returns added.
    _setmode(_fileno(stdout), _O_BINARY);
    std::string folder = OutputFolder(argc, argv);
    std::string wavPath = folder + "tone.wav";
    std::string decodedPath = folder + "tone-decoded.wav";

    // The folder with the relay and its slave; nothing is loaded here.
    PluginHost host(PluginName, SlaveBinary);
    if (!host.SetupError().empty())
        return Fail(host.SetupError());
    TurnEverySwitchOn(host);

    BeforeQuit demo;
    Options &play = demo.commands;
    play.command = Command::Play;
    play.plugin = testhost::WideFromUtf8(host.PluginPath());
    play.files = { gTrack };
    play.wavPattern = testhost::WideFromUtf8(wavPath);
    play.pauses = { { 100, 50 } };
    play.volume = 180;
    demo.decodedPath = testhost::WideFromUtf8(decodedPath);
    demo.pngPath = folder + "log-window.png";
    demo.findPngPath = folder + "find-box.png";
    fflush(stdout);
    ExitCode played = RunMorvixPlay(play, InfoDecodeAndPicture, &demo);
    fflush(stdout);
    if (!demo.log)
        return Fail("the relay opened no log window (is slave_in_tone.dll beside it?)");

    const std::string track = testhost::Utf8FromWide(gTrack);
    std::vector<unsigned char> playedWav = testhost::ReadWholeFile(wavPath);
    bool same = !playedWav.empty() && playedWav == testhost::ReadWholeFile(decodedPath);
    printf("Played \"%s\" through the relay with morvix-play: %s.\n", track.c_str(),
           played == ExitHeld ? "every call held" : "a call failed");
    printf("WAV written by the player's output: %s\n", wavPath.c_str());
    if (same)
        printf("The same track decoded through the relay's extended read: %s (byte for byte the played "
               "WAV)\n", decodedPath.c_str());
    else
        printf("The track decoded through the relay's extended read differs from the played one: %s\n",
               decodedPath.c_str());
    if (demo.pictured)
        printf("Picture of the log window before Quit, found at the Play record: %s\n", demo.pngPath.c_str());
    else
        printf("The log window could not be pictured.\n");
    if (demo.findPictured)
        printf("Picture of its find box: %s\n", demo.findPngPath.c_str());
    else
        printf("The find box could not be pictured.\n");
    return demo.pictured && demo.findPictured && same && played == ExitHeld ? 0 : 1;
}
