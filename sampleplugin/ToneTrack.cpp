/*
 * Turns a file name into a tone, and the tone into a frame count and a title. ParseToneName cuts
 * off the folders, then ReadNumber and ReadWord move one shared cursor along the name, each going
 * on where the last one stopped. ToneTrackFrames and FormatToneTitle work from the track that it
 * filled.
 */
#include "ToneTrack.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Reads a decimal number of at most nine digits, so that it cannot
// overflow; false when there is no digit.
static bool ReadNumber(const char **text, int *number)
{
    const char *at = *text;
    int value = 0;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(*at)) && digits < 9) {
        value = value * 10 + (*at - '0');
        at++;
        digits++;
    }
    // A digit still standing here is the tenth, so the number is too long; the caller's cursor
    // then stays where it was.
    if (digits == 0 || isdigit(static_cast<unsigned char>(*at)))
        return false;
    *text = at;
    *number = value;
    return true;
}

// Steps over `word` when the text begins with it, in any case.
static bool ReadWord(const char **text, const char *word)
{
    const char *at = *text;
    for (; *word; word++, at++) {
        // Only the text is lowered, so `word` has to be given in lower case.
        if (tolower(static_cast<unsigned char>(*at)) != *word)
            return false;
    }
    *text = at;
    return true;
}

static const char *FileNamePart(const char *path)
{
    const char *name = path;
    for (const char *at = path; *at; at++) {
        if (*at == '\\' || *at == '/' || *at == ':')
            name = at + 1;
    }
    return name;
}

bool ParseToneName(const char *path, ToneTrack *track)
{
    if (!path)
        return false;
    const char *at = FileNamePart(path);
    int frequency = 0;
    int lengthMs = 0;
    if (!ReadNumber(&at, &frequency) || !ReadWord(&at, "hz_") || !ReadNumber(&at, &lengthMs) ||
        !ReadWord(&at, "ms.tone") || *at != '\0')
        return false;
    if (frequency < LowestToneFrequency || frequency > HighestToneFrequency || lengthMs < 1 ||
        lengthMs > LongestToneMs)
        return false;
    track->frequency = frequency;
    track->lengthMs = lengthMs;
    return true;
}

int ToneTrackFrames(const ToneTrack &track)
{
    // The product needs 64 bits: an hour gives 3600000 * 44100 = 158760000000, though the result,
    // 158760000, fits an int. Part frames are dropped: 1 ms gives 44.
    return static_cast<int>(static_cast<long long>(track.lengthMs) * ToneSampleRate / 1000);
}

void FormatToneTitle(const ToneTrack &track, char *title, size_t size)
{
    if (!title || size == 0)
        return;
    snprintf(title, size, "Tone %d Hz, %d ms", track.frequency, track.lengthMs);
}
