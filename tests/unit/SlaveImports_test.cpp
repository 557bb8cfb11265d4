// The import table walk over images made here in memory, the way a loaded
// module lies: which slots it redirects (by name, from system DLLs only),
// that it gives them back, and that damaged headers (offsets past the
// image, a table or a name that does not end inside it) are never followed
// out of the image.  And the names that count as the relay's own file.
#include "SlaveImports.h"

#include "OwnNameLookups.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void WINAPI First() {}
void WINAPI Second() {}

const ImportRedirect Redirects[] = {
    { "GetModuleHandleA", (void *)First },
    { "SendMessageW", (void *)Second },
};
const int RedirectCount = 2;

// What the loader wrote into the slots: anything but the relay's functions.
const DWORD Bound = 0x7A000000;

// An image of 16 KB, laid out by hand: the headers at 0, the import
// descriptors at 0x1000, name and address tables, names.  The last page
// is reserved but not committed, so that a read past the image faults.
class MadeImage {
public:
    static const DWORD Size = 0x4000;

    MadeImage()
    {
        base_ = (BYTE *)VirtualAlloc(nullptr, Size + 0x1000, MEM_RESERVE, PAGE_NOACCESS);
        VirtualAlloc(base_, Size, MEM_COMMIT, PAGE_READWRITE);
        auto *dos = (IMAGE_DOS_HEADER *)base_;
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = 0x80;
        Nt()->Signature = IMAGE_NT_SIGNATURE;
        Nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        Nt()->OptionalHeader.SizeOfImage = Size;
        Nt()->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        SetImportDirectory(0x1000, 0x100);
    }
    ~MadeImage() { VirtualFree(base_, 0, MEM_RELEASE); }
    MadeImage(const MadeImage &) = delete;
    MadeImage &operator=(const MadeImage &) = delete;

    HMODULE Module() const { return (HMODULE)base_; }
    IMAGE_NT_HEADERS32 *Nt() const { return (IMAGE_NT_HEADERS32 *)(base_ + 0x80); }
    template <typename T> T *At(DWORD rva) const { return (T *)(base_ + rva); }

    void SetImportDirectory(DWORD rva, DWORD size)
    {
        Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = { rva, size };
    }

    DWORD Text(const char *text)
    {
        DWORD rva = next_;
        strcpy(At<char>(rva), text);
        next_ += (DWORD)strlen(text) + 1;
        return rva;
    }

    // A hint and a name, as a name table entry points at.
    DWORD Named(const char *name)
    {
        DWORD rva = next_;
        next_ += 2;
        Text(name);
        return rva;
    }

    // Adds a descriptor for `dll` importing `functions` (a name, or "#n"
    // for the ordinal n); returns the address table's offset.
    DWORD Import(const char *dll, const std::vector<std::string> &functions)
    {
        auto *descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(0x1000) + descriptors_++;
        descriptor->Name = Text(dll);
        DWORD names = tables_;
        DWORD slots = tables_ + 0x100;
        tables_ += 0x200;
        for (size_t i = 0; i < functions.size(); i++) {
            DWORD entry = functions[i][0] == '#' ? IMAGE_ORDINAL_FLAG32 | (DWORD)atoi(functions[i].c_str() + 1)
                                                 : Named(functions[i].c_str());
            At<DWORD>(names)[i] = entry;
            At<DWORD>(slots)[i] = Bound + (DWORD)i;
        }
        descriptor->OriginalFirstThunk = names;
        descriptor->FirstThunk = slots;
        return slots;
    }

    DWORD Slot(DWORD table, int index) const { return At<DWORD>(table)[index]; }

private:
    BYTE *base_ = nullptr;
    int descriptors_ = 0;
    DWORD tables_ = 0x1400;
    DWORD next_ = 0x3000;
};

DWORD Address(void (WINAPI *function)())
{
    return (DWORD)(uintptr_t)function;
}

class SlaveImportsTest : public ::testing::Test {
protected:
    void TearDown() override { RestoreImports(); }
};

} // namespace

