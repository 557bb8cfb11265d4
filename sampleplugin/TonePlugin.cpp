// A small real input plug-in: it plays generated tones named like
// "440hz_300ms.tone" through the player's output plug-in, with the
// visualisation, DSP and information callbacks that a player expects.
// The player calls the module's functions on its main thread; the samples
// are made on the decoding thread (ToneDecoder.cpp).  Its file information
// and extended read are further exports (ToneExports.cpp).
//
// Built twice: as in_tone.dll with the plain module, and with
// TONE_UNICODE_MODULE as in_tone_unicode.dll with the Unicode one, whose
// IsOurFile, Play, InfoBox and GetFileInfo take wide texts: the paths of
// a player whose folders are named in any script.
#include "ToneDecoder.h"
#include "ToneTrack.h"
#include "PlayerModules.h"

#include <windows.h>

#include <cstring>

// What the tone "decodes" to, as SetInfo reports it: kbit/s and kHz.
const int ToneBitrateKbps = ToneSampleRate * ToneChannels * ToneBitsPerSample / 1000;
const int ToneSampleRateKHz = ToneSampleRate / 1000;
// SetVolume's value for "the volume the player has now".
const int CurrentVolume = -666;
const int TitleSize = 256;

static char gDescription[] = "Morvix sample tone player";
static char gFileExtensions[] = "tone\0Generated tones (*.tone)\0";

static In_Module gModule;

static ToneTrack gTrack = {};
static bool gPlaying = false;
static int gPaused = 0;

static void Config(HWND hwndParent)
{
    MessageBoxA(hwndParent, "The tone player has nothing to set.", gDescription, MB_OK);
}

static void About(HWND hwndParent)
{
    MessageBoxA(hwndParent, "Plays tones named like 440hz_300ms.tone.", gDescription, MB_OK);
}

static void Init()
{
}

static void Quit()
{
}

static void GetFileInfo(char *file, char *title, int *length_in_ms)
{
    // No file, or an empty name, means the track that is playing.
    ToneTrack track = gTrack;
    bool known = (!file || !*file) ? gPlaying : ParseToneName(file, &track);
    if (title) {
        if (known)
            FormatToneTitle(track, title, TitleSize);
        else
            lstrcpynA(title, file ? file : "", TitleSize);
    }
    if (length_in_ms)
        *length_in_ms = known ? track.lengthMs : -1;
}

#ifndef TONE_UNICODE_MODULE
static int InfoBox(char *file, HWND hwndParent)
{
    char title[TitleSize];
    GetFileInfo(file, title, nullptr);
    MessageBoxA(hwndParent, title, gDescription, MB_OK);
    return 0;
}
#endif

static int IsOurFile(char *fn)
{
    ToneTrack track;
    return ParseToneName(fn, &track) ? 1 : 0;
}

static void Stop()
{
    if (!gPlaying)
        return;
    StopToneDecoder();
    gPlaying = false;
    gModule.outMod->Close();
    gModule.SAVSADeInit();
}

// 0 when the tone plays, -1 for a name that is no tone, 1 when the
// output or the decoding thread could not be started.
static int Play(char *fn)
{
    ToneTrack track;
    if (!ParseToneName(fn, &track))
        return -1;
    Stop();
    gPaused = 0;
    int maxLatency = gModule.outMod->Open(ToneSampleRate, ToneChannels, ToneBitsPerSample, -1, -1);
    if (maxLatency < 0)
        return 1;
    gModule.SAVSAInit(maxLatency, ToneSampleRate);
    gModule.VSASetInfo(ToneSampleRate, ToneChannels);
    gModule.SetInfo(ToneBitrateKbps, ToneSampleRateKHz, ToneChannels == 2 ? 1 : 0, 1);
    gModule.outMod->SetVolume(CurrentVolume);
    gTrack = track;
    if (!StartToneDecoder(&gModule, track)) {
        gModule.outMod->Close();
        gModule.SAVSADeInit();
        return 1;
    }
    gPlaying = true;
    return 0;
}

