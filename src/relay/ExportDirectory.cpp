// GetProcAddress looks a name up in the module's export directory as it
// stands in memory: a binary search of the name table (sorted, one word
// per name, the name's offset from the image's start), then the ordinal
// of the name found.  Windows and Wine both read the table so, and neither
// keeps a copy of it.
//
// A name is taken out of the search by pointing its word at a text of our
// own: the same name followed by the character 0x01.  No one looks that
// text up, and it sorts exactly where the name did (any other name that
// begins with the name goes on with a character above 0x01), so the table
// stays sorted and every other name is found as before.  Putting the name
// back restores the word.  Each change is one aligned word and the count
// of names never changes, so a lookup on another thread sees the table
// whole, before or after the change.
#include "ExportDirectory.h"

#include "ModuleImage.h"

#include <cstring>

namespace {

// The longest name of the Export group, and room for the 0x01 and the
// terminator.
constexpr size_t LongestExportName()
{
    size_t longest = 0;
    for (int i = 0; i < ExportCount; i++) {
        size_t length = 0;
        while (CallTable[FirstExportCall + i].name[length])
            length++;
        if (length > longest)
            longest = length;
    }
    return longest;
}
const size_t HiddenNameSize = LongestExportName() + 2;

struct NameSlot {
    DWORD *word;      // the name's word in the name table; null when the table lacks the name
    DWORD listed;     // its value as built
    DWORD hidden;     // its value when the name is taken out
};

HMODULE gSlotsOf = nullptr;
NameSlot gSlots[ExportCount];
char gHiddenNames[ExportCount][HiddenNameSize];

const IMAGE_EXPORT_DIRECTORY *FindExportDirectory(const ModuleImage &image)
{
    DWORD size = 0;
    return (const IMAGE_EXPORT_DIRECTORY *)ImageDirectory(image, IMAGE_DIRECTORY_ENTRY_EXPORT, &size);
}

// Finds, once per module, the word of each export's name in the module's
// name table, before any of them is changed.
void FindNameSlots(HMODULE own)
{
    if (gSlotsOf == own)
        return;
    memset(gSlots, 0, sizeof gSlots);
    gSlotsOf = own;
    BYTE *base = (BYTE *)own;
    const IMAGE_EXPORT_DIRECTORY *directory = FindExportDirectory(ImageOfModule(own));
    if (!directory)
        return;
    DWORD *names = (DWORD *)(base + directory->AddressOfNames);
    for (DWORD i = 0; i < directory->NumberOfNames; i++) {
        const char *name = (const char *)(base + names[i]);
        for (int e = 0; e < ExportCount; e++) {
            if (strcmp(name, CallTable[FirstExportCall + e].name) != 0)
                continue;
            size_t length = strlen(name);
            memcpy(gHiddenNames[e], name, length);
            gHiddenNames[e][length] = '\x01';
            gHiddenNames[e][length + 1] = '\0';
            gSlots[e].word = &names[i];
            gSlots[e].listed = names[i];
            gSlots[e].hidden = (DWORD)((BYTE *)gHiddenNames[e] - base);
        }
    }
}

} // namespace

void ListOwnExports(HMODULE own, const bool listed[ExportCount])
{
    FindNameSlots(own);
    for (int e = 0; e < ExportCount; e++) {
        if (gSlots[e].word)
            WriteImageWord(gSlots[e].word, listed[e] ? gSlots[e].listed : gSlots[e].hidden);
    }
}

void ListEveryOwnExport(HMODULE own)
{
    bool every[ExportCount];
    for (bool &listed : every)
        listed = true;
    ListOwnExports(own, every);
}
