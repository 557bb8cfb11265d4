// The decoder writes blocks as fast as the output takes them.  It checks
// CanWrite for twice the block when a DSP is active (the DSP may double
// the samples), gives the block to the visualisation, lets the DSP work
// on it in place and writes what the DSP hands back.  At the end of the
// track it waits until the output has played everything, then tells the
// player's main window.
#include "ToneDecoder.h"

#include "ToneSignal.h"

#include <windows.h>

#include <atomic>

// Posted to the player's main window when the track has played out.
const UINT WM_WA_MPEG_EOF = WM_USER + 2;

static In_Module *gModule = nullptr;
static ToneTrack gTrack = {};
static HANDLE gThread = nullptr;
static std::atomic<bool> gKill{ false };
static std::atomic<int> gSeekMs{ -1 };   // -1: no seek asked for

// Room for the DSP to double a block.
static short gBlock[ToneBlockFrames * ToneChannels * 2];

static void WaitForOutputToFinish()
{
    while (!gKill && gModule->outMod->IsPlaying())
        Sleep(10);
    if (!gKill)
        PostMessageA(gModule->hMainWindow, WM_WA_MPEG_EOF, 0, 0);
}

static DWORD WINAPI DecodeTone(void *)
{
    const int totalFrames = ToneTrackFrames(gTrack);
    int position = 0;
    while (!gKill) {
        int seekMs = gSeekMs.exchange(-1);
        if (seekMs >= 0) {
            long long frame = static_cast<long long>(seekMs) * ToneSampleRate / 1000;
            position = frame < totalFrames ? static_cast<int>(frame) : totalFrames;
            gModule->outMod->Flush(seekMs);
        }
        if (position >= totalFrames) {
            WaitForOutputToFinish();
            break;
        }

        int frames = totalFrames - position < ToneBlockFrames ? totalFrames - position : ToneBlockFrames;
        int bytes = frames * ToneFrameBytes;
        bool dspActive = gModule->dsp_isactive() != 0;
        if (gModule->outMod->CanWrite() < (dspActive ? 2 * bytes : bytes)) {
            Sleep(10);
            continue;
        }

        FillToneBlock(gTrack.frequency, position, frames, gBlock);
        int timestamp = gModule->outMod->GetWrittenTime();
        gModule->SAAddPCMData(gBlock, ToneChannels, ToneBitsPerSample, timestamp);
        gModule->VSAAddPCMData(gBlock, ToneChannels, ToneBitsPerSample, timestamp);
        int written = frames;
        if (dspActive)
            written = gModule->dsp_dosamples(gBlock, frames, ToneBitsPerSample, ToneChannels, ToneSampleRate);
        gModule->outMod->Write(reinterpret_cast<char *>(gBlock), written * ToneFrameBytes);
        position += frames;
    }
    return 0;
}

bool StartToneDecoder(In_Module *module, const ToneTrack &track)
{
    gModule = module;
    gTrack = track;
    gKill = false;
    gSeekMs = -1;
    gThread = CreateThread(nullptr, 0, DecodeTone, nullptr, 0, nullptr);
    return gThread != nullptr;
}

void StopToneDecoder()
{
    if (!gThread)
        return;
    gKill = true;
    WaitForSingleObject(gThread, INFINITE);
    CloseHandle(gThread);
    gThread = nullptr;
}

void SeekToneDecoder(int timeMs)
{
    if (timeMs >= 0)
        gSeekMs = timeMs;
}