static void Pause()
{
    gPaused = 1;
    gModule.outMod->Pause(1);
}

static void UnPause()
{
    gPaused = 0;
    gModule.outMod->Pause(0);
}

static int IsPaused()
{
    return gPaused;
}

static int GetLength()
{
    return gTrack.lengthMs;
}

static int GetOutputTime()
{
    return gPlaying ? gModule.outMod->GetOutputTime() : 0;
}

static void SetOutputTime(int time_in_ms)
{
    SeekToneDecoder(time_in_ms);
}

static void SetVolume(int volume)
{
    gModule.outMod->SetVolume(volume);
}

static void SetPan(int pan)
{
    gModule.outMod->SetPan(pan);
}

static void EQSet(int, char[10], int)
{
    // A generated tone has no equaliser.
}

#ifdef TONE_UNICODE_MODULE
// The Unicode module's four calls take the wide path and go on with its
// UTF-8, which holds every character of it: only the file name part has
// to read as a tone.
const int WidePathBytes = 4 * 2048;
const int WideTitleSize = 2048;

static const char *Utf8Path(const wchar_t *path, char *utf8)
{
    if (!path)
        return nullptr;
    if (!WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, WidePathBytes, nullptr, nullptr))
        utf8[0] = '\0';
    return utf8;
}

static void GetFileInfoW(const wchar_t *file, wchar_t *title, int *length_in_ms)
{
    char path[WidePathBytes];
    char narrowTitle[WidePathBytes];
    GetFileInfo(const_cast<char *>(Utf8Path(file, path)), title ? narrowTitle : nullptr, length_in_ms);
    if (title && !MultiByteToWideChar(CP_UTF8, 0, narrowTitle, -1, title, WideTitleSize))
        title[0] = L'\0';
}

static int InfoBoxW(const wchar_t *file, HWND hwndParent)
{
    wchar_t title[WideTitleSize];
    GetFileInfoW(file, title, nullptr);
    MessageBoxW(hwndParent, title, L"Morvix sample tone player", MB_OK);
    return 0;
}

static int IsOurFileW(const wchar_t *fn)
{
    char path[WidePathBytes];
    return IsOurFile(const_cast<char *>(Utf8Path(fn, path)));
}

static int PlayW(const wchar_t *fn)
{
    char path[WidePathBytes];
    return Play(const_cast<char *>(Utf8Path(fn, path)));
}
#endif

static In_Module MakeModule()
{
    In_Module module;
    memset(&module, 0, sizeof module);
#ifdef TONE_UNICODE_MODULE
    module.version = IN_MODULE_VERSION | IN_MODULE_UNICODE_BITS;
#else
    module.version = IN_MODULE_VERSION;
#endif
    module.description = gDescription;
    module.FileExtensions = gFileExtensions;
    module.is_seekable = 1;
    module.UsesOutputPlug = 1;
    module.Config = Config;
    module.About = About;
    module.Init = Init;
    module.Quit = Quit;
#ifdef TONE_UNICODE_MODULE
    module.GetFileInfoW = GetFileInfoW;
    module.InfoBoxW = InfoBoxW;
    module.IsOurFileW = IsOurFileW;
    module.PlayW = PlayW;
#else
    module.GetFileInfo = GetFileInfo;
    module.InfoBox = InfoBox;
    module.IsOurFile = IsOurFile;
    module.Play = Play;
#endif
    module.Pause = Pause;
    module.UnPause = UnPause;
    module.IsPaused = IsPaused;
    module.Stop = Stop;
    module.GetLength = GetLength;
    module.GetOutputTime = GetOutputTime;
    module.SetOutputTime = SetOutputTime;
    module.SetVolume = SetVolume;
    module.SetPan = SetPan;
    module.EQSet = EQSet;
    return module;
}

// The module is filled once: asking for it again hands back the slots
// that the player has filled since.
extern "C" __declspec(dllexport) In_Module *winampGetInModule2()
{
    static bool filled = false;
    if (!filled) {
        gModule = MakeModule();
        filled = true;
    }
    return &gModule;
}
