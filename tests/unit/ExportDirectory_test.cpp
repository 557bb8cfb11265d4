// Which names the module's export directory lists, read back as the
// loader reads them, with GetProcAddress, and as the table stands in
// memory.  This program links the relay's code, so it exports the same 15
// names as the plug-in DLL and its own directory is changed here.
#include "ExportDirectory.h"

#include "CallTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

HMODULE ThisProgram()
{
    return GetModuleHandleA(nullptr);
}

// The names of the module's name table as they stand, in its order.
std::vector<std::string> NameTable(HMODULE module)
{
    const BYTE *base = (const BYTE *)module;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (entry.VirtualAddress == 0)
        return names;
    const IMAGE_EXPORT_DIRECTORY *directory = (const IMAGE_EXPORT_DIRECTORY *)(base + entry.VirtualAddress);
    const DWORD *rvas = (const DWORD *)(base + directory->AddressOfNames);
    for (DWORD i = 0; i < directory->NumberOfNames; i++)
        names.push_back((const char *)(base + rvas[i]));
    return names;
}

bool Sorted(const std::vector<std::string> &names)
{
    for (size_t i = 1; i < names.size(); i++) {
        if (strcmp(names[i - 1].c_str(), names[i].c_str()) >= 0)
            return false;
    }
    return true;
}

class ExportDirectoryTest : public ::testing::Test {
protected:
    void TearDown() override { ListEveryOwnExport(ThisProgram()); }
};

} // namespace

TEST_F(ExportDirectoryTest, ThisProgramExportsTheFifteenNames)
{
    for (int i = 0; i < ExportCount; i++)
        EXPECT_NE(GetProcAddress(ThisProgram(), CallTable[FirstExportCall + i].name), nullptr)
            << CallTable[FirstExportCall + i].name;
}

// Each name alone taken out and alone left in, every other one, the first
// and last half, none and all: GetProcAddress finds a name exactly when it
// is listed, each at its own function, and the table stays sorted.
TEST_F(ExportDirectoryTest, GetProcAddressFindsANameExactlyWhenItIsListed)
{
    std::vector<FARPROC> functions;
    for (int i = 0; i < ExportCount; i++)
        functions.push_back(GetProcAddress(ThisProgram(), CallTable[FirstExportCall + i].name));
    const std::vector<std::string> asBuilt = NameTable(ThisProgram());
    ASSERT_TRUE(Sorted(asBuilt));

    std::vector<std::vector<bool>> sets;
    for (int i = 0; i < ExportCount; i++) {
        std::vector<bool> without(ExportCount, true), only(ExportCount, false);
        without[i] = false;
        only[i] = true;
        sets.push_back(without);
        sets.push_back(only);
    }
    std::vector<bool> even(ExportCount), odd(ExportCount), firstHalf(ExportCount);
    for (int i = 0; i < ExportCount; i++) {
        even[i] = i % 2 == 0;
        odd[i] = i % 2 == 1;
        firstHalf[i] = i < ExportCount / 2;
    }
    sets.push_back(even);
    sets.push_back(odd);
    sets.push_back(firstHalf);
    sets.push_back(std::vector<bool>(ExportCount, false));
    sets.push_back(std::vector<bool>(ExportCount, true));

    for (const std::vector<bool> &set : sets) {
        bool listed[ExportCount];
        std::string shown;
        for (int i = 0; i < ExportCount; i++) {
            listed[i] = set[i];
            shown += set[i] ? '1' : '0';
        }
        SCOPED_TRACE(shown);
        ListOwnExports(ThisProgram(), listed);
        for (int i = 0; i < ExportCount; i++) {
            const char *name = CallTable[FirstExportCall + i].name;
            EXPECT_EQ(GetProcAddress(ThisProgram(), name), listed[i] ? functions[i] : nullptr) << name;
        }
        std::vector<std::string> table = NameTable(ThisProgram());
        EXPECT_EQ(table.size(), asBuilt.size()) << "the count of names stays";
        EXPECT_TRUE(Sorted(table));
    }

    ListEveryOwnExport(ThisProgram());
    EXPECT_EQ(NameTable(ThisProgram()), asBuilt);
}
