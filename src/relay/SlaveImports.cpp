// The import table walk.  The descriptors, the name table and the address
// table are the slave's own, so each is read only where it lies inside the
// image; a descriptor without a name table (an old linker's form, whose
// address table is all the loader left) cannot be matched by name and is
// skipped, and so is every import by ordinal.
#include "SlaveImports.h"

#include "ModuleImage.h"
#include "MessageRelay.h"
#include "OwnNameLookups.h"

#include <cstring>

namespace {

struct RedirectedSlot {
    DWORD *slot;
    DWORD original;
    DWORD redirected;
};

RedirectedSlot gRedirectedSlots[MaxRedirectedSlots];
int gRedirectedSlotCount = 0;
// The module whose slots those are.  It may have gone meanwhile (a slave
// that kept itself loaded after Quit frees itself later): its slots are
// then forgotten, never written.
HMODULE gRedirectedModule = nullptr;

bool ImageStillMapped(HMODULE module)
{
    MEMORY_BASIC_INFORMATION region;
    return module && VirtualQuery(module, &region, sizeof region) && region.State == MEM_COMMIT &&
           region.AllocationBase == (void *)module;
}

// The longest DLL or function name that is compared; longer ones are no
// system function.
const size_t LongestImportName = 256;

const ImportRedirect *RedirectOf(const char *function, const ImportRedirect *redirects, int count)
{
    for (int i = 0; i < count; i++) {
        if (strcmp(function, redirects[i].name) == 0)
            return &redirects[i];
    }
    return nullptr;
}

void Redirect(DWORD *slot, const ImportRedirect &redirect)
{
    if (gRedirectedSlotCount >= MaxRedirectedSlots)
        return;
    DWORD original = *slot;
    DWORD function = (DWORD)(uintptr_t)redirect.function;
    if (original == function || !WriteImageWord(slot, function))
        return;
    gRedirectedSlots[gRedirectedSlotCount++] = { slot, original, function };
}

// The slots of one descriptor: its name table and its address table side
// by side, up to the name table's null entry.
int RedirectDescriptor(const ModuleImage &image, const IMAGE_IMPORT_DESCRIPTOR &descriptor,
                       const ImportRedirect *redirects, int count)
{
    int redirected = 0;
    DWORD names = descriptor.OriginalFirstThunk;
    DWORD slots = descriptor.FirstThunk;
    // Without a name table of its own the names are gone: the loader wrote
    // the addresses over them.
    if (names == 0 || slots == 0 || names == slots)
        return 0;
    for (DWORD at = 0;; at += sizeof(IMAGE_THUNK_DATA32)) {
        const IMAGE_THUNK_DATA32 *name =
            (const IMAGE_THUNK_DATA32 *)ImageBytesAt(image, names + at, sizeof *name);
        IMAGE_THUNK_DATA32 *slot =
            (IMAGE_THUNK_DATA32 *)ImageBytesAt(image, slots + at, sizeof *slot);
        if (!name || !slot || name->u1.AddressOfData == 0)
            break;
        if (IMAGE_SNAP_BY_ORDINAL32(name->u1.Ordinal))
            continue;
        // The hint's two bytes, then the name.
        const char *function =
            ImageTextAt(image, name->u1.AddressOfData + sizeof(WORD), LongestImportName);
        const ImportRedirect *redirect = function ? RedirectOf(function, redirects, count) : nullptr;
        if (redirect) {
            int before = gRedirectedSlotCount;
            Redirect(&slot->u1.Function, *redirect);
            redirected += gRedirectedSlotCount - before;
        }
    }
    return redirected;
}

} // namespace

bool IsSystemImportName(const char *dll)
{
    static const char *const Prefixes[] = { "api-ms-win-", "ext-ms-win-" };
    static const char *const Names[] = { "kernel32", "kernelbase", "user32" };
    size_t length = strlen(dll);
    if (length >= 4 && _stricmp(dll + length - 4, ".dll") == 0)
        length -= 4;
    for (const char *prefix : Prefixes) {
        if (_strnicmp(dll, prefix, strlen(prefix)) == 0)
            return true;
    }
    for (const char *name : Names) {
        if (length == strlen(name) && _strnicmp(dll, name, length) == 0)
            return true;
    }
    return false;
}

int RedirectImports(HMODULE module, const ImportRedirect *redirects, int count)
{
    ModuleImage image = ImageOfModule(module);
    if (gRedirectedSlotCount == 0)
        gRedirectedModule = module;
    DWORD size = 0;
    if (!ImageDirectory(image, IMAGE_DIRECTORY_ENTRY_IMPORT, &size))
        return 0;
    DWORD table = image.headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    int redirected = 0;
    // The descriptors end with an empty one, or where the image does.
    for (DWORD at = table;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR *descriptor =
            (const IMAGE_IMPORT_DESCRIPTOR *)ImageBytesAt(image, at, sizeof *descriptor);
        if (!descriptor || (descriptor->Name == 0 && descriptor->FirstThunk == 0))
            break;
        const char *dll = ImageTextAt(image, descriptor->Name, LongestImportName);
        if (dll && IsSystemImportName(dll))
            redirected += RedirectDescriptor(image, *descriptor, redirects, count);
    }
    return redirected;
}

void RestoreImports()
{
    if (!ImageStillMapped(gRedirectedModule))
        gRedirectedSlotCount = 0;
    // Last first, should a slot have been written twice.
    while (gRedirectedSlotCount > 0) {
        const RedirectedSlot &slot = gRedirectedSlots[--gRedirectedSlotCount];
        if (*slot.slot == slot.redirected)
            WriteImageWord(slot.slot, slot.original);
    }
}

int RedirectedImportCount()
{
    return gRedirectedSlotCount;
}

void RedirectSlaveImports(HMODULE slave, const wchar_t *ownPath, const wchar_t *slavePath)
{
    RestoreImports();
    RememberOwnAndSlaveFiles(ownPath, slavePath);
    RedirectImports(slave, OwnNameRedirects, OwnNameRedirectCount);
    RedirectImports(slave, MessageRedirects, MessageRedirectCount);
}

void RestoreSlaveImports()
{
    RestoreImports();
}

void RedirectStayingSlaveImports(HMODULE slave)
{
    RestoreImports();
    RedirectImports(slave, OwnNameRedirects, OwnNameRedirectCount);
    RedirectImports(slave, MessageRedirects, MessageRedirectCount);
}
