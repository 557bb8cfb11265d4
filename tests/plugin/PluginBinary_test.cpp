// The built plug-in DLL as the player finds it on disk: one export under
// its undecorated name, and imports from system DLLs only, so that the
// file runs on a machine without the compiler's runtime.  The PE headers
// are read straight from the file.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class PeFile {
public:
    explicit PeFile(const std::string &path)
    {
        std::ifstream file(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (bytes_.size() < sizeof(IMAGE_DOS_HEADER))
            return;
        const IMAGE_DOS_HEADER *dos = At<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
            return;
        headers_ = At<IMAGE_NT_HEADERS32>(dos->e_lfanew);
        if (headers_ == nullptr || headers_->Signature != IMAGE_NT_SIGNATURE ||
            headers_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
            headers_ = nullptr;
            return;
        }
        size_t sectionsAt = dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                            headers_->FileHeader.SizeOfOptionalHeader;
        for (int i = 0; i < headers_->FileHeader.NumberOfSections; i++) {
            const IMAGE_SECTION_HEADER *section =
                At<IMAGE_SECTION_HEADER>(sectionsAt + i * sizeof(IMAGE_SECTION_HEADER));
            if (section != nullptr)
                sections_.push_back(section);
        }
    }

    bool Valid() const { return headers_ != nullptr; }
    const IMAGE_NT_HEADERS32 *Headers() const { return headers_; }

    const IMAGE_DATA_DIRECTORY &Directory(int index) const
    {
        return headers_->OptionalHeader.DataDirectory[index];
    }

    // The structure at a relative virtual address, or null outside the file.
    template <typename T> const T *AtRva(DWORD rva) const
    {
        for (const IMAGE_SECTION_HEADER *section : sections_) {
            DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
                return At<T>(rva - section->VirtualAddress + section->PointerToRawData);
        }
        return nullptr;
    }

    std::string TextAtRva(DWORD rva) const
    {
        const char *text = AtRva<char>(rva);
        if (text == nullptr)
            return "";
        size_t room = bytes_.data() + bytes_.size() - text;
        return std::string(text, strnlen(text, room));
    }

private:
    template <typename T> const T *At(size_t offset) const
    {
        if (offset + sizeof(T) > bytes_.size())
            return nullptr;
        return reinterpret_cast<const T *>(bytes_.data() + offset);
    }

    std::vector<char> bytes_;
    const IMAGE_NT_HEADERS32 *headers_ = nullptr;
    std::vector<const IMAGE_SECTION_HEADER *> sections_;
};

std::string BuiltPlugin()
{
    return testhost::ProgramFolder() + "in_morvix.dll";
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> ExportNames(const PeFile &pe, DWORD *functionCount)
{
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY &directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    const IMAGE_EXPORT_DIRECTORY *exports =
        directory.Size != 0 ? pe.AtRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress) : nullptr;
    *functionCount = exports != nullptr ? exports->NumberOfFunctions : 0;
    if (exports == nullptr)
        return names;
    for (DWORD i = 0; i < exports->NumberOfNames; i++) {
        const DWORD *nameRva = pe.AtRva<DWORD>(exports->AddressOfNames + i * sizeof(DWORD));
        if (nameRva != nullptr)
            names.push_back(pe.TextAtRva(*nameRva));
    }
    return names;
}

std::vector<std::string> ImportedDlls(const PeFile &pe)
{
    std::vector<std::string> dlls;
    const IMAGE_DATA_DIRECTORY &directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (directory.Size == 0)
        return dlls;
    for (DWORD at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR *import = pe.AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
        if (import == nullptr || import->Name == 0)
            break;
        dlls.push_back(pe.TextAtRva(import->Name));
    }
    return dlls;
}

bool IsSystemDll(const std::string &name)
{
    static const char *const systemDlls[] = {
        "kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "ntdll.dll",
        "shell32.dll", "comctl32.dll", "ole32.dll", "shlwapi.dll", "ucrtbase.dll",
    };
    std::string lower = Lower(name);
    if (lower.compare(0, 11, "api-ms-win-") == 0)
        return true;
    for (const char *system : systemDlls) {
        if (lower == system)
            return true;
    }
    return false;
}

} // namespace

TEST(PluginBinary, IsA32BitDll)
{
    PeFile pe(BuiltPlugin());
    ASSERT_TRUE(pe.Valid()) << BuiltPlugin() << " is not a 32-bit PE file";
    EXPECT_EQ(pe.Headers()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(pe.Headers()->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

TEST(PluginBinary, ExportsExactlyTheUndecoratedEntry)
{
    PeFile pe(BuiltPlugin());
    ASSERT_TRUE(pe.Valid()) << BuiltPlugin();
    DWORD functionCount = 0;
    std::vector<std::string> names = ExportNames(pe, &functionCount);
    EXPECT_EQ(names, std::vector<std::string>{ "winampGetInModule2" });
    EXPECT_EQ(functionCount, 1u) << "no further exports by ordinal only";
}

TEST(PluginBinary, ImportsSystemDllsOnly)
{
    PeFile pe(BuiltPlugin());
    ASSERT_TRUE(pe.Valid()) << BuiltPlugin();
    std::vector<std::string> dlls = ImportedDlls(pe);
    EXPECT_FALSE(dlls.empty());
    for (const std::string &dll : dlls) {
        std::string lower = Lower(dll);
        EXPECT_NE(lower.compare(0, 6, "libgcc"), 0) << dll;
        EXPECT_NE(lower.compare(0, 9, "libstdc++"), 0) << dll;
        EXPECT_NE(lower.compare(0, 13, "libwinpthread"), 0) << dll;
        EXPECT_TRUE(IsSystemDll(dll)) << dll << " is not a system DLL";
    }
}
