// The tone plug-in's further exports, which the player looks up by name:
// file information for the playlist and the library, and the extended
// read, which decodes a track to PCM for a format converter or a
// replay-gain scan.  These come from any thread, several readers at once,
// so each reader keeps its own state and nothing here is shared.  The
// plain module's build exports the forms that take ANSI names, the Unicode
// module's (TONE_UNICODE_MODULE) those that take wide ones.
#include "ToneSignal.h"
#include "ToneTrack.h"
#include "PlayerModules.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// One extended read: the track and the next frame to hand out.
struct ToneReader {
    ToneTrack track;
    int position;
};

// Copies a text into dest, cut to destlen with its terminator.
int CopyField(char *dest, size_t destlen, const char *text)
{
    if (!dest || destlen == 0)
        return 0;
    size_t length = strlen(text);
    if (length > destlen - 1)
        length = destlen - 1;
    memcpy(dest, text, length);
    dest[length] = '\0';
    return 1;
}

// The fields a tone has: its title, its length in milliseconds and its
// format.  Any other field, or a name that is no tone, is not handled.
int GetField(const char *fn, const char *field, char *dest, size_t destlen)
{
    ToneTrack track;
    if (!field || !ParseToneName(fn, &track))
        return 0;
    char text[64];
    if (lstrcmpiA(field, "title") == 0)
        FormatToneTitle(track, text, sizeof text);
    else if (lstrcmpiA(field, "length") == 0)
        snprintf(text, sizeof text, "%d", track.lengthMs);
    else if (lstrcmpiA(field, "samplerate") == 0)
        snprintf(text, sizeof text, "%d", ToneSampleRate);
    else if (lstrcmpiA(field, "bitrate") == 0)
        snprintf(text, sizeof text, "%d", ToneSampleRate * ToneChannels * ToneBitsPerSample / 1000);
    else
        return 0;
    return CopyField(dest, destlen, text);
}

// A handle for a tone, its format and its size in bytes; 0 for a name
// that is no tone.
intptr_t OpenTone(const char *fn, int *size, int *bps, int *nch, int *srate)
{
    ToneTrack track;
    if (!ParseToneName(fn, &track))
        return 0;
    ToneReader *reader = static_cast<ToneReader *>(HeapAlloc(GetProcessHeap(), 0, sizeof(ToneReader)));
    if (!reader)
        return 0;
    reader->track = track;
    reader->position = 0;
    if (size)
        *size = ToneTrackFrames(track) * ToneFrameBytes;
    if (bps)
        *bps = ToneBitsPerSample;
    if (nch)
        *nch = ToneChannels;
    if (srate)
        *srate = ToneSampleRate;
    return reinterpret_cast<intptr_t>(reader);
}

} // namespace

#ifndef TONE_UNICODE_MODULE
extern "C" __declspec(dllexport) int winampGetExtendedFileInfo(const char *fn, const char *field,
                                                               char *dest, size_t destlen)
{
    return GetField(fn, field, dest, destlen);
}

extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_open(const char *fn, int *size, int *bps,
                                                                     int *nch, int *srate)
{
    return OpenTone(fn, size, bps, nch, srate);
}
#else
// A wide name goes on as its UTF-8, which holds every character of it:
// only the file name part has to read as a tone.
const int WideNameBytes = 4 * 2048;

static const char *Utf8Name(const wchar_t *name, char *utf8)
{
    if (!name)
        return nullptr;
    if (!WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, WideNameBytes, nullptr, nullptr))
        utf8[0] = '\0';
    return utf8;
}

extern "C" __declspec(dllexport) int winampGetExtendedFileInfoW(const wchar_t *fn, const char *field,
                                                                wchar_t *dest, size_t destlen)
{
    char name[WideNameBytes];
    char text[64];
    if (!dest || destlen == 0 || !GetField(Utf8Name(fn, name), field, text, sizeof text))
        return 0;
    if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, dest, (int)destlen))
        dest[destlen - 1] = L'\0';
    return 1;
}

extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_openW(const wchar_t *fn, int *size,
                                                                      int *bps, int *nch, int *srate)
{
    char name[WideNameBytes];
    return OpenTone(Utf8Name(fn, name), size, bps, nch, srate);
}
#endif

// Whole frames, as many as fit in len bytes; 0 at the end of the track or
// once the player sets the kill switch.
extern "C" __declspec(dllexport) intptr_t winampGetExtendedRead_getData(intptr_t handle, char *dest,
                                                                        size_t len, int *killswitch)
{
    ToneReader *reader = reinterpret_cast<ToneReader *>(handle);
    if (!reader || handle == -1 || !dest || (killswitch && *killswitch))
        return 0;
    int left = ToneTrackFrames(reader->track) - reader->position;
    size_t fit = len / ToneFrameBytes;
    int frames = (size_t)left < fit ? left : (int)fit;
    // The samples are made a block at a time: dest need not be aligned.
    short block[576 * ToneChannels];
    int done = 0;
    while (done < frames) {
        int now = frames - done < 576 ? frames - done : 576;
        FillToneBlock(reader->track.frequency, reader->position + done, now, block);
        memcpy(dest + (size_t)done * ToneFrameBytes, block, (size_t)now * ToneFrameBytes);
        done += now;
    }
    reader->position += frames;
    return (intptr_t)frames * ToneFrameBytes;
}

extern "C" __declspec(dllexport) int winampGetExtendedRead_setTime(intptr_t handle, int time_in_ms)
{
    ToneReader *reader = reinterpret_cast<ToneReader *>(handle);
    if (!reader || handle == -1 || time_in_ms < 0)
        return 0;
    long long frame = static_cast<long long>(time_in_ms) * ToneSampleRate / 1000;
    int total = ToneTrackFrames(reader->track);
    reader->position = frame < total ? static_cast<int>(frame) : total;
    return 1;
}

extern "C" __declspec(dllexport) void winampGetExtendedRead_close(intptr_t handle)
{
    if (handle != 0 && handle != -1)
        HeapFree(GetProcessHeap(), 0, reinterpret_cast<ToneReader *>(handle));
}
