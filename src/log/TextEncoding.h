// The log's text is UTF-8 from end to end.  A relay converts what it is
// given when it formats a value line: an ANSI text (the plain module's,
// or a name read with an A function) from the ANSI code page, a wide text
// (the Unicode module's) from UTF-16.  The line sink and the log file take
// the bytes as they are; the list converts each line to UTF-16 where it
// is inserted.
//
// A character here is a code point: a surrogate pair is one, and no cut
// ever falls inside one.  Text that is not valid UTF-16 (a surrogate
// without its partner) shows as U+FFFD.  None of these functions
// allocates, so a fault handler may use them.
#pragma once

#include <cstddef>

static_assert(sizeof(wchar_t) == 2, "wide texts are UTF-16");

// The most characters a log line shows.
const size_t MaxLineCharacters = 511;

// Bytes of UTF-8 that `characters` characters take at most, with the
// terminator.
constexpr size_t Utf8Room(size_t characters)
{
    return 4 * characters + 1;
}

// Converts the first `most` characters (at most MaxLineCharacters) of a
// NUL-terminated ANSI text to UTF-8 in `out`, which has room for
// `outSize` bytes, and terminates it; a character that would not fit is
// left out with all after it.  Reads no further into the text than those
// characters.  Returns the bytes written, without the terminator.  Pure
// ASCII is copied as it stands, without asking the code page.
size_t AnsiToUtf8(const char *text, size_t most, char *out, size_t outSize);

// The same for a NUL-terminated UTF-16 text; any number of characters.
size_t WideToUtf8(const wchar_t *text, size_t most, char *out, size_t outSize);

// Converts a whole NUL-terminated UTF-8 text to UTF-16 in `out`, which
// has room for `outSize` units; bytes that are not UTF-8 become U+FFFD.
// strlen(text) + 1 units always suffice.  Returns the units written,
// without the terminator (which is always written when outSize > 0).
size_t Utf8ToWide(const char *text, wchar_t *out, size_t outSize);

// Cuts a UTF-8 text after its first `most` characters; returns its length
// in bytes afterwards.
size_t CutUtf8(char *text, size_t most);

// True when the `length` bytes of a UTF-8 text hold a control character
// (U+0000 to U+001F or U+007F), which a value must not show as it is: a
// line break would end the log's row, and the list shows the others as
// boxes or not at all.  Cheap for a text that has none.
bool HasControlCharacters(const char *text, size_t length);

// Copies a UTF-8 text into `out`, which has room for `outSize` bytes, with
// every control character written as an escape: "\n", "\r", "\t", any
// other as "\x" and two hex digits ("\x1B").  Every other character, a
// backslash too, stays as it is, so paths read as before.  At most `most`
// characters are written, an escape counting all of its own; an escape or
// a character that would pass `most` or `outSize` is left out whole, with
// all after it.  Returns the bytes written, without the terminator.
size_t EscapeControlCharacters(const char *text, size_t most, char *out, size_t outSize);

// A wide text as a line shows it, as a path in a message: the UTF-8 of its
// first `most` characters (at most MaxLineCharacters), control characters
// escaped, no more than `most` characters in all.  Returns the bytes
// written, without the terminator.
size_t WideToShownUtf8(const wchar_t *text, size_t most, char *out, size_t outSize);
