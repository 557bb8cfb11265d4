#include "TextEncoding.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

const unsigned int ReplacementCharacter = 0xFFFD;

static bool IsHighSurrogate(unsigned int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

static bool IsLowSurrogate(unsigned int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-8 bytes of one code point; returns how many.
static size_t EncodeUtf8(unsigned int codePoint, char *bytes)
{
    if (codePoint < 0x80) {
        bytes[0] = (char)codePoint;
        return 1;
    }
    if (codePoint < 0x800) {
        bytes[0] = (char)(0xC0 | (codePoint >> 6));
        bytes[1] = (char)(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        bytes[0] = (char)(0xE0 | (codePoint >> 12));
        bytes[1] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (codePoint & 0x3F));
        return 3;
    }
    bytes[0] = (char)(0xF0 | (codePoint >> 18));
    bytes[1] = (char)(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = (char)(0x80 | (codePoint & 0x3F));
    return 4;
}

size_t WideToUtf8(const wchar_t *text, size_t most, char *out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    size_t at = 0;
    for (size_t count = 0; count < most && *text; count++) {
        unsigned int codePoint = (unsigned short)*text++;
        if (IsHighSurrogate(codePoint)) {
            // The pair is one character, so its second half is read too.
            unsigned int low = (unsigned short)*text;
            if (IsLowSurrogate(low)) {
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                text++;
            } else {
                codePoint = ReplacementCharacter;
            }
        } else if (IsLowSurrogate(codePoint)) {
            codePoint = ReplacementCharacter;
        }
        char bytes[4];
        size_t length = EncodeUtf8(codePoint, bytes);
        if (at + length + 1 > outSize)
            break;
        memcpy(out + at, bytes, length);
        at += length;
    }
    out[at] = '\0';
    return at;
}

// Room for the UTF-16 of the most bytes the non-ASCII part of an ANSI
// text can take: MaxLineCharacters characters of up to four bytes (the
// UTF-8 code page's longest).
const size_t AnsiPartUnits = 4 * MaxLineCharacters + 1;

size_t AnsiToUtf8(const char *text, size_t most, char *out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    if (most > MaxLineCharacters)
        most = MaxLineCharacters;
    size_t at = 0;
    while (at < most && at + 1 < outSize) {
        unsigned char c = (unsigned char)text[at];
        if (c == 0 || c >= 0x80)
            break;
        out[at] = (char)c;
        at++;
    }
    if (at == most || at + 1 >= outSize || text[at] == '\0') {
        out[at] = '\0';
        return at;
    }

    // The rest through the code page.  The characters still to show take
    // at most that many times the code page's longest character in bytes,
    // so no more is read; a character cut at the end of that lies past the
    // last one shown.
    CPINFO codePage;
    UINT longest = GetCPInfo(CP_ACP, &codePage) ? codePage.MaxCharSize : 2;
    if (longest < 1 || longest > 4)
        longest = 4;
    const char *rest = text + at;
    size_t restMost = most - at;
    size_t limit = restMost * longest;
    size_t bytes = 0;
    while (bytes < limit && rest[bytes])
        bytes++;
    wchar_t wide[AnsiPartUnits];
    int units = MultiByteToWideChar(CP_ACP, 0, rest, (int)bytes, wide, (int)AnsiPartUnits - 1);
    if (units < 0)
        units = 0;
    wide[units] = L'\0';
    return at + WideToUtf8(wide, restMost, out + at, outSize - at);
}

// The code point of the UTF-8 sequence at `text`, or U+FFFD for a byte
// that begins none; *length takes the bytes it used (one for a bad byte,
// so that the next one is looked at afresh).
static unsigned int DecodeUtf8(const unsigned char *text, size_t *length)
{
    unsigned int lead = text[0];
    size_t expected = lead >= 0xF0 && lead <= 0xF4   ? 4
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                                                     : 0;
    *length = 1;
    if (expected == 0)
        return ReplacementCharacter;
    unsigned int codePoint = lead & (0x7F >> expected);
    for (size_t i = 1; i < expected; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return ReplacementCharacter;
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    const unsigned int smallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (codePoint < smallest[expected] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return ReplacementCharacter;
    *length = expected;
    return codePoint;
}

size_t Utf8ToWide(const char *text, wchar_t *out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    const unsigned char *in = (const unsigned char *)text;
    size_t at = 0;
    while (*in && at + 1 < outSize) {
        if (*in < 0x80) {
            out[at++] = (wchar_t)*in++;
            continue;
        }
        size_t length = 0;
        unsigned int codePoint = DecodeUtf8(in, &length);
        if (codePoint >= 0x10000) {
            if (at + 2 >= outSize)
                break;
            codePoint -= 0x10000;
            out[at++] = (wchar_t)(0xD800 + (codePoint >> 10));
            out[at++] = (wchar_t)(0xDC00 + (codePoint & 0x3FF));
        } else {
            out[at++] = (wchar_t)codePoint;
        }
        in += length;
    }
    out[at] = L'\0';
    return at;
}

size_t CutUtf8(char *text, size_t most)
{
    size_t count = 0;
    size_t at = 0;
    for (; text[at]; at++) {
        // Every byte but a continuation byte begins a character.
        if (((unsigned char)text[at] & 0xC0) != 0x80) {
            if (count == most)
                break;
            count++;
        }
    }
    text[at] = '\0';
    return at;
}

static bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Four bytes at a time, since every value line is looked at and almost
// none has a control character: a word with a byte below 0x20, or equal
// to 0x7F, sets a high bit in the test (the classic "has a byte less than"
// test, exact for the word as a whole), and the bytes from that word on are
// then looked at one by one.
bool HasControlCharacters(const char *text, size_t length)
{
    const uint32_t Ones = 0x01010101u;
    const uint32_t Highs = 0x80808080u;
    size_t at = 0;
    for (; at + 4 <= length; at += 4) {
        uint32_t word;
        memcpy(&word, text + at, 4);
        uint32_t flipped = word ^ (0x7F * Ones);   // a byte 0x7F becomes 0
        if (((word - 0x20 * Ones) & ~word & Highs) | ((flipped - Ones) & ~flipped & Highs))
            break;
    }
    for (; at < length; at++) {
        if (IsControlByte((unsigned char)text[at]))
            return true;
    }
    return false;
}

// The escape of a control character; returns its length.
static size_t EscapeOf(unsigned char c, char *escape)
{
    static const char Hex[] = "0123456789ABCDEF";
    escape[0] = '\\';
    switch (c) {
    case '\n':
        escape[1] = 'n';
        return 2;
    case '\r':
        escape[1] = 'r';
        return 2;
    case '\t':
        escape[1] = 't';
        return 2;
    default:
        escape[1] = 'x';
        escape[2] = Hex[c >> 4];
        escape[3] = Hex[c & 0xF];
        return 4;
    }
}

size_t EscapeControlCharacters(const char *text, size_t most, char *out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    const unsigned char *in = (const unsigned char *)text;
    size_t at = 0;
    size_t count = 0;
    while (*in) {
        char escape[4];
        const char *piece = (const char *)in;
        size_t length = 1;      // bytes taken from the text
        size_t written = 1;     // bytes and characters written for them
        if (IsControlByte(*in)) {
            written = EscapeOf(*in, escape);
            piece = escape;
        } else {
            // A character is its first byte and the continuation bytes
            // after it.
            while ((in[length] & 0xC0) == 0x80)
                length++;
            written = length;
        }
        size_t characters = piece == escape ? written : 1;
        if (count + characters > most || at + written + 1 > outSize)
            break;
        memcpy(out + at, piece, written);
        at += written;
        count += characters;
        in += length;
    }
    out[at] = '\0';
    return at;
}

size_t WideToShownUtf8(const wchar_t *text, size_t most, char *out, size_t outSize)
{
    if (most > MaxLineCharacters)
        most = MaxLineCharacters;
    char converted[Utf8Room(MaxLineCharacters)];
    WideToUtf8(text, most, converted, sizeof converted);
    return EscapeControlCharacters(converted, most, out, outSize);
}
