// The built plug-in DLL as the player finds it on disk: the entry and the
// 15 further exports under their undecorated names, imports from system DLLs only, so that the file
// runs on a machine without the compiler's runtime, and a version resource
// that names the project's version.  The PE headers are read straight from
// the file, the version resource through the system, as Explorer reads it.
//
// The DLL read is the one built beside these tests; the release zip's check
// sets MORVIX_PLUGIN_UNDER_TEST to the DLL it unpacked (a path relative to
// this program's folder) and runs the same tests on that file.  The same
// holds for the command-line player, morvix-play.exe, and
// MORVIX_TOOL_UNDER_TEST: a 32-bit program of system imports only, with
// the same version.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef MORVIX_VERSION
#error "MORVIX_VERSION must hold the project's version (tests/release/CMakeLists.txt defines it)"
#endif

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

const char *Chosen(const char *variable)
{
    const char *chosen = getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

const char *ChosenPlugin()
{
    return Chosen("MORVIX_PLUGIN_UNDER_TEST");
}

const char *ChosenTool()
{
    return Chosen("MORVIX_TOOL_UNDER_TEST");
}

std::string BuiltFile(const char *chosen, const char *built)
{
    std::string relative = chosen != nullptr ? chosen : built;
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return testhost::ProgramFolder() + relative;
}

std::string BuiltPlugin()
{
    return BuiltFile(ChosenPlugin(), "in_morvix.dll");
}

std::string BuiltTool()
{
    return BuiltFile(ChosenTool(), "morvix-play.exe");
}

// A file's version resource as the system hands it out.
class VersionInfo {
public:
    explicit VersionInfo(const std::string &path)
    {
        DWORD unused = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
        if (size == 0)
            return;
        block_.resize(size);
        if (!GetFileVersionInfoA(path.c_str(), 0, size, block_.data()))
            block_.clear();
    }

    bool Valid() const { return !block_.empty(); }

    const VS_FIXEDFILEINFO *Fixed() const
    {
        void *value = nullptr;
        UINT length = 0;
        if (!Valid() || !VerQueryValueA(block_.data(), "\\", &value, &length) ||
            length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO *>(value);
    }

    // A StringFileInfo value, in the first language the resource lists;
    // empty when there is none.
    std::string Text(const char *name) const
    {
        void *value = nullptr;
        UINT length = 0;
        if (!Valid() || !VerQueryValueA(block_.data(), "\\VarFileInfo\\Translation", &value, &length) ||
            length < 2 * sizeof(WORD))
            return "";
        const WORD *translation = static_cast<const WORD *>(value);
        char path[128];
        snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        if (!VerQueryValueA(block_.data(), path, &value, &length) || value == nullptr)
            return "";
        const char *text = static_cast<const char *>(value);
        return std::string(text, strnlen(text, length));
    }

private:
    std::vector<char> block_;
};

// "major.minor.patch" from a version's two DWORDs; the fourth part, which
// the project does not use, must be 0.
std::string VersionText(DWORD high, DWORD low)
{
    if (LOWORD(low) != 0)
        return "fourth part not 0";
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u", HIWORD(high), LOWORD(high), HIWORD(low));
    return text;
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

// A file chosen through MORVIX_PLUGIN_UNDER_TEST or MORVIX_TOOL_UNDER_TEST
// is missing only when no release zip was there to unpack it from: the
// tests then skip, saying so.  The files built beside the tests must
// always be there.
template <const char *(*Chosen)(), std::string (*Path)()>
class ReleaseFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (Chosen() != nullptr && GetFileAttributesA(Path().c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "No release zip was unpacked: " << Path() << " is missing";
    }
};

using PluginBinary = ReleaseFileTest<ChosenPlugin, BuiltPlugin>;
using ToolBinary = ReleaseFileTest<ChosenTool, BuiltTool>;

TEST_F(PluginBinary, IsA32BitDll)
{
    PeFile pe(BuiltPlugin());
    ASSERT_TRUE(pe.Valid()) << BuiltPlugin() << " is not a 32-bit PE file";
    EXPECT_EQ(pe.Headers()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(pe.Headers()->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

// In the name table's order, which is sorted: the loader searches it so.
TEST_F(PluginBinary, ExportsExactlyTheEntryAndTheFurtherExportsUndecorated)
{
    PeFile pe(BuiltPlugin());
    ASSERT_TRUE(pe.Valid()) << BuiltPlugin();
    DWORD functionCount = 0;
    std::vector<std::string> names = ExportNames(pe, &functionCount);
    const std::vector<std::string> expected = {
        "winampAddUnifiedFileInfoPane", "winampGetExtendedFileInfo", "winampGetExtendedFileInfoW",
        "winampGetExtendedRead_close", "winampGetExtendedRead_getData", "winampGetExtendedRead_open",
        "winampGetExtendedRead_openW", "winampGetExtendedRead_openW_float",
        "winampGetExtendedRead_open_float", "winampGetExtendedRead_setTime", "winampGetInModule2",
        "winampSetExtendedFileInfo", "winampSetExtendedFileInfoW", "winampUninstallPlugin",
        "winampUseUnifiedFileInfoDlg", "winampWriteExtendedFileInfo",
    };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(functionCount, 16u) << "no further exports by ordinal only";
}

void ExpectSystemImportsOnly(const std::string &path)
{
    PeFile pe(path);
    ASSERT_TRUE(pe.Valid()) << path;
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

TEST_F(PluginBinary, ImportsSystemDllsOnly)
{
    ExpectSystemImportsOnly(BuiltPlugin());
}

// The version resource of a file of the release, named `fileName`, of
// the type given (VFT_DLL, VFT_APP).
void ExpectProjectVersion(const std::string &path, const char *fileName, DWORD fileType)
{
    VersionInfo info(path);
    ASSERT_TRUE(info.Valid()) << path << " has no version resource";
    const VS_FIXEDFILEINFO *fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(VersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS), MORVIX_VERSION);
    EXPECT_EQ(VersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS), MORVIX_VERSION);
    EXPECT_EQ(fixed->dwFileType, fileType);

    // A null expectation stands for any text that is not empty.
    struct Case {
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        { "FileVersion", MORVIX_VERSION },
        { "ProductVersion", MORVIX_VERSION },
        { "OriginalFilename", fileName },
        { "ProductName", nullptr },
        { "FileDescription", nullptr },
    };
    for (const Case &c : cases) {
        std::string text = info.Text(c.name);
        if (c.expected != nullptr)
            EXPECT_EQ(text, c.expected) << c.name;
        else
            EXPECT_FALSE(text.empty()) << c.name;
    }
}

TEST_F(PluginBinary, VersionResourceNamesTheProjectVersion)
{
    ExpectProjectVersion(BuiltPlugin(), "in_morvix.dll", VFT_DLL);
}

TEST_F(ToolBinary, IsA32BitConsoleProgram)
{
    PeFile pe(BuiltTool());
    ASSERT_TRUE(pe.Valid()) << BuiltTool() << " is not a 32-bit PE file";
    EXPECT_EQ(pe.Headers()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(pe.Headers()->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(pe.Headers()->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

TEST_F(ToolBinary, ImportsSystemDllsOnly)
{
    ExpectSystemImportsOnly(BuiltTool());
}

TEST_F(ToolBinary, VersionResourceNamesTheProjectVersion)
{
    ExpectProjectVersion(BuiltTool(), "morvix-play.exe", VFT_APP);
}
