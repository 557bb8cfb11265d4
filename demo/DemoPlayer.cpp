// demo_player.exe [output folder]
//
// A small player: it puts the relay (as in_tone.dll) beside the sample
// tone plug-in in its Unicode form (as slave_in_tone.dll) in a folder of
// its own, turns every logging switch on, the thread marks and
// milliseconds too, and plays one short tone the way a player plays a
// track, from a folder whose name no ANSI code page holds whole (Greek and
// German), so the log shows it as it is.  Then it decodes the same track
// again through the relay's extended read, as a format converter does,
// into a second WAV file, which must equal the one played.  It prints the
// whole log, Input, Core, Output and Export records, as the window holds
// it just before it closes, and leaves in the output folder the two WAV
// files and PNG pictures of the log window before Quit, its find box
// having found the track's Play record, and of the find box.  The folder defaults to
// "demo-output" beside the program's own folder.
#include "CallTable.h"
#include "DialogDriver.h"
#include "FindBox.h"
#include "LinePrefix.h"
#include "PluginHost.h"
#include "MessagePump.h"
#include "SamplePlayer.h"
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

template <typename Function>
Function RelayExport(const PluginHost &host, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(host.PluginModule(), name)));
}

// Decodes the track through the relay's extended read into a WAV file
// written by the player's WAV writer.  Each block goes through the
// player's DSP as it does when the track plays, so that the two files can
// be compared byte for byte.
bool DecodeThroughExtendedRead(const PluginHost &host, In_Module *module, const std::string &path)
{
    auto open = RelayExport<ExtendedReadOpenWFunction>(host, "winampGetExtendedRead_openW");
    auto getData = RelayExport<ExtendedReadGetDataFunction>(host, "winampGetExtendedRead_getData");
    auto close = RelayExport<ExtendedReadCloseFunction>(host, "winampGetExtendedRead_close");
    if (!open || !getData || !close)
        return false;
    int size = 0, bps = 0, nch = 0, srate = 0;
    intptr_t handle = open(gTrack, &size, &bps, &nch, &srate);
    if (handle == 0)
        return false;
    bool read = handle != -1 && bps == 16 && nch > 0;
    if (read) {
        sampleplayer::SetWavFile(path);
        Out_Module *output = sampleplayer::WavOutModule();
        output->Open(srate, nch, bps, -1, -1);
        short block[576 * 2 * 2];
        int killswitch = 0;
        intptr_t got;
        while ((got = getData(handle, reinterpret_cast<char *>(block), sizeof block, &killswitch)) > 0) {
            int frames = static_cast<int>(got) / (nch * 2);
            module->dsp_dosamples(block, frames, bps, nch, srate);
            output->Write(reinterpret_cast<char *>(block), frames * nch * 2);
        }
        output->Close();
        read = got == 0;
    }
    close(handle);
    return read;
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

} // namespace

int main(int argc, char **argv)
{
    // The log lines go out as they are, without carriage returns added.
    _setmode(_fileno(stdout), _O_BINARY);
    std::string folder = OutputFolder(argc, argv);
    std::string wavPath = folder + "tone.wav";
    std::string decodedPath = folder + "tone-decoded.wav";
    std::string pngPath = folder + "log-window.png";
    std::string findPngPath = folder + "find-box.png";

    PluginHost host(PluginName, SlaveBinary);
    if (!host.SetupError().empty())
        return Fail(host.SetupError());
    TurnEverySwitchOn(host);
    In_Module *module = sampleplayer::LoadWithSamplePlayer(host, wavPath);
    if (!module)
        return Fail("the relay refused to start (is slave_in_tone.dll beside it?)");
    HWND log = host.LogWindow();
    if (!log)
        return Fail("the relay opened no log window");
    // The list is Unicode: it is subclassed as such, or its lines would
    // pass through the ANSI code page.
    gLogWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(log, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PrintLinesAtClose)));
    if (!HasUnicodeTexts(module->version))
        return Fail("the relay did not take the Unicode module of slave_in_tone.dll");

    // One track, as a player plays it.
    const std::string track = testhost::Utf8FromWide(gTrack);
    module->Init();
    if (!module->IsOurFileW(gTrack))
        return Fail("the plug-in does not take " + track);
    wchar_t title[2048] = L"";
    int length = 0;
    module->GetFileInfoW(gTrack, title, &length);
    if (module->PlayW(gTrack) != 0)
        return Fail("Play failed");
    testhost::PumpMessages();
    module->GetLength();
    module->Pause();
    testhost::PumpMessages();
    module->UnPause();
    module->SetVolume(180);
    if (!testhost::PumpUntilSignalled(sampleplayer::TrackEndedEvent(), PatienceMs))
        return Fail("the track never ended");
    module->Stop();
    PumpUntilTheLogIsStill(log);

    // The player's format converter reads the same track through the
    // relay, on a thread of its own.
    wchar_t field[64] = L"";
    RelayExport<GetExtendedFileInfoWFunction>(host, "winampGetExtendedFileInfoW")(gTrack, "length", field,
                                                                                  64);
    bool decoded = false;
    std::thread converter([&] { decoded = DecodeThroughExtendedRead(host, module, decodedPath); });
    converter.join();
    PumpUntilTheLogIsStill(log);
    bool same = decoded && !sampleplayer::ReadWholeFile(wavPath).empty() &&
                sampleplayer::ReadWholeFile(wavPath) == sampleplayer::ReadWholeFile(decodedPath);

    HWND findBox = FindInLog(log, L"Input::Play(");
    bool pictured = SaveWindowPicture(log, pngPath);
    bool findPictured = findBox && SaveWindowPicture(findBox, findPngPath);
    host.Quit();

    printf("Played \"%s\" (%s, %d ms) through the relay.\n", track.c_str(),
           testhost::Utf8FromWide(title).c_str(), length);
    printf("WAV written by the player's output: %s\n", wavPath.c_str());
    if (same)
        printf("The same track decoded through the relay's extended read: %s (%s ms; byte for byte the "
               "played WAV)\n", decodedPath.c_str(), testhost::Utf8FromWide(field).c_str());
    else
        printf("The track decoded through the relay's extended read differs from the played one: %s\n",
               decodedPath.c_str());
    if (pictured)
        printf("Picture of the log window before Quit, found at the Play record: %s\n", pngPath.c_str());
    else
        printf("The log window could not be pictured.\n");
    if (findPictured)
        printf("Picture of its find box: %s\n", findPngPath.c_str());
    else
        printf("The find box could not be pictured.\n");
    return pictured && findPictured && same ? 0 : 1;
}
