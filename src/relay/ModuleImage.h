// Reading a loaded module's own headers and changing a word of its image.
// The headers are the module's to write, and a plug-in may be built by any
// tool, or damaged: every offset read from them is checked against the
// image's size before it is followed.
#pragma once

#include <windows.h>

#include <cstddef>

// A loaded 32-bit module's image as its own headers describe it.
struct ModuleImage {
    const BYTE *base = nullptr;   // null when the headers are not those of a PE32 image
    DWORD size = 0;               // SizeOfImage
    const IMAGE_NT_HEADERS32 *headers = nullptr;
};

// The image of a loaded module; base stays null for anything else.
ModuleImage ImageOfModule(HMODULE module);

// The address of `size` bytes at offset `rva` of the image, or null when
// they do not lie wholly inside it.
const void *ImageBytesAt(const ModuleImage &image, DWORD rva, size_t size);

// The text at offset `rva`, or null when it does not end, within
// `longest` characters, inside the image.
const char *ImageTextAt(const ModuleImage &image, DWORD rva, size_t longest);

// The bytes of a data directory (IMAGE_DIRECTORY_ENTRY_*), or null when
// the image has none or it does not lie inside the image.
const void *ImageDirectory(const ModuleImage &image, int entry, DWORD *size);

// Writes one aligned word of a module's image, which may lie on a page the
// loader made read-only: the page is made writable for the write (code
// that shares the page stays executable) and given its protection back.
// False when the word could not be written.
bool WriteImageWord(DWORD *word, DWORD value);
