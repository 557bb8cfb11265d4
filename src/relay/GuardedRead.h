// Reads of memory the relay does not own: the slave's texts and records,
// the player's answers, whatever a pointer that another module handed over
// points at.  Another thread may take such a page away at any moment, so a
// check before the read proves nothing; these reads stop at the first page
// that cannot be read, whenever it goes, and never fault.
#pragma once

#include <cstddef>

// Copies up to `size` bytes from `from` into `to`, up to the first byte
// that cannot be read; says how many were copied.  No address below 64 KB
// or above the program's memory is ever read (a number such as 1 or -1
// where a pointer was expected).
size_t CopyReadable(void *to, const void *from, size_t size);

// Copies a text of `unit`-byte characters (1 for ANSI, 2 for UTF-16) into
// `copy`, at most `most` characters and its terminator (room for most + 1
// characters), and says how many characters it holds.  `cut` tells
// whether the text's memory ended before its terminator and before `most`
// characters: its value is cut there.  Reads no further than the
// terminator's page or `most` characters.
size_t CopyReadableText(const void *text, size_t unit, size_t most, void *copy, bool *cut);

// The mark that ends a value whose memory could not be read to its end.
extern const char UnreadableMark[];

// Takes the guard's fault handler out: for the module's unload, when no
// thread reads any more.
void EndGuardedReads();
