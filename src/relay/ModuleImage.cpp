#include "ModuleImage.h"

ModuleImage ImageOfModule(HMODULE module)
{
    ModuleImage image;
    const BYTE *base = (const BYTE *)module;
    if (!base)
        return image;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < (LONG)sizeof *dos)
        return image;
    // The DOS header and the first page are mapped for every image; the
    // size of the rest is known only once the headers are found there.
    const IMAGE_NT_HEADERS32 *headers = (const IMAGE_NT_HEADERS32 *)(base + dos->e_lfanew);
    if ((DWORD)dos->e_lfanew > 4096 - sizeof *headers)
        return image;
    if (headers->Signature != IMAGE_NT_SIGNATURE ||
        headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        headers->OptionalHeader.SizeOfImage < (DWORD)dos->e_lfanew + sizeof *headers)
        return image;
    image.base = base;
    image.size = headers->OptionalHeader.SizeOfImage;
    image.headers = headers;
    return image;
}

const void *ImageBytesAt(const ModuleImage &image, DWORD rva, size_t size)
{
    if (!image.base || rva > image.size || size > image.size - rva)
        return nullptr;
    return image.base + rva;
}

const char *ImageTextAt(const ModuleImage &image, DWORD rva, size_t longest)
{
    const char *text = (const char *)ImageBytesAt(image, rva, 1);
    if (!text)
        return nullptr;
    size_t room = image.size - rva;
    for (size_t at = 0; at < room && at <= longest; at++) {
        if (text[at] == '\0')
            return text;
    }
    return nullptr;
}

const void *ImageDirectory(const ModuleImage &image, int entry, DWORD *size)
{
    *size = 0;
    if (!image.headers || entry < 0 || (DWORD)entry >= image.headers->OptionalHeader.NumberOfRvaAndSizes ||
        entry >= IMAGE_NUMBEROF_DIRECTORY_ENTRIES)
        return nullptr;
    const IMAGE_DATA_DIRECTORY &directory = image.headers->OptionalHeader.DataDirectory[entry];
    if (directory.VirtualAddress == 0 || directory.Size == 0)
        return nullptr;
    const void *bytes = ImageBytesAt(image, directory.VirtualAddress, directory.Size);
    if (bytes)
        *size = directory.Size;
    return bytes;
}

// The same protection with writing allowed: code that may share the page
// must stay executable.
static DWORD WritableProtection(DWORD protection)
{
    switch (protection & 0xFF) {
    case PAGE_READONLY: return (protection & ~0xFFu) | PAGE_READWRITE;
    case PAGE_EXECUTE_READ: return (protection & ~0xFFu) | PAGE_EXECUTE_READWRITE;
    default: return protection;
    }
}

bool WriteImageWord(DWORD *word, DWORD value)
{
    if (*word == value)
        return true;
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery(word, &region, sizeof region))
        return false;
    DWORD writable = WritableProtection(region.Protect);
    DWORD previous = 0;
    if (writable != region.Protect && !VirtualProtect(word, sizeof *word, writable, &previous))
        return false;
    // One aligned word: a thread that reads it meanwhile sees it whole.
    InterlockedExchange((volatile LONG *)word, (LONG)value);
    if (writable != region.Protect)
        VirtualProtect(word, sizeof *word, previous, &previous);
    return true;
}