TEST_F(SlaveImportsTest, RedirectsTheNamedImportsOfSystemDllsOnlyAndGivesThemBack)
{
    MadeImage image;
    DWORD kernel = image.Import("KERNEL32.dll", { "GetProcAddress", "GetModuleHandleA", "#7" });
    DWORD apiSet = image.Import("api-ms-win-core-libraryloader-l1-2-0.dll", { "GetModuleHandleA" });
    DWORD user = image.Import("user32", { "SendMessageW", "SendMessageA" });
    DWORD own = image.Import("helper.dll", { "GetModuleHandleA", "SendMessageW" });

    EXPECT_EQ(RedirectImports(image.Module(), Redirects, RedirectCount), 3);
    EXPECT_EQ(RedirectedImportCount(), 3);
    EXPECT_EQ(image.Slot(kernel, 0), Bound);
    EXPECT_EQ(image.Slot(kernel, 1), Address(First));
    EXPECT_EQ(image.Slot(kernel, 2), Bound + 2) << "by ordinal";
    EXPECT_EQ(image.Slot(apiSet, 0), Address(First));
    EXPECT_EQ(image.Slot(user, 0), Address(Second));
    EXPECT_EQ(image.Slot(user, 1), Bound + 1);
    EXPECT_EQ(image.Slot(own, 0), Bound) << "a DLL of the slave's own";
    EXPECT_EQ(image.Slot(own, 1), Bound + 1);

    RestoreImports();
    EXPECT_EQ(RedirectedImportCount(), 0);
    EXPECT_EQ(image.Slot(kernel, 1), Bound + 1);
    EXPECT_EQ(image.Slot(apiSet, 0), Bound);
    EXPECT_EQ(image.Slot(user, 0), Bound);
}

// A slot the module has written since keeps what it wrote.
TEST_F(SlaveImportsTest, ASlotWrittenSinceIsLeftAlone)
{
    MadeImage image;
    DWORD kernel = image.Import("kernel32.dll", { "GetModuleHandleA" });
    ASSERT_EQ(RedirectImports(image.Module(), Redirects, RedirectCount), 1);
    image.At<DWORD>(kernel)[0] = 0x12345678;
    RestoreImports();
    EXPECT_EQ(image.Slot(kernel, 0), 0x12345678u);
}

TEST_F(SlaveImportsTest, NoMoreSlotsThanItCanGiveBack)
{
    MadeImage image;
    std::vector<std::string> many(100, "GetModuleHandleA");
    DWORD table = image.Import("KERNELBASE.DLL", { many.begin(), many.begin() + 50 });
    DWORD more = image.Import("kernel32.dll", { many.begin(), many.begin() + 50 });
    EXPECT_EQ(RedirectImports(image.Module(), Redirects, RedirectCount), MaxRedirectedSlots);
    EXPECT_EQ(image.Slot(table, 49), Address(First));
    EXPECT_EQ(image.Slot(more, MaxRedirectedSlots - 50 - 1), Address(First));
    EXPECT_EQ(image.Slot(more, MaxRedirectedSlots - 50), Bound + MaxRedirectedSlots - 50);
    RestoreImports();
    EXPECT_EQ(image.Slot(more, 0), Bound);
}

struct DamageCase {
    const char *name;
    void (*damage)(MadeImage &image, DWORD slots);
};

const DamageCase Damages[] = {
    { "no DOS signature", [](MadeImage &i, DWORD) { i.At<IMAGE_DOS_HEADER>(0)->e_magic = 0; } },
    { "the NT headers past the first page",
      [](MadeImage &i, DWORD) { i.At<IMAGE_DOS_HEADER>(0)->e_lfanew = 0x7FFFFFF0; } },
    { "a 64-bit optional header",
      [](MadeImage &i, DWORD) { i.Nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC; } },
    { "no import directory entry", [](MadeImage &i, DWORD) { i.Nt()->OptionalHeader.NumberOfRvaAndSizes = 1; } },
    { "the import directory past the image", [](MadeImage &i, DWORD) { i.SetImportDirectory(0x3FF8, 0x100); } },
    { "the import directory wrapping round", [](MadeImage &i, DWORD) { i.SetImportDirectory(0xFFFFFFF0, 0x20); } },
    { "the DLL's name past the image",
      [](MadeImage &i, DWORD) { i.At<IMAGE_IMPORT_DESCRIPTOR>(0x1000)->Name = 0x10000; } },
    { "the DLL's name not ended inside the image",
      [](MadeImage &i, DWORD) {
          memset(i.At<char>(0x3F00), 'k', 0x100);
          memcpy(i.At<char>(0x3F00), "kernel32.dll", 12);
          i.At<IMAGE_IMPORT_DESCRIPTOR>(0x1000)->Name = 0x3F00;
      } },
    { "the name table past the image",
      [](MadeImage &i, DWORD) { i.At<IMAGE_IMPORT_DESCRIPTOR>(0x1000)->OriginalFirstThunk = 0x5000; } },
    { "the address table past the image",
      [](MadeImage &i, DWORD) { i.At<IMAGE_IMPORT_DESCRIPTOR>(0x1000)->FirstThunk = 0xFFFFFFFC; } },
    { "no name table", [](MadeImage &i, DWORD) { i.At<IMAGE_IMPORT_DESCRIPTOR>(0x1000)->OriginalFirstThunk = 0; } },
    { "a function's name past the image", [](MadeImage &i, DWORD) { i.At<DWORD>(0x1400)[0] = 0x3FFF; } },
    { "a function's name not ended inside the image",
      [](MadeImage &i, DWORD) {
          memset(i.At<char>(0x3FF0), 'G', 0x10);
          i.At<DWORD>(0x1400)[0] = 0x3FF0 - 2;
      } },
};

class DamagedImage : public SlaveImportsTest, public ::testing::WithParamInterface<DamageCase> {};

// Whatever the damage, nothing outside the image is read or written (the
// page after it faults) and no slot outside the undamaged ones changes.
TEST_P(DamagedImage, IsNeverFollowedOutOfTheImage)
{
    MadeImage image;
    DWORD slots = image.Import("kernel32.dll", { "GetModuleHandleA" });
    GetParam().damage(image, slots);
    int redirected = RedirectImports(image.Module(), Redirects, RedirectCount);
    EXPECT_LE(redirected, 1);
    EXPECT_EQ(image.Slot(slots, 0), redirected ? Address(First) : Bound);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImage, ::testing::ValuesIn(Damages),
                         [](const ::testing::TestParamInfo<DamageCase> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; c++) {
                                 if (isalnum((unsigned char)*c))
                                     name += *c;
                             }
                             return name;
                         });

TEST(SlaveImportNames, TheSystemsDllsAreKnownInAnyCase)
{
    const char *const system[] = { "KERNEL32.dll", "kernel32", "KernelBase.DLL", "USER32.dll",
                                   "api-ms-win-core-libraryloader-l1-2-0.dll",
                                   "API-MS-WIN-CORE-LIBRARYLOADER-L1-1-1.DLL",
                                   "ext-ms-win-ntuser-message-l1-1-0.dll" };
    const char *const others[] = { "helper.dll", "kernel32x.dll", "mykernel32.dll", "user32.dll.dll",
                                   "msvcrt.dll", "", "api-ms-wi.dll" };
    for (const char *dll : system)
        EXPECT_TRUE(IsSystemImportName(dll)) << dll;
    for (const char *dll : others)
        EXPECT_FALSE(IsSystemImportName(dll)) << dll;
}

TEST(OwnFileName, IsItsNameOrItsPathInAnyCaseWithOrWithoutTheExtension)
{
    RememberOwnAndSlaveFiles(L"C:\\Player\\Plugins\\in_Foo.dll", L"C:\\Player\\Plugins\\slave_in_Foo.dll");
    const wchar_t *const own[] = {
        L"in_Foo.dll", L"IN_FOO.DLL", L"in_foo", L"In_Foo",
        L"C:\\Player\\Plugins\\in_Foo.dll", L"c:\\player\\plugins\\IN_FOO.dll",
        L"C:/Player/Plugins/in_Foo.dll", L"C:\\Player\\Plugins\\in_Foo",
    };
    const wchar_t *const others[] = {
        L"slave_in_Foo.dll", L"in_Foo.dl", L"in_Foo.", L"in_Foo.dll.dll", L"in_Fo", L"",
        L"D:\\Player\\Plugins\\in_Foo.dll", L"Plugins\\in_Foo.dll", L"\\in_Foo.dll",
        L"C:\\Player\\Plugins\\in_Foo.dll\\", L"in_Foo.ini",
    };
    for (const wchar_t *name : own)
        EXPECT_TRUE(NamesOwnFile(name)) << testing::PrintToString(std::wstring(name));
    for (const wchar_t *name : others)
        EXPECT_FALSE(NamesOwnFile(name)) << testing::PrintToString(std::wstring(name));
    EXPECT_FALSE(NamesOwnFile(nullptr));
    std::wstring tooLong(MAX_PATH + 10, L'a');
    EXPECT_FALSE(NamesOwnFile(tooLong.c_str()));

    // A name that has no ".dll" is taken as it stands.
    RememberOwnAndSlaveFiles(L"C:\\Plugins\\in_bar.plugin", L"C:\\Plugins\\slave_in_bar.plugin");
    EXPECT_TRUE(NamesOwnFile(L"IN_BAR.PLUGIN"));
    EXPECT_FALSE(NamesOwnFile(L"in_bar"));
    RememberOwnAndSlaveFiles(L"", L"");
    EXPECT_FALSE(NamesOwnFile(L""));
}
